// The report file writer and reader: layout of what is written, every form that is read,
// and damaged input.
#include <gtest/gtest.h>

#include <cstring>

#include "core/Archive.h"
#include "core/DisplayedCharacteristic.h"
#include "report/ReportDocument.h"
#include "report/ReportFile.h"
#include "report/ReportTestSupport.h"

namespace kestrion {
namespace {

using test::FixturePath;
using test::MakeGreat;
using test::MakeTime;
using test::ReadBytes;

// The clock the fixtures' modification time was taken from (day of week 0: not stored).
const structDateTime kFixtureModified = MakeTime(2004, 1, 2, 3, 4, 5, 6, 4);

// Writes doc in the current form into a fresh archive; it takes a non-const document because
// writing also sets doc.modified to the clock's time.
std::vector<std::uint8_t> Write(CKestrionDoc& doc) {
    CArchive archive;
    WriteReport(archive, doc);
    return archive.TakeBuffer();
}

// Reads the bytes into the document and checks that the reader used all of them: a
// reader that skipped or added an item would stop short of the end or run past it.
structReportReadResult ReadAll(const std::vector<std::uint8_t>& bytes, CKestrionDoc& doc) {
    CArchive archive(bytes);
    const structReportReadResult result = ReadReport(archive, doc);
    // EXPECT rather than ASSERT: a short read is recorded, but the result is still returned for
    // the caller's own checks.
    EXPECT_EQ(archive.Remaining(), 0u);
    return result;
}

TEST(ReportHeaderTest, BuildHeaderIsHundredBlankPaddedBytes) {
    const std::string header = BuildHeader();
    // The header is exactly 100 bytes, so everything after it starts at offset 100.
    ASSERT_EQ(header.size(), 100u);
    EXPECT_EQ(header.substr(0, 22), "Version=5;Platform=PC;");
    // After the 22-character version and platform text, the rest is blank padding.
    EXPECT_EQ(header.find_first_not_of(' ', 22), std::string::npos);
}

TEST(ReportHeaderTest, GetHeaderValue) {
    const struct {
        const char* header;
        const char* key;
        bool found;
        const char* value;
    } cases[] = {
        {"Version=5;Platform=PC;   ", "Version=", true, "5"},
        {"Version=5;Platform=PC;   ", "Platform=", true, "PC"},
        {"Platform=CE;Version=12;", "Version=", true, "12"},
        {"Version=;Platform=PC;", "Version=", true, ""},
        {"Version=5;Platform=PC   ", "Platform=", false, "unchanged"},
        {"Vers=5;", "Version=", false, "unchanged"},
        {"Version=3;Version=4;", "Version=", true, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        std::string value = "unchanged";
        // The value runs from the key to the next ';'. A key with no closing ';', or one not
        // present, returns false and leaves value untouched. An empty value still counts as found.
        // Keys may come in any order, and the first occurrence wins.
        EXPECT_EQ(GetHeaderValue(c.header, c.key, value), c.found);
        EXPECT_EQ(value, c.value);
    }
}

TEST(ReportWriterTest, WritesTheHeaderTheFlagAndTextsInTheWideForm) {
    CKestrionDoc doc;
    // protocolFlag is set so that its byte at offset 100 reads 1 rather than 0.
    doc.protocol.protocolFlag = true;
    doc.author = u"";
    doc.note = std::u16string(300, u'n');
    const std::vector<std::uint8_t> bytes = Write(doc);

    ASSERT_GT(bytes.size(), 1200u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 100), BuildHeader());
    EXPECT_EQ(bytes[100], 1);  // protocolFlag
    // Cycles, total and the command count (0), then the empty meter description, the
    // transport (-1), the empty author and the 300-unit note.
    const std::size_t description = 100 + 1 + 4 + 4 + 4;
    // An empty text is written as FF FE FF followed by the length byte 0, which is 4 bytes in all.
    const std::vector<std::uint8_t> empty = {0xFF, 0xFE, 0xFF, 0x00};
    EXPECT_EQ(
        std::vector<std::uint8_t>(bytes.begin() + description, bytes.begin() + description + 4),
        empty);
    // The 4-byte transport follows the description, so the author starts at 121 and the note at
    // 125.
    const std::size_t author = description + 4 + 4;
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + author, bytes.begin() + author + 4), empty);
    const std::size_t note = author + 4;
    // For 300 units the length byte is 0xFF, followed by the 16-bit length 300 = 0x012C, stored as
    // 2C 01.
    const std::vector<std::uint8_t> longPrefix = {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + note, bytes.begin() + note + 6),
              longPrefix);
    // Each unit takes two bytes, low byte first, so the 300 units take 600 bytes.
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(bytes[note + 6 + 2 * i], 'n');
        ASSERT_EQ(bytes[note + 6 + 2 * i + 1], 0);
    }
    std::int32_t family = -1;
    // reportFamily sits at 125 + 6 + 600 = 731.
    std::memcpy(&family, &bytes[note + 6 + 600], 4);
    EXPECT_EQ(family, 0);  // reportFamily follows the note directly
}

