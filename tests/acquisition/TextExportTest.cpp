/*
 * Tests the text, CSV and clipboard exports of measurement records, from single cells up to whole
 * files on disk. The helpers build display settings, sample records and export requests, and each
 * test feeds them to one entry point (HeaderLine, CellText, RecordLine, the byte builders, the
 * file writers or ClipboardText) and compares exact output. Cell texts depend on the column bit,
 * the decimal mark, the display units and the meter kind. Header widths from HeaderLine are what
 * RecordLine pads cells to. The file tests cover success, a missing folder, a full device, a
 * file-size limit and symbolic links, checking that a failed export leaves earlier files and links
 * untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/TextExport.h"
#include "core/Catalogues.h"
#include "platform/Text.h"
#include "report/MeasurementStore.h"
#include "report/ReportTestSupport.h"
#include "support/FileSizeLimit.h"

namespace kestrion {
namespace {

using test::MakeTime;
using test::TempFolder;

// The columns argument is a bit mask of column flags, so 0 gives no columns at all. Susceptibility
// is shown in SI, uncorrected, for a TQ6 meter, and time periods are shown in milliseconds.
structReportTextSettings Settings(std::int64_t columns) {
    structReportTextSettings settings;
    settings.columns = columns;
    settings.display.units = {{kCommandSusceptibility, kUnitSI},
                              {kCommandTimePeriod, kUnitMillisecond}};
    settings.display.displayedCharacteristic = kCommandSusceptibility;
    settings.display.correctionKind = kCorrectionNone;
    settings.display.meterKind = kMeterTQ6;
    settings.display.notation = {0, -4, 4};  // engineering, four digits
    return settings;
}

// The measured and corrected values are set equal so value and raw-value cells print the same.
// Every record gets the same time, so date and time cells are predictable.
CMeasurement Sample(const std::u16string& name, double corrected, double depth,
                    const std::u16string& comment = u" ") {
    CMeasurement record;
    record.name = name;
    record.comment = comment;
    record.unitCode = kUnitSI;
    record.measuredValue = CGreat(corrected);
    record.correctedValue = CGreat(corrected);
    record.depth = CGreat(depth);
    record.time = MakeTime(2024, 3, 5, 14, 3, 7, 5);
    return record;
}

// The count is taken from the span so it always matches the records the source yields, and the
// decimal mark defaults to a point.
structExportRequest Request(std::int64_t columns, std::span<const CMeasurement> records,
                            char16_t mark = u'.') {
    structExportRequest request;
    request.settings = Settings(columns);
    request.decimalMark = mark;
    request.count = records.size();
    request.source = RecordsFromList(records);
    return request;
}

// Decodes UTF-16LE bytes, failing the test on an odd length.
std::u16string FromUtf16Le(const std::string& bytes) {
    EXPECT_EQ(bytes.size() % 2, 0u);
    std::u16string text;
    // Stopping at i + 1 < size drops a trailing odd byte instead of reading past the end; the
    // EXPECT above has already failed the test by then.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text;
}

std::string ReadFile(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

constexpr std::int64_t kIdDepthValue = kColumnSampleId | kColumnDepth | kColumnValue;

TEST(TextExportLines, HeaderLineFillsEachHeaderAndReportsWidths) {
    std::vector<std::size_t> widths;
    // Each header is padded to at least 15 characters, and a longer one keeps its own length:
    // "Vol. Susc.Meas. in SI" is 21 characters, so its width is 21.
    EXPECT_EQ(HeaderLine(Settings(0x10C1), &widths),
              u"Sample ID      \tVol. Susc.Meas. in SI\tNo Sample Info \tComment        ");
    EXPECT_EQ(widths, (std::vector<std::size_t>{15, 21, 15, 15}));

    // With no columns the header is empty and the widths vector is cleared, not left holding the
    // previous call's widths.
    EXPECT_EQ(HeaderLine(Settings(0), &widths), u"");
    EXPECT_TRUE(widths.empty());
}

TEST(TextExportLines, CellTextsWithPointAndCommaMarks) {
    CMeasurement record = Sample(u"S-1", 1.234e-3, 2.5);
    record.positionX = CGreat(1.5);
    record.positionY = CGreat(-0.25);
    record.sampleValue = CGreat(0.5);
    record.latitude = 12.0;
    record.longitude = -3.125;
    record.correctionOffset = CGreat(-2e-4);
    const structDisplaySettings display = Settings(0).display;

    struct Case {
        std::int64_t bit;
        std::u16string point;
        std::u16string comma;
    };
    // Each column bit is checked alone. Only numeric cells change with the mark, while time, date,
    // identifier and comment do not. Measurements use four digits after the mark, so 1.234e-3
    // becomes 1.2340e-3. The offset -2e-4 is written with an exponent of -6 as -200.0000e-6. The
    // sample value 0.5 loses its leading zero.
    const Case cases[] = {
        {kColumnSampleId, u"S-1", u"S-1"},
        {kColumnPosition, u"1.5/-0.25", u"1,5/-0,25"},
        {kColumnDepth, u"2.5", u"2,5"},
        {kColumnTime, u"14:03:07.5", u"14:03:07.5"},
        {kColumnDate, u"05/03/2024", u"05/03/2024"},
        {kColumnRawValue, u"1.2340e-3", u"1,2340e-3"},
        {kColumnValue, u"1.2340e-3", u"1,2340e-3"},
        {kColumnSampleValue, u".5", u",5"},
        {kColumnFactor, u"1.0000", u"1,0000"},
        {kColumnOffset, u"-200.0000e-6", u"-200,0000e-6"},
        {kColumnLatitude, u"12.0", u"12,0"},
        {kColumnLongitude, u"-3.125", u"-3,125"},
        {kColumnComment, u" ", u" "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CellText(record, c.bit, display, u'.'), c.point) << "bit " << c.bit;
        EXPECT_EQ(CellText(record, c.bit, display, u','), c.comma) << "bit " << c.bit;
    }
}

TEST(TextExportLines, WholeNumbersKeepTheirDecimalMark) {
    CMeasurement record = Sample(u"S", 1e-3, 2.0);
    record.positionX = CGreat(std::int64_t{0});
    record.positionY = CGreat(std::int64_t{-3});
    const structDisplaySettings display = Settings(0).display;
    // A whole number still ends in the decimal mark, so 2.0 reads "2," or "2." and never "2". Both
    // halves of a position follow the same rule.
    EXPECT_EQ(CellText(record, kColumnDepth, display, u','), u"2,");
    EXPECT_EQ(CellText(record, kColumnDepth, display, u'.'), u"2.");
    EXPECT_EQ(CellText(record, kColumnPosition, display, u'.'), u"0./-3.");
    record.depth = CGreat(100.0);  // zeros in front of the mark stay
    EXPECT_EQ(CellText(record, kColumnDepth, display, u'.'), u"100.");
}

TEST(TextExportLines, MeasurementsAreConvertedButTheFactorIsNot) {
    CMeasurement record = Sample(u"S", 4e-3, 0);
    record.correctionFactor = CGreat(2.0);
    structDisplaySettings display = Settings(0).display;
    display.units = {{kCommandSusceptibility, kUnitCgs}};
    display.notation = {1, -4, 4};
    // With cgs units the value cell is converted: 4e-3 divided by 4π gives 3.1831e-4. The
    // correction factor is a plain ratio and stays 2.0000.
    EXPECT_EQ(CellText(record, kColumnValue, display, u'.'), u"3.1831e-4");
    EXPECT_EQ(CellText(record, kColumnFactor, display, u'.'), u"2.0000");
    display.meterKind = kMeterTQ4;
    // Switching the meter kind to TQ4 with the same cgs setting leaves the stored value
    // unconverted, so the result depends on the meter as well as the unit.
    EXPECT_EQ(CellText(record, kColumnValue, display, u'.'), u"4.0000e-3");
}

TEST(TextExportLines, RecordLineFillsCellsToTheHeaderWidths) {
    const structReportTextSettings settings = Settings(kIdDepthValue);
    std::vector<std::size_t> widths;
    // RecordLine needs the widths from HeaderLine for the same settings; the header text itself is
    // not used here.
    HeaderLine(settings, &widths);
    const CMeasurement record = Sample(u"A1", 1.234e-3, 2.5);
    const std::u16string line = RecordLine(record, settings, widths, u'.');
    // Cells are padded to their header's width and joined by TABs, with none after the last cell,
    // so three columns give exactly two TABs.
    EXPECT_EQ(line, u"A1             \t2.5            \t1.2340e-3            ");
    EXPECT_EQ(std::count(line.begin(), line.end(), u'\t'), 2);

    // An identifier longer than its header is written whole, the TAB right after it.
    const CMeasurement longName = Sample(u"A-very-long-identifier", 1.234e-3, 2.5);
    EXPECT_EQ(RecordLine(longName, settings, widths, u'.'),
              u"A-very-long-identifier\t2.5            \t1.2340e-3            ");
}

TEST(TextExportFile, EmptyReportIsTheHeaderLineOnly) {
    const std::string bytes = TextExportBytes(Request(kIdDepthValue, {}));
    // The text file ends every line with CR LF, and an empty report still has its header line.
    EXPECT_EQ(FromUtf16Le(bytes), u"Sample ID      \tDepth (z)      \tVol. Susc.Meas. in SI\r\n");
}

TEST(TextExportFile, BytesAreUtf16LeWithoutMarkInDisplayOrder) {
    const std::vector<CMeasurement> records = {Sample(u"B\u00E9", 2e-3, 1.25),
                                               Sample(u"A", 1e-3, 0.5)};
    const std::string bytes = TextExportBytes(Request(kColumnSampleId | kColumnDepth, records));
    // No byte-order mark: the file starts with "S" of the first header.
    ASSERT_GE(bytes.size(), 2u);
    // With no byte-order mark the first two bytes are "S" and a zero byte. A BOM at the start
    // would shift every offset and break this check.
    EXPECT_EQ(bytes.substr(0, 2), std::string("S\0", 2));
    // The non-ASCII identifier is one 16-bit unit, low byte first.
    EXPECT_NE(bytes.find(std::string("B\0\xE9\0", 4)), std::string::npos);
    // Records come out in the order the source yields them, not sorted by identifier.
    EXPECT_EQ(FromUtf16Le(bytes),
              u"Sample ID      \tDepth (z)      \r\n"
              u"B\u00E9             \t1.25           \r\n"
              u"A              \t0.5            \r\n");
}

TEST(TextExportFile, WritesTheFileAndReportsItsSize) {
    TempFolder folder;
    const std::filesystem::path path = folder.Path() / "export.txt";
    // The 5000 junk bytes are longer than the export, so a writer that kept old bytes would leave
    // them past the new end.
    test::WriteBytes(path, std::vector<std::uint8_t>(5000, 'x'));  // replaced, not appended to

    const std::vector<CMeasurement> records = {Sample(u"A", 1e-3, 1), Sample(u"B", 2e-3, 2)};
    std::vector<std::size_t> progress;
    structExportRequest request = Request(kIdDepthValue, records, u',');
    // The progress callback receives the running count of records written, once per record, so two
    // records give 1 then 2.
    request.progress = [&](std::size_t done) { progress.push_back(done); };

    const structExportResult result = WriteTextExport(path, request);
    ASSERT_TRUE(result.ok) << ToUtf8(result.error);
    EXPECT_EQ(result.records, 2u);
    const std::string written = ReadFile(path);
    // Cleared before rebuilding the bytes for comparison, so that this second build does not add
    // more entries to progress.
    request.progress = nullptr;
    EXPECT_EQ(written, TextExportBytes(request));
    EXPECT_TRUE(result.sizeKnown);
    EXPECT_EQ(result.size, written.size());
    EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2}));
    // With a comma mark the depth 1 is written "1," and the value "1,0000e-3".
    EXPECT_NE(FromUtf16Le(written).find(u"A              \t1,             \t1,0000e-3"),
              std::u16string::npos);
}

TEST(TextExportFile, CreationFailureReportsTheSystemErrorAndWritesNothing) {
    TempFolder folder;
    const std::filesystem::path path = folder.Path() / "missing-folder" / "export.txt";
    const std::vector<CMeasurement> records = {Sample(u"A", 1e-3, 1)};
    // Both writers report the system message for ENOENT when the folder does not exist. They count
    // zero records and create no file.
    for (const structExportResult& result :
         {WriteTextExport(path, Request(kIdDepthValue, records)),
          WriteCsvExport(path, Request(kIdDepthValue, records))}) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, FromUtf8(std::strerror(ENOENT)));
        EXPECT_EQ(result.records, 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    // A folder in place of the file.
    const structExportResult onFolder =
        WriteTextExport(folder.Path(), Request(kIdDepthValue, records));
    EXPECT_FALSE(onFolder.ok);
    EXPECT_FALSE(onFolder.error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path()));
}

TEST(TextExportFile, WriteFailureIsReportedAndLeavesNoFile) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Two thousand records make the output large enough for the device's ENOSPC to be reported as
    // the result's error.
    std::vector<CMeasurement> records(2000, Sample(u"A", 1e-3, 1));
    const structExportResult result = WriteTextExport("/dev/full", Request(kIdDepthValue, records));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, FromUtf8(std::strerror(ENOSPC)));
    // Only plain files are cleaned up: the device stays.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST(TextExportFile, FailedWriteThroughALinkKeepsTheLink) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempFolder folder;
    const std::filesystem::path link = folder.Path() / "export.txt";
    // The link points at the device, so the write fails there; the link itself must survive the
    // cleanup after failure.
    std::filesystem::create_symlink("/dev/full", link);
    std::vector<CMeasurement> records(2000, Sample(u"A", 1e-3, 1));
    EXPECT_FALSE(WriteTextExport(link, Request(kIdDepthValue, records)).ok);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

// An export replaces its file whole: a failure half-way (here the file-size limit standing
// in for a full disk) leaves the previous export as it was, and a link stays a link.
TEST(TextExportFile, AFailedExportKeepsThePreviousFileAndLinksStayLinks) {
    TempFolder folder;
    const std::filesystem::path real = folder.Path() / "real.csv";
    const std::filesystem::path link = folder.Path() / "export.csv";
    test::WriteBytes(real, std::vector<std::uint8_t>{'o', 'l', 'd'});
    std::filesystem::create_symlink("real.csv", link);
    const std::vector<CMeasurement> few = {Sample(u"A", 1e-3, 1)};
    const std::vector<CMeasurement> many(4000, Sample(u"B", 2e-3, 2));

    // The limit is held in an optional so it can be lifted with reset() before the later export,
    // which must succeed. At 16384 bytes it lets the one-record export through but stops the
    // 4000-record one with EFBIG.
    std::optional<test::CFileSizeLimit> limit(std::in_place, 16384);
    ASSERT_TRUE(limit->Armed());
    const structExportResult tooLarge = WriteCsvExport(link, Request(kIdDepthValue, many));
    const structExportResult small =
        WriteTextExport(folder.Path() / "other.txt", Request(kIdDepthValue, few));
    limit.reset();

    EXPECT_FALSE(tooLarge.ok);
    EXPECT_EQ(tooLarge.error, FromUtf8(std::strerror(EFBIG)));
    // The file behind the link still holds "old", so the failed export did not write into it.
    EXPECT_EQ(test::ReadBytes(real), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(small.ok);

    const structExportResult done = WriteCsvExport(link, Request(kIdDepthValue, few));
    ASSERT_TRUE(done.ok) << ToUtf8(done.error);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // A successful export through the link replaces the target file, and the link stays a link to
    // it.
    EXPECT_EQ(std::filesystem::file_size(real), done.size);
    // Listing the folder shows exactly the three expected names, so neither export left a
    // temporary or partial file behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"export.csv", "other.txt", "real.csv"}));
}

TEST(TextExportSources, StoreSourceFollowsTheDisplayListAndSkipsEmptySlots) {
    CMeasurementStore store;
    CMeasurement first = Sample(u"first", 1e-3, 1);
    CMeasurement second = Sample(u"second", 2e-3, 2);
    const std::int64_t firstId = store.Insert(first);
    const std::int64_t secondId = store.Insert(second);
    // Ids are stored as 16-bit values. The id 999 was never inserted, so its slot is skipped
    // rather than written as an empty line. Output follows this list's order, second before first.
    const CMeasurementStore::RecordIdList ids = {static_cast<std::uint16_t>(secondId), 999,
                                                 static_cast<std::uint16_t>(firstId)};

    structExportRequest request;
    request.settings = Settings(kColumnSampleId);
    request.count = ids.size();
    request.source = RecordsFromStore(store, ids);
    EXPECT_EQ(FromUtf16Le(TextExportBytes(request)),
              u"Sample ID      \r\nsecond         \r\nfirst          \r\n");
}

TEST(ClipboardText, CopiesOnlySelectedRecordsWithNewlinesAndAFinalBlank) {
    std::vector<CMeasurement> records = {Sample(u"A", 1e-3, 1), Sample(u"B", 2e-3, 2),
                                         Sample(u"C", 3e-3, 3)};
    const structExportRequest request = Request(kColumnSampleId | kColumnDepth, records);

    // Nothing is selected, so only the header is copied. Lines end in a bare LF, and a single
    // space follows the last newline. The column count is still reported.
    structClipboardText none = ClipboardText(request);
    EXPECT_EQ(none.text, u"Sample ID      \tDepth (z)      \n ");
    EXPECT_EQ(none.records, 0u);
    EXPECT_EQ(none.columns, 2u);

    // The request was built before these flags were set, and the copy is expected to see them.
    records[0].selected = 1;
    records[2].selected = 1;
    const structClipboardText copied = ClipboardText(request);
    EXPECT_EQ(copied.text,
              u"Sample ID      \tDepth (z)      \n"
              u"A              \t1.             \n"
              u"C              \t3.             \n ");
    EXPECT_EQ(copied.records, 2u);
}

TEST(CsvExport, SeparatorFollowsTheDecimalMarkAndCellsAreNotFilled) {
    const std::vector<CMeasurement> records = {Sample(u"A", 1.234e-3, 2.5)};
    // With a point mark the separator is a comma. Cells are not padded as in the text export, and
    // lines end in CR LF.
    EXPECT_EQ(CsvExportBytes(Request(kIdDepthValue, records, u'.')),
              "Sample ID,Depth (z),Vol. Susc.Meas. in SI\r\n"
              "A,2.5,1.2340e-3\r\n");
    // A comma mark switches the separator to a semicolon, so numbers like "2,5" need no quoting.
    EXPECT_EQ(CsvExportBytes(Request(kIdDepthValue, records, u',')),
              "Sample ID;Depth (z);Vol. Susc.Meas. in SI\r\n"
              "A;2,5;1,2340e-3\r\n");
    EXPECT_EQ(CsvExportBytes(Request(kIdDepthValue, {}, u'.')),
              "Sample ID,Depth (z),Vol. Susc.Meas. in SI\r\n");
}

TEST(CsvExport, QuotesCellsPerRfc4180AndWritesUtf8) {
    const std::vector<CMeasurement> records = {
        Sample(u"core \"B\", 2", 1e-3, 1, u"line one\r\nline two"),
        Sample(u"K\u00F8ge", 1e-3, 1, u"a;b")};
    const std::string point = CsvExportBytes(Request(kColumnSampleId | kColumnComment, records));
    // The identifier holds a comma and quotes, so it is quoted with each inner quote doubled, and
    // the comment holds CR LF, so it is quoted too. The non-ASCII letter comes out as its UTF-8
    // bytes. "a;b" is left bare because ";" is not the separator here.
    EXPECT_EQ(point,
              "Sample ID,Comment\r\n"
              "\"core \"\"B\"\", 2\",\"line one\r\nline two\"\r\n"
              "K\xC3\xB8ge,a;b\r\n");
    // With ";" separating, a ";" is quoted and a "," is not.
    const std::string comma =
        CsvExportBytes(Request(kColumnSampleId | kColumnComment, records, u','));
    EXPECT_NE(comma.find("\"core \"\"B\"\", 2\";"), std::string::npos);
    EXPECT_NE(comma.find("K\xC3\xB8ge;\"a;b\"\r\n"), std::string::npos);
}

TEST(CsvExport, FieldQuotingRules) {
    // A field is quoted only when it contains the current separator, a double quote, CR or LF. An
    // empty field stays empty and is not written as "".
    EXPECT_EQ(CsvField(u"plain text", u','), u"plain text");
    EXPECT_EQ(CsvField(u"", u','), u"");
    EXPECT_EQ(CsvField(u"1,5", u','), u"\"1,5\"");
    EXPECT_EQ(CsvField(u"1,5", u';'), u"1,5");
    EXPECT_EQ(CsvField(u"say \"hi\"", u';'), u"\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField(u"a\nb", u','), u"\"a\nb\"");
    EXPECT_EQ(CsvField(u"a\rb", u','), u"\"a\rb\"");
    EXPECT_EQ(CsvSeparator(u'.'), u',');
    EXPECT_EQ(CsvSeparator(u','), u';');
}

TEST(CsvExport, WritesTheFile) {
    TempFolder folder;
    const std::filesystem::path path = folder.Path() / "export.csv";
    const std::vector<CMeasurement> records = {Sample(u"A", 1e-3, 1)};
    const structExportRequest request = Request(kIdDepthValue, records, u',');
    const structExportResult result = WriteCsvExport(path, request);
    ASSERT_TRUE(result.ok) << ToUtf8(result.error);
    EXPECT_EQ(ReadFile(path), CsvExportBytes(request));
    EXPECT_EQ(result.size, CsvExportBytes(request).size());
}

TEST(DecimalMark, CommaOnlyForTheCommaChoice) {
    // Only the comma choice gives a comma. The not-asked choice falls back to a point, the same as
    // the point choice.
    EXPECT_EQ(DecimalMarkFromChoice(kDecimalMarkComma), u',');
    EXPECT_EQ(DecimalMarkFromChoice(kDecimalMarkPoint), u'.');
    EXPECT_EQ(DecimalMarkFromChoice(kDecimalMarkNotAsked), u'.');
}

}  // namespace
}  // namespace kestrion
