/*
 * Checks the run journal from end to end: a writer creates a journal with a base (either a
 * serialized snapshot of the report or a saved file's size and CRC) and appends encoded changes; a
 * reader returns the base, the changes and whether the last entry was torn; a replay applies the
 * changes to a document. The helpers record one fixed run of five changes on a two-record report,
 * so the live store can be compared with one rebuilt by replay. Further tests cover cut and
 * damaged tails, files that are not journals, a journal replayed onto the wrong report, and where
 * journals are placed.
 */
#include "report/RunJournal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "report/ReportDocument.h"
#include "report/ReportFile.h"
#include "report/ReportTestSupport.h"

namespace kestrion {
namespace {

using test::TempFolder;

// Only the name, time, measured and corrected values and kind are set; the other members keep
// their constructed values.
CMeasurement Named(const std::u16string& name, double value) {
    CMeasurement record;
    record.name = name;
    // Times from the value, so that two copies of a run are alike.
    record.time = test::MakeTime(2026, 5, 4, 10, static_cast<std::uint16_t>(value * 10), 0, 0, 1);
    record.measuredValue = test::MakeGreat(value, -3);
    record.correctedValue = test::MakeGreat(value, -3);
    record.kind = 2;
    return record;
}

// A Remove entry carries no body; other kinds carry the record encoded at once, so the pointer
// need not outlive the call.
structJournalEntry Change(JournalEntryKind kind, std::int32_t id, const CMeasurement* record) {
    structJournalEntry entry;
    entry.kind = kind;
    entry.id = id;
    if (record != nullptr)
        entry.body = EncodeRecord(*record);
    return entry;
}

// A run's changes on a report of two records, written to a journal and applied to a copy of
// the same report as the run applies them; `live` then holds what the run left.
struct structRun {
    std::vector<structJournalEntry> changes;
};

// Each change is made on live first and then journalled with the identifier the store returned, so
// a replay onto a copy made by Fill gets the same identifiers. The five changes are three inserts,
// a replace and a remove.
structRun RecordRun(CKestrionDoc& live) {
    structRun run;
    // The record is taken by value, so &record points at this copy, and Change encodes it before
    // the lambda returns.
    const auto insert = [&](CMeasurement record) {
        const std::int32_t id = static_cast<std::int32_t>(live.store.Insert(record));
        run.changes.push_back(Change(JournalEntryKind::Insert, id, &record));
        return id;
    };
    const std::int32_t a = insert(Named(u"Temp~1", 1.5));
    const std::int32_t b = insert(Named(u"Temp~2", 2.5));
    insert(Named(u"Temp~3", 0.5));
    // The end of the cycle names the samples; a merge removes one of a repeat pair.
    CMeasurement named = Named(u"Core 1", 1.5);
    live.store.Replace(named, a);
    run.changes.push_back(Change(JournalEntryKind::Replace, a, &named));
    live.store.Remove(b);
    run.changes.push_back(Change(JournalEntryKind::Remove, b, nullptr));
    // Indexes are rebuilt so that the live store can be compared with the recovered one by
    // ExpectSameStore.
    live.store.RebuildIndexes();
    return run;
}

// The same two inserts in the same order, so each copy starts with the same identifiers.
void Fill(CKestrionDoc& doc) {
    CMeasurement first = Named(u"Blank", 0.25);
    CMeasurement second = Named(u"Core 0", 3.0);
    doc.store.Insert(first);
    doc.store.Insert(second);
}

TEST(RunJournal, Crc32IsTheZipChecksum) {
    const std::string text = "123456789";
    EXPECT_EQ(Crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}),
              0xCBF43926U);
    // The CRC of empty input is 0.
    EXPECT_EQ(Crc32({}), 0U);
}