TEST(ReportWriterTest, WritingSetsModifiedToNow) {
    const structDateTime now = MakeTime(2030, 6, 7, 8, 9, 10, 11, 5);
    ScopedUtcClock clock([&] { return now; });
    CKestrionDoc doc;
    // Writing must overwrite this stale time with the clock's value.
    doc.modified = MakeTime(2000, 1, 1, 0, 0, 0, 0);
    Write(doc);
    EXPECT_EQ(doc.modified, now);
}

// Writing the current form of a report whose content the fixture generator also wrote must
// give the very same bytes: this pins the written layout independently of the reader.
TEST(ReportWriterTest, WritesTheCurrentFormByteForByte) {
    const std::vector<std::uint8_t> fixture = ReadBytes(FixturePath("pc_v5.ksr"));
    CKestrionDoc doc;
    ASSERT_TRUE(ReadAll(fixture, doc).accepted);
    // Pins the process-wide shown type and the clock, so the output depends only on the document
    // just read and not on earlier tests; the clock supplies the modification time.
    SetDisplayedCharacteristic(1);
    ScopedUtcClock clock([] { return kFixtureModified; });
    EXPECT_EQ(Write(doc), fixture);
}

TEST(ReportRoundTripTest, EverySettingRecordAndIndexComesBack) {
    ScopedUtcClock clock([] { return MakeTime(2023, 3, 4, 5, 6, 7, 8, 6); });
    CKestrionDoc original;
    test::FillDistinctReport(original);
    CMeasurementStore::RecordIdList ids;
    // Two sorts by name, ascending and then descending, leave the store's sort key and direction
    // set, so both are written too.
    original.GetSortedMeasurements(0x0001, ids, 0);
    original.GetSortedMeasurements(0x0001, ids, 1);  // descending by name
    // Type 2 differs from the process-wide 1 set before reading, so reading it back shows that the
    // reader applies it.
    original.measurementType = 2;
    const std::vector<std::uint8_t> bytes = Write(original);

    SetDisplayedCharacteristic(1);
    CKestrionDoc read;
    // Set again after construction because constructing resets it; the read must then raise it to
    // 2.
    SetDisplayedCharacteristic(1);
    CArchive archive(bytes);
    // Read through the document's Serialize, which must use every byte and apply the stored type.
    EXPECT_TRUE(read.Serialize(archive));
    EXPECT_EQ(archive.Remaining(), 0u);
    EXPECT_EQ(GetDisplayedCharacteristic(), 2);
    EXPECT_EQ(read.measurementType, 2);

    // Version 5 and platform 1 come from the header the writer produced.
    EXPECT_EQ(read.fileVersion, 5);
    EXPECT_EQ(read.filePlatform, 1);
    EXPECT_EQ(read.meterDescription, original.meterDescription);
    EXPECT_EQ(read.protocol, original.protocol);
    EXPECT_EQ(read.meterTransport, original.meterTransport);
    EXPECT_EQ(read.author, original.author);
    EXPECT_EQ(read.note, original.note);
    EXPECT_EQ(read.reportFamily, original.reportFamily);
    EXPECT_EQ(read.sensorIndex, original.sensorIndex);
    EXPECT_EQ(read.correctionKind, original.correctionKind);
    EXPECT_EQ(read.driftCorrection, original.driftCorrection);
    EXPECT_EQ(read.sameSampleValue, original.sameSampleValue);
    EXPECT_EQ(read.containerCorrection, original.containerCorrection);
    EXPECT_EQ(read.frequencyDependent, original.frequencyDependent);
    KESTRION_EXPECT_SAME_GREAT(read.correctionReference, original.correctionReference);
    KESTRION_EXPECT_SAME_GREAT(read.sharedSampleValue, original.sharedSampleValue);
    KESTRION_EXPECT_SAME_GREAT(read.containerSusceptibility, original.containerSusceptibility);
    KESTRION_EXPECT_SAME_GREAT(read.initialDepth, original.initialDepth);
    KESTRION_EXPECT_SAME_GREAT(read.depthIncrement, original.depthIncrement);
    KESTRION_EXPECT_SAME_GREAT(read.maxDepth, original.maxDepth);
    KESTRION_EXPECT_SAME_GREAT(read.gridIncrementX, original.gridIncrementX);
    KESTRION_EXPECT_SAME_GREAT(read.gridIncrementY, original.gridIncrementY);
    KESTRION_EXPECT_SAME_GREAT(read.gridStartX, original.gridStartX);
    KESTRION_EXPECT_SAME_GREAT(read.gridStartY, original.gridStartY);
    EXPECT_EQ(read.gridCountX, original.gridCountX);
    EXPECT_EQ(read.gridCountY, original.gridCountY);
    EXPECT_EQ(read.autoDepth, original.autoDepth);
    EXPECT_EQ(read.autoDepthInterruption, original.autoDepthInterruption);
    EXPECT_EQ(read.autoGrid, original.autoGrid);
    EXPECT_EQ(read.reserved, original.reserved);
    // The day of the week is not stored: the reader leaves the one it had.
    structDateTime created = original.created;
    created.dayOfWeek = read.created.dayOfWeek;
    EXPECT_EQ(read.created, created);
    structDateTime modified = original.modified;
    modified.dayOfWeek = read.modified.dayOfWeek;
    EXPECT_EQ(read.modified, modified);
    EXPECT_EQ(read.graphKind, original.graphKind);
    EXPECT_EQ(read.graphColours, original.graphColours);
    EXPECT_EQ(read.fixedExponent, original.fixedExponent);
    EXPECT_EQ(read.digits, original.digits);
    EXPECT_EQ(read.notationKind, original.notationKind);
    ASSERT_EQ(read.units.size(), original.units.size());
    for (std::size_t i = 0; i < read.units.size(); ++i) {
        EXPECT_EQ(read.units[i].characteristic, original.units[i].characteristic);
        EXPECT_EQ(read.units[i].unit, original.units[i].unit);
    }
    EXPECT_EQ(read.columns, original.columns);
    test::ExpectSameStore(original.store, read.store);
}

