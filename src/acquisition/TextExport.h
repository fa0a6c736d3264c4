// Records leaving the program as text: the tab-separated lines of the clipboard copy and of
// the text-file export (UTF-16LE, no byte-order mark, CR LF), and a CSV file for
// spreadsheets. All of them use the columns the report's table shows, with the decimal
// mark the operator chose for the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "report/ColumnText.h"
#include "report/Measurement.h"

namespace kestrion {

class CMeasurementStore;

// A view's answer to the decimal-mark question: not asked yet, point, comma.
inline constexpr std::int64_t kDecimalMarkNotAsked = 0;
inline constexpr std::int64_t kDecimalMarkPoint = 1;
inline constexpr std::int64_t kDecimalMarkComma = 2;

// "," for the comma choice, "." for anything else.
char16_t DecimalMarkFromChoice(std::int64_t choice);

// Headers are filled with blanks to at least this many characters.
inline constexpr std::size_t kExportHeaderWidth = 15;

// The headers of the visible columns, each filled to kExportHeaderWidth, separated by TABs.
// `widths` (when given) receives each header's length: the width its cells are filled to.
std::u16string HeaderLine(const structReportTextSettings& settings,
                          std::vector<std::size_t>* widths = nullptr);

// One cell of the export and the clipboard, with "." or "," as the decimal mark. Positions
// and depths are written in full and only their trailing zeros are removed, so a whole
// number keeps its mark ("2," with the comma mark).
std::u16string CellText(const CMeasurement& record, std::int64_t bit,
                        const structDisplaySettings& display, char16_t decimalMark);

// The cells of the visible columns, each filled with blanks to its column's width (a longer
// text stays whole), separated by TABs.
std::u16string RecordLine(const CMeasurement& record, const structReportTextSettings& settings,
                          std::span<const std::size_t> widths, char16_t decimalMark);

// Hands out the records to write, in display order: fills `record` for the entry at `index`
// and answers true, or answers false for an entry without a record (it is skipped).
using ExportRecordSource = std::function<bool(std::size_t index, CMeasurement& record)>;

// Sources over a list of records, and over a display list of identifiers looked up in a
// store (identifiers without a record are skipped). The list and the store
// must outlive the source.
ExportRecordSource RecordsFromList(std::span<const CMeasurement> records);
ExportRecordSource RecordsFromStore(const CMeasurementStore& store,
                                    std::span<const std::uint16_t> ids);

struct structExportRequest {
    structReportTextSettings settings;
    char16_t decimalMark = u'.';
    std::size_t count = 0;  // display-list entries handed out by `source`
    ExportRecordSource source;
    // Called after each entry with the number of entries done (for a progress window).
    std::function<void(std::size_t done)> progress;
};

// The text the clipboard copy puts on the clipboard: the header line and a line for each
// record whose selected flag is set, each ended by "\n", then one blank.
struct structClipboardText {
    std::u16string text;
    std::size_t records = 0;  // lines copied after the header
    std::size_t columns = 0;  // visible columns (one tab stop each when records were copied)
};
structClipboardText ClipboardText(const structExportRequest& request);

// The bytes of the export files: the text export as UTF-16LE without a byte-order mark
// (header line and one line per record, each ended by CR LF); the CSV export as UTF-8
// without a byte-order mark, RFC 4180 (CR LF, cells quoted when they hold the separator, a
// quote or a line break, quotes doubled), separated by "," -- or by ";" with the comma mark
// -- with the same headers and cells but no filling blanks.
std::string TextExportBytes(const structExportRequest& request);
std::string CsvExportBytes(const structExportRequest& request);

// The CSV form of one cell.
std::u16string CsvField(std::u16string_view text, char16_t separator);
// "," normally, ";" when the decimal mark is ",".
char16_t CsvSeparator(char16_t decimalMark);

// How writing an export file ended. On failure `error` holds the system's description of
// the failure; a plain file that was cut off by a write error is removed (a device or a
// link named by the path is left alone), and a file that could not be created is untouched.
struct structExportResult {
    bool ok = false;
    std::u16string error;
    std::size_t records = 0;  // record lines written
    // The file's size as read back after closing; `sizeKnown` is false when the status of
    // the written file could not be read.
    bool sizeKnown = false;
    std::uint64_t size = 0;
};

// Create (or replace) the file and write the export into it.
structExportResult WriteTextExport(const std::filesystem::path& path,
                                   const structExportRequest& request);
structExportResult WriteCsvExport(const std::filesystem::path& path,
                                  const structExportRequest& request);

}  // namespace kestrion
