/*
 * Turns a request's records into three outputs: the tab-separated text export, the CSV export and
 * the clipboard text. ForEachRecord pulls records one at a time from the request's source.
 * EmitText and EmitCsv format each record through HeaderLine, RecordLine, CellText and CsvField
 * and hand the bytes to a sink. One sink type keeps the bytes in memory for the byte functions.
 * The other collects them until at least 64 KiB are pending, writes them through CSafeFile, and
 * commits the file only after every write succeeded. WriteExportFile joins a file sink to one
 * emitter and turns the outcome into a structExportResult.
 */
#include "acquisition/TextExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/Catalogues.h"
#include "core/Notation.h"
#include "core/TextFormat.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "report/MeasurementStore.h"

namespace kestrion {

namespace {

constexpr char16_t kTab = u'\t';
constexpr char16_t kCrLf[] = u"\r\n";

// With '.' as the mark the text is left alone. Otherwise every point in the text is swapped, so
// callers only pass text whose points are decimal points.
void ReplacePoints(std::u16string& text, char16_t decimalMark) {
    if (decimalMark != u'.')
        std::replace(text.begin(), text.end(), u'.', decimalMark);
}

// The full decimal form without its trailing zeros. Only the zeros of a fraction are
// dropped: the point itself stays, as stored exports have always shown it.
std::u16string TrimmedPlainDecimal(const CGreat& value, char16_t decimalMark) {
    // Zeros are stripped only when a point exists, so "100" keeps its zeros while "2.500" becomes
    // "2.5" and "2.000" becomes "2." ("2," with the comma mark).
    std::u16string text = ToPlainDecimal(value);
    if (text.find(u'.') != std::u16string::npos) {
        while (!text.empty() && text.back() == u'0') text.pop_back();
    }
    ReplacePoints(text, decimalMark);
    return text;
}

// Where the bytes of an export go.
class CByteSink {
public:
    // Emitters stop at the first Write that answers false.
    virtual ~CByteSink() = default;
    virtual bool Write(const std::string& bytes) = 0;
};

// Never fails: every byte ends up in `out`, so the byte functions need no error path.
class CStringSink : public CByteSink {
public:
    bool Write(const std::string& bytes) override {
        out.append(bytes);
        return true;
    }
    std::string out;
};

// Writes an export through a safe file: the previous file stays whole until the new one is
// complete on the disk, and a failed export leaves it as it was.
class CFileSink : public CByteSink {
public:
    // The open's error text is discarded here; ErrorText later reads the file's last error number
    // instead.
    explicit CFileSink(const std::filesystem::path& path) {
        std::string ignored;
        open_ = file_.Open(path, ignored);
    }

    bool IsOpen() const { return open_; }
    bool Write(const std::string& bytes) override {
        pending_ += bytes;
        // Below kFlushBytes nothing reaches the disk yet, so the write counts as accepted. Once at
        // least 65536 bytes are pending, the whole buffer is written in one go and that write's
        // outcome is the answer.
        return pending_.size() < kFlushBytes || Flush();
    }
    // Writes what is pending and puts the file in place; false when either fails.
    bool Close() {
        std::string ignored;
        // Short-circuits: a sink that never opened neither flushes nor commits, and a failed final
        // flush skips the commit, so the old file stays in place.
        return open_ && Flush() && file_.Commit(ignored);
    }
    std::u16string ErrorText() const {
        // A failure that left no error number still gets a description.
        const int error = file_.LastError() != 0 ? file_.LastError() : EIO;
        return FromUtf8(std::generic_category().message(error));
    }
    std::uint64_t Size() const { return file_.Size(); }

private:
    // 64 << 10 = 65536 bytes.
    static constexpr std::size_t kFlushBytes = std::size_t{64} << 10;

    bool Flush() {
        std::string ignored;
        const bool written = file_.Write(
            std::span(reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()),
            ignored);
        // The buffer is emptied whether or not the write succeeded; the emitters stop at the first
        // false, so the dropped bytes are never retried.
        pending_.clear();
        return written;
    }