TEST(ReportRoundTripTest, SixtyFourBitSettingsKeepTheirLow32BitsWithSign) {
    CKestrionDoc doc;
    // -2 checks that the sign comes back, rather than 0xFFFFFFFE read as unsigned.
    doc.reportFamily = -2;
    // 0x1'0000'1001 needs 33 bits; only the low 32 survive, so it reads back as 0x1001.
    doc.columns = 0x1'0000'1001;
    // 0x7FFF'FFFF is the largest value that fits in 32 signed bits, and it must survive unchanged.
    doc.protocol.cycles = 0x7FFF'FFFF;
    CKestrionDoc read;
    // ReadAll also requires the reader to use every written byte, so writer and reader must agree
    // on how wide these fields are.
    ASSERT_TRUE(ReadAll(Write(doc), read).accepted);
    EXPECT_EQ(read.reportFamily, -2);
    EXPECT_EQ(read.columns, 0x1001);
    EXPECT_EQ(read.protocol.cycles, 0x7FFF'FFFF);
}

TEST(ReportReaderTest, HeaderlessFileIsReadAsTheEarliestPcForm) {
    CKestrionDoc doc;
    // Set to 1 beforehand, so the 0 read below shows the reader resets it for this form.
    doc.frequencyDependent = 1;
    const structReportReadResult result = ReadAll(ReadBytes(FixturePath("headerless.ksr")), doc);
    EXPECT_TRUE(result.accepted);
    // Without a header, the version and platform stay -1.
    EXPECT_EQ(doc.fileVersion, -1);
    EXPECT_EQ(doc.filePlatform, -1);
    EXPECT_TRUE(doc.protocol.protocolFlag);
    EXPECT_EQ(doc.frequencyDependent, 0);
    EXPECT_EQ(doc.author, u"A. Author");
    EXPECT_EQ(doc.reportFamily, 2);
    EXPECT_EQ(doc.containerCorrection, 1);
    KESTRION_EXPECT_SAME_GREAT(doc.correctionReference, MakeGreat(2.5, 1));
    KESTRION_EXPECT_SAME_GREAT(doc.gridStartY, MakeGreat(5.0, -1));
    // The move of 0x0400 to the comment column concerns PC files with a header only.
    EXPECT_EQ(doc.columns, 0x0401);
    CMeasurement record;
    ASSERT_EQ(doc.store.GetRecord(1, record), kStoreOk);
    EXPECT_EQ(record.name, u"Core A");
    // groupId -1 and latitude 0.0 are what records without those fields read as.
    EXPECT_EQ(record.groupId, -1);
    EXPECT_EQ(record.latitude, 0.0);
    EXPECT_EQ(record.gridRow, 4);
}

// Which items each older PC version holds; reading all bytes of each file shows that
// the GPS indexes and the records' GPS fix and group identifier are read exactly when
// present.
TEST(ReportReaderTest, OlderPcVersions) {
    const struct {
        const char* file;
        std::int64_t version;
        std::int64_t columns;
        double latitude;
        std::int64_t groupId;
    } cases[] = {
        {"pc_v2.ksr", 2, 0x1001, 0.0, -1},  // 0x0400 meant the comment column
        {"pc_v3.ksr", 3, 0x0041, 0.0, -1},
        {"pc_v4.ksr", 4, 0x0041, 52.25, -1},
        {"pc_v5.ksr", 5, 0x0041, 52.25, 7},
    };
    // The same expectations hold for every version, so the table lists only the items that differ.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CKestrionDoc doc;
        const structReportReadResult result = ReadAll(ReadBytes(FixturePath(c.file)), doc);
        EXPECT_TRUE(result.accepted);
        EXPECT_EQ(doc.fileVersion, c.version);
        EXPECT_EQ(doc.filePlatform, 1);
        EXPECT_EQ(doc.frequencyDependent, 1);
        EXPECT_EQ(doc.columns, c.columns);
        EXPECT_EQ(doc.meterTransport, 1);
        EXPECT_EQ(doc.meterDescription, u"TQ6 #1 (USB)");
        ASSERT_EQ(doc.protocol.commands.size(), 2u);
        EXPECT_EQ(doc.protocol.commands[1].kind, 200);
        EXPECT_EQ(doc.protocol.commands[1].iterations, 2);
        EXPECT_EQ(doc.protocol.commands[1].period, 2000.0f);
        EXPECT_EQ(doc.units.size(), 2u);
        EXPECT_EQ(doc.units[0].unit, 1);
        EXPECT_EQ(doc.graphColours[kGraphColourPlot], 0x0000FFu);
        EXPECT_EQ(doc.graphColours[kGraphColourHighest], 0xFF0000u);
        EXPECT_EQ(doc.created, MakeTime(2003, 4, 5, 6, 0, 0, 500, 0));
        EXPECT_EQ(doc.store.Count(), 2);
        CMeasurement record;
        ASSERT_EQ(doc.store.GetRecord(1, record), kStoreOk);
        // latitude 52.25 from version 4 on; groupId 7 only in version 5.
        EXPECT_EQ(record.latitude, c.latitude);
        EXPECT_EQ(record.groupId, c.groupId);
        // MaxRecord and MinRecord give identifiers 1 and 2 in every version.
        EXPECT_EQ(doc.store.MaxRecord().recordId, 1);
        EXPECT_EQ(doc.store.MinRecord().recordId, 2);
    }
}