TEST(RunJournal, WhatIsWrittenReadsBackAndReplaysToTheRunsRecords) {
    TempFolder folder;
    const auto path = folder.Path() / "r.ksr.journal";
    CKestrionDoc live;
    Fill(live);
    const structRun run = RecordRun(live);

    // Both kinds of base are written and read back, one per pass, over the same path.
    for (const bool snapshot : {false, true}) {
        SCOPED_TRACE(snapshot ? "snapshot base" : "saved-file base");
        structJournalBase base;
        if (snapshot) {
            CKestrionDoc before;
            Fill(before);
            CArchive archive;
            before.Serialize(archive);
            base.snapshot = archive.TakeBuffer();
        } else {
            // This size is above 2^32, so reading it back equal shows the size is kept in more
            // than 32 bits.
            base.savedSize = 123456789012ULL;
            base.savedCrc = 0xDEADBEEF;
        }
        CJournalWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Create(path, base, error)) << error;
        for (const structJournalEntry& change : run.changes)
            ASSERT_TRUE(writer.Append(change, error)) << error;

        structJournalContents contents;
        ASSERT_TRUE(ReadJournal(path, contents, error)) << error;
        EXPECT_FALSE(contents.tornTail);
        EXPECT_EQ(contents.baseIsSnapshot, snapshot);
        EXPECT_EQ(contents.base.snapshot, base.snapshot);
        // The reader reports zeros for the fields of the base kind that was not written.
        EXPECT_EQ(contents.base.savedSize, snapshot ? 0 : base.savedSize);
        EXPECT_EQ(contents.base.savedCrc, snapshot ? 0 : base.savedCrc);
        ASSERT_EQ(contents.changes.size(), run.changes.size());

        CKestrionDoc recovered;
        Fill(recovered);
        // The flag is cleared first so that IsModified afterwards shows that the replay set it.
        recovered.SetModifiedFlag(false);
        // The replay returns the number of changes applied, all five here.
        EXPECT_EQ(ReplayJournal(contents, recovered, error), run.changes.size()) << error;
        EXPECT_TRUE(recovered.IsModified());
        test::ExpectSameStore(live.store, recovered.store);

        // Discard deletes the file, so the next pass creates a fresh journal.
        writer.Discard();
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// A crash can cut the last entry anywhere, or leave garbage in it: every complete entry
// before it is recovered, and the torn one is not.
TEST(RunJournal, AJournalCutAnywhereInItsLastEntryKeepsEveryCompleteEntry) {
    TempFolder folder;
    const auto path = folder.Path() / "r.ksr.journal";
    CKestrionDoc live;
    Fill(live);
    const structRun run = RecordRun(live);
    CJournalWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Create(path, structJournalBase{}, error)) << error;
    for (const structJournalEntry& change : run.changes) ASSERT_TRUE(writer.Append(change, error));
    const std::vector<std::uint8_t> whole = test::ReadBytes(path);
    // The last entry's length is found by encoding it again, which assumes the writer frames
    // entries exactly as EncodeEntry does.
    const std::size_t lastSize = EncodeEntry(run.changes.back()).size();
    const std::size_t lastStart = whole.size() - lastSize;

    // At cut == lastStart the last entry is wholly gone, which is a clean end, not a torn one;
    // from lastStart+1 up to one byte short, four of five changes come back with tornTail set; at
    // whole.size() all five come back.
    for (std::size_t cut = lastStart; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut - lastStart);
        test::WriteBytes(path, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});
        structJournalContents contents;
        ASSERT_TRUE(ReadJournal(path, contents, error)) << error;
        const bool complete = cut == whole.size();
        EXPECT_EQ(contents.changes.size(), run.changes.size() - (complete ? 0 : 1));
        EXPECT_EQ(contents.tornTail, !complete && cut != lastStart);
    }
    // A flipped byte anywhere in the last entry fails its checksum or its length.
    for (std::size_t at = lastStart; at < whole.size(); ++at) {
        std::vector<std::uint8_t> damaged = whole;
        // 0x40 flips a single bit, tried at every byte of the last entry.
        damaged[at] ^= 0x40;
        test::WriteBytes(path, damaged);
        structJournalContents contents;
        ASSERT_TRUE(ReadJournal(path, contents, error)) << error;
        EXPECT_EQ(contents.changes.size(), run.changes.size() - 1) << at - lastStart;
        EXPECT_TRUE(contents.tornTail);
    }
}

TEST(RunJournal, FilesThatAreNoJournalAreRefused) {
    TempFolder folder;
    const auto path = folder.Path() / "x.journal";
    struct structCase {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    // The header a journal begins with; on its own it is a journal with nothing in it.
    const std::vector<std::uint8_t> magic = {'K', 'S', 'R', 'J', 'N', 'L', '1', '\n'};
    std::vector<std::uint8_t> insertFirst = magic;
    const CMeasurement record = Named(u"A", 1);
    const auto entry = EncodeEntry(Change(JournalEntryKind::Insert, 1, &record));
    insertFirst.insert(insertFirst.end(), entry.begin(), entry.end());
    // Each case must fail with the phrase shown; a journal whose first entry is an insert, not a
    // base, is refused rather than replayed.
    const structCase cases[] = {
        {"empty", {}, "is not a run journal"},
        {"a report", {0xFF, 0xFF, 0x05, 0x00}, "is not a run journal"},
        {"the header alone", magic, "holds nothing to recover"},
        {"no base first", insertFirst, "does not say which report"},
    };
    for (const structCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteBytes(path, c.bytes);
        structJournalContents contents;
        std::string error;
        EXPECT_FALSE(ReadJournal(path, contents, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    structJournalContents contents;
    std::string error;
    EXPECT_FALSE(ReadJournal(folder.Path() / "missing.journal", contents, error));
    EXPECT_NE(error.find("Cannot open"), std::string::npos) << error;
}

// Replayed onto another report than the one the run changed, the identifiers do not fit:
// the replay stops at the first change that does not fit instead of mixing records.
TEST(RunJournal, AJournalOfAnotherReportStopsAtTheFirstChangeThatDoesNotFit) {
    CKestrionDoc live;
    Fill(live);
    structJournalContents contents;
    contents.changes = RecordRun(live).changes;
    CKestrionDoc other;
    Fill(other);
    // The extra third record makes the first change, an insert, not fit this report, as the
    // expected message shows.
    CMeasurement extra = Named(u"Extra", 9);
    other.store.Insert(extra);
    std::string error;
    // Nothing is applied, so the other report keeps only its own records.
    EXPECT_EQ(ReplayJournal(contents, other, error), 0u);
    EXPECT_NE(error.find("does not fit the report (change 1 of 5)"), std::string::npos) << error;
}

TEST(RunJournal, JournalsLieBesideTheReportOrInTheUsersDataFolder) {
    // A report with a path gets its journal beside it, with ".journal" appended to the full name.
    EXPECT_EQ(JournalPathFor(u"/data/field/core-B.ksr"), "/data/field/core-B.ksr.journal");
    // XDG_DATA_HOME is saved and restored, or unset if it was unset, so other tests in the process
    // see the environment unchanged.
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_DATA_HOME", "/tmp/kestrion-data", 1);
    // A report with no path gets a journal in the Kestrion folder under the data folder.
    EXPECT_EQ(JournalPathFor(u"").parent_path(), "/tmp/kestrion-data/Kestrion");
    EXPECT_EQ(JournalPathFor(u"").extension(), ".journal");
    if (saved != nullptr)
        ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace kestrion