    CSafeFile file_;
    bool open_ = false;
    std::string pending_;
};

// Each UTF-16 unit becomes its low byte then its high byte, with no byte-order mark. For example
// 'é' (0x00E9) gives E9 00, and a surrogate pair passes through as two units.
std::string Utf16LeBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Walks the request's records in display order, calling `line` for each one with a record;
// stops early when `line` answers false. Answers whether every line was accepted.
bool ForEachRecord(const structExportRequest& request,
                   const std::function<bool(const CMeasurement&)>& line) {
    // A request without a source writes only the header and counts as success.
    if (!request.source)
        return true;
    CMeasurement record;
    for (std::size_t index = 0; index < request.count; ++index) {
        // An entry the source cannot fill is skipped silently but still reported to `progress`.
        // The entry whose line was refused returns before its progress call.
        if (request.source(index, record) && !line(record))
            return false;
        if (request.progress)
            request.progress(index + 1);
    }
    return true;
}

// The header's widths are computed once and reused for every record line, so each cell is padded
// to its header's length. `written` counts record lines only, not the header.
bool EmitText(const structExportRequest& request, CByteSink& sink, std::size_t& written) {
    std::vector<std::size_t> widths;
    if (!sink.Write(Utf16LeBytes(HeaderLine(request.settings, &widths) + kCrLf)))
        return false;
    return ForEachRecord(request, [&](const CMeasurement& record) {
        const std::u16string line =
            RecordLine(record, request.settings, widths, request.decimalMark) + kCrLf;
        if (!sink.Write(Utf16LeBytes(line)))
            return false;
        ++written;
        return true;
    });
}

// Columns are resolved once. `joined` builds one complete line, quotes cells as needed, ends it
// with CR LF and encodes it as UTF-8. Headers are asked for with width 0, so CSV cells carry no
// padding.
bool EmitCsv(const structExportRequest& request, CByteSink& sink, std::size_t& written) {
    const std::vector<std::int64_t> columns = VisibleColumns(request.settings.columns);
    const char16_t separator = CsvSeparator(request.decimalMark);
    const auto joined = [&](const std::function<std::u16string(std::int64_t)>& cell) {
        std::u16string line;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                line.push_back(separator);
            line += CsvField(cell(columns[i]), separator);
        }
        return ToUtf8(line + kCrLf);
    };
    const structDisplaySettings& display = request.settings.display;
    // A refused header stops the export before any record is read.
    if (!sink.Write(joined([&](std::int64_t bit) { return ColumnHeader(bit, 0, display); }))) {
        return false;
    }
    return ForEachRecord(request, [&](const CMeasurement& record) {
        const std::string line = joined(
            [&](std::int64_t bit) { return CellText(record, bit, display, request.decimalMark); });
        if (!sink.Write(line))
            return false;
        ++written;
        return true;
    });
}

structExportResult WriteExportFile(const std::filesystem::path& path,
                                   const structExportRequest& request,
                                   bool (*emit)(const structExportRequest&, CByteSink&,
                                                std::size_t&)) {
    structExportResult result;
    CFileSink sink(path);
    if (!sink.IsOpen()) {
        result.error = sink.ErrorText();
        return result;
    }
    // `result.records` is filled even when the export then fails, so it tells how many lines were
    // handed to the sink.
    const bool emitted = emit(request, sink, result.records);
    if (!emitted || !sink.Close()) {
        // A cut-off export is worse than none: it would look complete in a spreadsheet. The
        // previous file, if any, is still there as it was.
        result.error = sink.ErrorText();
        return result;
    }
    // The size is read only after the commit succeeded, from the file now in place.
    result.ok = true;
    result.sizeKnown = true;
    result.size = sink.Size();
    return result;
}

}  // namespace

char16_t DecimalMarkFromChoice(std::int64_t choice) {
    // Anything but the comma choice, including "not asked", gives the point.
    return choice == kDecimalMarkComma ? u',' : u'.';
}

std::u16string HeaderLine(const structReportTextSettings& settings,
                          std::vector<std::size_t>* widths) {
    // Cleared first, so a reused vector holds only this call's widths, in visible-column order.
    if (widths != nullptr)
        widths->clear();
    std::u16string line;
    const std::vector<std::int64_t> columns = VisibleColumns(settings.columns);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::u16string header =
            ColumnHeader(columns[i], kExportHeaderWidth, settings.display);
        if (widths != nullptr)
            widths->push_back(header.size());
        if (i > 0)
            line.push_back(kTab);
        line += header;
    }
    return line;
}

// Most branches return directly because their text is already final: formatters that take the
// mark, names, comments and dates. Only the factor, latitude and longitude fall through to
// ReplacePoints, because their formatters take no mark. An unknown bit gives an empty cell.
std::u16string CellText(const CMeasurement& record, std::int64_t bit,
                        const structDisplaySettings& display, char16_t decimalMark) {
    std::u16string text;
    switch (bit) {
        case kColumnSampleId:
            return record.name;
        case kColumnPosition:
            // X and Y joined by '/', for example "1.5/2." or, with the comma mark, "1,5/2,".
            return TrimmedPlainDecimal(record.positionX, decimalMark) + u"/" +
                   TrimmedPlainDecimal(record.positionY, decimalMark);
        case kColumnDepth:
            return TrimmedPlainDecimal(record.depth, decimalMark);
        case kColumnTime:
            return FormatTime(record.time);
        case kColumnDate:
            return FormatDate(record.time);
        case kColumnRawValue:
            return FormatMeasurement(record.measuredValue, record.unitCode, decimalMark, display);
        case kColumnValue:
            return FormatMeasurement(record.correctedValue, record.unitCode, decimalMark, display);
        case kColumnSampleValue:
            return FormatReal(record.sampleValue.ToDouble(), decimalMark);
        case kColumnFactor:
            // The factor is a pure number: no unit conversion applies to it.
            text = FormatValue(record.correctionFactor, display.notation.kind,
                               display.notation.fixedExponent, display.notation.digits);
            break;
        case kColumnOffset:
            return FormatMeasurement(record.correctionOffset, record.unitCode, decimalMark,
                                     display);
        case kColumnLatitude:
            text = FormatShortReal(record.latitude);
            break;
        case kColumnLongitude:
            text = FormatShortReal(record.longitude);
            break;
        case kColumnComment:
            return record.comment;
        default:
            return {};
    }
    ReplacePoints(text, decimalMark);
    return text;
}