TEST(ReportReaderTest, CeFileHasItsOwnOrderAndForcedColours) {
    // Shown type set to 1 so that the later check proves the CE file sets it to 2.
    SetDisplayedCharacteristic(1);
    CKestrionDoc doc;
    const std::vector<std::uint8_t> bytes = ReadBytes(FixturePath("ce_v1.ksr"));
    CArchive archive(bytes);
    EXPECT_TRUE(doc.Serialize(archive));
    EXPECT_EQ(archive.Remaining(), 0u);
    EXPECT_EQ(GetDisplayedCharacteristic(), 2);

    EXPECT_EQ(doc.fileVersion, 1);
    EXPECT_EQ(doc.filePlatform, 2);
    EXPECT_FALSE(doc.protocol.protocolFlag);
    EXPECT_EQ(doc.protocol.cycles, 3);
    EXPECT_EQ(doc.protocol.totalMeasurements, 9);
    ASSERT_EQ(doc.protocol.commands.size(), 1u);
    EXPECT_EQ(doc.protocol.commands[0].period, 1500.0f);  // truncated to whole milliseconds
    EXPECT_EQ(doc.protocol.commands[0].iterations, 3);
    // No meter description, transport, author or reserved setting in a CE file.
    EXPECT_EQ(doc.meterDescription, u"");
    EXPECT_EQ(doc.meterTransport, -1);
    EXPECT_EQ(doc.author, u"");
    EXPECT_EQ(doc.reserved, 0);
    EXPECT_EQ(doc.note, u"Relev\u00e9 1");  // narrow text
    EXPECT_EQ(doc.reportFamily, 3);
    EXPECT_EQ(doc.sensorIndex, 4);
    EXPECT_EQ(doc.correctionKind, 2);
    EXPECT_EQ(doc.driftCorrection, 1);
    EXPECT_EQ(doc.sameSampleValue, 1);
    EXPECT_EQ(doc.frequencyDependent, 0);
    EXPECT_EQ(doc.containerCorrection, 1);
    KESTRION_EXPECT_SAME_GREAT(doc.sharedSampleValue, MakeGreat(7.0, 0));
    KESTRION_EXPECT_SAME_GREAT(doc.containerSusceptibility, MakeGreat(-1.0, -6));
    EXPECT_EQ(doc.autoGrid, 1);
    KESTRION_EXPECT_SAME_GREAT(doc.gridIncrementY, MakeGreat(2.5, -1));
    KESTRION_EXPECT_SAME_GREAT(doc.gridStartY, MakeGreat(2.0, 0));
    EXPECT_EQ(doc.gridCountX, 6);
    EXPECT_EQ(doc.gridCountY, 7);
    EXPECT_EQ(doc.autoDepthInterruption, 1);
    EXPECT_EQ(doc.autoDepth, 0);
    KESTRION_EXPECT_SAME_GREAT(doc.initialDepth, MakeGreat(1.0, -1));
    KESTRION_EXPECT_SAME_GREAT(doc.maxDepth, MakeGreat(3.0, 0));
    // Version 1: the comment column is added and the two GPS columns go together.
    EXPECT_EQ(doc.columns, 0x0001 | 0x0400 | 0x0800 | 0x1000);
    EXPECT_EQ(doc.fixedExponent, -3);
    EXPECT_EQ(doc.digits, 2);
    EXPECT_EQ(doc.notationKind, 2);
    ASSERT_EQ(doc.units.size(), 1u);
    EXPECT_EQ(doc.units[0].characteristic, 2);
    EXPECT_EQ(doc.units[0].unit, 3);
    EXPECT_EQ(doc.graphKind, 2);
    // All five colours must match exactly, including those the reader forces.
    const std::array<std::uint32_t, 5> colours = {0x123456, 0x000000, 0x0000FF, 0x0000AA, 0xBB0000};
    EXPECT_EQ(doc.graphColours, colours);
    // The CE file stores no day of week, so the expected value borrows the one the document
    // already has.
    EXPECT_EQ(doc.modified, MakeTime(2004, 1, 2, 3, 4, 5, 6, doc.modified.dayOfWeek));
    // The CE file also restores the store's sort: key 0x0001, the name order, descending.
    EXPECT_EQ(doc.store.SortKey(), 0x0001);
    EXPECT_TRUE(doc.store.Descending());
    EXPECT_EQ(doc.store.Count(), 2);
    CMeasurement record;
    ASSERT_EQ(doc.store.GetRecord(1, record), kStoreOk);
    EXPECT_EQ(record.latitude, 52.25);  // CE records carry the GPS fix
    EXPECT_EQ(record.groupId, -1);      // but no group identifier before CE version 3
}

TEST(ReportReaderTest, UnknownVersionReadsNothingAfterTheFlag) {
    const std::vector<std::uint8_t> bytes = ReadBytes(FixturePath("pc_v7.ksr"));
    ScopedUtcClock clock([] { return MakeTime(2020, 2, 3, 4, 5, 6, 7, 1); });
    CKestrionDoc doc;
    CArchive archive(bytes);
    // ReadReport is called directly to see the result flags and the position where it stopped.
    const structReportReadResult result = ReadReport(archive, doc);
    EXPECT_FALSE(result.accepted);
    EXPECT_FALSE(result.versionReadable);
    // 101 = 100 header bytes + 1 flag byte.
    EXPECT_EQ(archive.Position(), 101u);
    EXPECT_EQ(doc.fileVersion, 7);
    EXPECT_EQ(doc.filePlatform, 1);
    // The flag and the header values are applied before the version is refused; everything else
    // keeps its constructed value, including created from the clock.
    EXPECT_TRUE(doc.protocol.protocolFlag);
    EXPECT_EQ(doc.protocol.cycles, 0);
    EXPECT_EQ(doc.protocol.totalMeasurements, 0);
    EXPECT_EQ(doc.columns, 0);
    EXPECT_EQ(doc.created, MakeTime(2020, 2, 3, 4, 5, 6, 7, 1));
    EXPECT_EQ(doc.store.Count(), 0);
}