// Widths are matched by position; a column without a width gets none and is not padded. For
// example, a 4-character cell under a 15-character header gets 11 blanks, the last column
// included.
std::u16string RecordLine(const CMeasurement& record, const structReportTextSettings& settings,
                          std::span<const std::size_t> widths, char16_t decimalMark) {
    std::u16string line;
    const std::vector<std::int64_t> columns = VisibleColumns(settings.columns);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            line.push_back(kTab);
        const std::u16string cell = CellText(record, columns[i], settings.display, decimalMark);
        line += cell;
        const std::size_t width = i < widths.size() ? widths[i] : 0;
        if (cell.size() < width)
            line.append(width - cell.size(), u' ');
    }
    return line;
}

ExportRecordSource RecordsFromList(std::span<const CMeasurement> records) {
    // The span is captured by value but its elements are not copied; each call copies one record
    // into the caller's object. An index past the end answers false, so the entry is skipped.
    return [records](std::size_t index, CMeasurement& record) {
        if (index >= records.size())
            return false;
        record = records[index];
        return true;
    };
}

ExportRecordSource RecordsFromStore(const CMeasurementStore& store,
                                    std::span<const std::uint16_t> ids) {
    // The store is held by reference. An identifier counts only when GetRecord answers kStoreOk;
    // any other answer skips the entry.
    return [&store, ids](std::size_t index, CMeasurement& record) {
        return index < ids.size() && store.GetRecord(ids[index], record) == kStoreOk;
    };
}

structClipboardText ClipboardText(const structExportRequest& request) {
    structClipboardText result;
    // Counts visible columns even when no record ends up selected.
    result.columns = VisibleColumns(request.settings.columns).size();
    std::vector<std::size_t> widths;
    result.text = HeaderLine(request.settings, &widths) + u"\n";
    // The whole display list is walked and unselected records are passed over, so progress still
    // covers every entry. The lambda never refuses, so the walk's answer is not needed.
    ForEachRecord(request, [&](const CMeasurement& record) {
        if (record.selected == 0)
            return true;
        result.text += RecordLine(record, request.settings, widths, request.decimalMark) + u"\n";
        ++result.records;
        return true;
    });
    // Lines end in "\n" rather than CR LF here, and the single trailing blank follows the last
    // line.
    result.text += u" ";
    return result;
}

std::string TextExportBytes(const structExportRequest& request) {
    CStringSink sink;
    std::size_t written = 0;
    // The string sink never refuses, so the outcome and the line count are not needed; only the
    // bytes are returned.
    EmitText(request, sink, written);
    return sink.out;
}

std::string CsvExportBytes(const structExportRequest& request) {
    CStringSink sink;
    std::size_t written = 0;
    EmitCsv(request, sink, written);
    return sink.out;
}

char16_t CsvSeparator(char16_t decimalMark) {
    // The separator avoids the decimal mark, so "1,5" never splits a CSV cell.
    return decimalMark == u',' ? u';' : u',';
}

std::u16string CsvField(std::u16string_view text, char16_t separator) {
    // Quoting is needed only when the text holds the separator, a quote or a line break. For
    // example, `say "hi"` becomes `"say ""hi"""`, while `12.5` stays bare.
    const bool quoted = text.find_first_of(std::u16string{separator, u'"', u'\r', u'\n'}) !=
                        std::u16string_view::npos;
    if (!quoted)
        return std::u16string(text);
    std::u16string field = u"\"";
    for (const char16_t c : text) {
        if (c == u'"')
            field.push_back(u'"');
        field.push_back(c);
    }
    field.push_back(u'"');
    return field;
}

structExportResult WriteTextExport(const std::filesystem::path& path,
                                   const structExportRequest& request) {
    // Both file exports share one writer and differ only in the emitter passed.
    return WriteExportFile(path, request, &EmitText);
}

structExportResult WriteCsvExport(const std::filesystem::path& path,
                                  const structExportRequest& request) {
    return WriteExportFile(path, request, &EmitCsv);
}

}  // namespace kestrion