TEST(ReportReaderTest, VersionsOutsideTheKnownRangeAreRefused) {
    for (const char* header :
         {"Version=0;Platform=PC;", "Version=6;Platform=PC;", "Version=-1;Platform=CE;",
          "Version=x;Platform=PC;", "Version=;Platform=CE;"}) {
        SCOPED_TRACE(header);
        // Each header is padded to 100 bytes and followed by a flag byte and 64 zero bytes, so the
        // refusal comes from the version text and not from a lack of input.
        std::string text(header);
        text.resize(100, ' ');
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(1);
        bytes.resize(bytes.size() + 64, 0);
        CKestrionDoc doc;
        CArchive archive(bytes);
        // 0 and 6 fall outside the accepted PC versions and -1 outside the CE ones; text that is
        // not a number, or is empty, is refused as well.
        EXPECT_FALSE(ReadReport(archive, doc).versionReadable);
        EXPECT_EQ(archive.Position(), 101u);
    }
}

TEST(ReportReaderTest, InconsistentStoreIsRebuiltAndNotAccepted) {
    CKestrionDoc doc;
    const structReportReadResult result =
        ReadAll(ReadBytes(FixturePath("store_count_plus_one.ksr")), doc);
    EXPECT_TRUE(result.versionReadable);
    EXPECT_TRUE(result.storeRepaired);
    // Readable yet not accepted: settings are kept, as the author shows, while the store is
    // flagged as repaired.
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(doc.author, u"A. Author");
    ASSERT_EQ(doc.store.Count(), 2);
    CMeasurement second;
    ASSERT_EQ(doc.store.GetRecord(2, second), kStoreOk);
    EXPECT_EQ(second.name, u"Blank again");  // the later record under an identifier wins
    // Both indexes are rebuilt to match the two surviving records.
    EXPECT_EQ(doc.store.NameIndex().Count(), 2);
    EXPECT_EQ(doc.store.CorrectedIndex().Count(), 2);
    EXPECT_EQ(doc.store.MaxRecord().recordId, 1);
}

// Counts and lengths that cannot fit in what remains of the file: a clean refusal, never
// an allocation of the announced size or a read past the end.
TEST(ReportReaderTest, DamagedFilesRaiseTheArchiveError) {
    for (const char* file : {"truncated.ksr", "command_count_huge.ksr", "unit_count_negative.ksr",
                             "text_length_huge.ksr", "record_count_huge.ksr"}) {
        SCOPED_TRACE(file);
        const std::vector<std::uint8_t> bytes = ReadBytes(FixturePath(file));
        // A fixture with no bytes would throw for being empty rather than for the damage it was
        // made to hold, so that case is refused first.
        ASSERT_FALSE(bytes.empty());
        CKestrionDoc doc;
        CArchive archive(bytes);
        // Each damaged file must raise CArchiveException from ReadReport itself.
        EXPECT_THROW(ReadReport(archive, doc), CArchiveException);
    }
}

TEST(ReportReaderTest, EveryTruncationOfAReportIsRefusedCleanly) {
    const std::vector<std::uint8_t> full = ReadBytes(FixturePath("pc_v5.ksr"));
    // Every prefix from 0 bytes up to one byte short of the whole file is tried, so each item the
    // reader needs is shown to be needed; the run time grows with the square of the file size.
    for (std::size_t size = 0; size < full.size(); ++size) {
        const std::vector<std::uint8_t> bytes(full.begin(), full.begin() + size);
        CKestrionDoc doc;
        CArchive archive(bytes);
        bool threw = false;
        try {
            ReadReport(archive, doc);
        } catch (const CArchiveException&) {
            threw = true;
        }
        // ASSERT stops at the first prefix that reads without error and reports its size.
        ASSERT_TRUE(threw) << "a file cut to " << size << " bytes was read without error";
    }
}

}  // namespace
}  // namespace kestrion
