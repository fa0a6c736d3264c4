/*
 * Checks the run journal that records changes to a report so they can be recovered after the
 * program stops without saving. Each test builds a live document, starts its journal with Begin
 * and makes changes through the document or its store. It then replays the journal with
 * RecoverReport, onto the saved report file or, for a never-saved report, from the journal alone,
 * and compares the result with the live records. Other tests cover saving, a base file changed
 * since, an earlier session's journal, a failed write and orphan discovery.
 */
#include "report/DocumentJournal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/OperatorMessages.h"
#include "report/ReportDocument.h"
#include "report/ReportTestSupport.h"
#include "support/FileSizeLimit.h"

namespace kestrion {
namespace {

using test::TempFolder;

// Answers every message with Ok and declines every question, so saves run without an operator.
class QuietMessages : public IOperatorMessages {
public:
    MessageAnswer ShowMessage(std::u16string_view, std::u16string_view, MessageIcon,
                              MessageButtons) override {
        return MessageAnswer::Ok;
    }
    bool AskText(structTextQuestion&) override { return false; }
    bool AskValue(structValueQuestion&) override { return false; }
};

// The minute argument gives each reading a distinct time; measured and corrected values are equal,
// and kind is fixed at 2.
CMeasurement Reading(const std::u16string& name, double value, std::uint16_t minute) {
    CMeasurement record;
    record.name = name;
    record.time = test::MakeTime(2026, 12, 14, 9, minute, 0, 0, 1);
    record.measuredValue = test::MakeGreat(value, -5);
    record.correctedValue = test::MakeGreat(value, -5);
    record.kind = 2;
    return record;
}

std::int64_t Add(CKestrionDoc& doc, const std::u16string& name, double value,
                 std::uint16_t minute) {
    CMeasurement record = Reading(name, value, minute);
    return doc.AddMeasurement(record);
}

// The store as a recovered report holds it: indexes built from the records.
CMeasurementStore Rebuilt(const CMeasurementStore& store) {
    // Working on a copy leaves the live document's own store untouched for the rest of the test.
    CMeasurementStore copy(store);
    copy.RebuildIndexes();
    return copy;
}

// Every kind of change a run and the operator make to records, in one call each.
const std::vector<std::pair<const char*, std::function<void(CKestrionDoc&)>>>& Changes() {
    // Built once on first use; tests index it by position, so the list order is the order in which
    // the every-change case applies the changes.
    static const std::vector<std::pair<const char*, std::function<void(CKestrionDoc&)>>> kChanges =
        {
            {"insert", [](CKestrionDoc& d) { Add(d, u"Temp~9", 7.25, 30); }},
            {"name at the end of a cycle",
             [](CKestrionDoc& d) {
                 CMeasurement r;
                 // Renames the last record through UpdateField with kFieldName only, rather than
                 // replacing the whole record.
                 d.store.GetRecord(d.store.Records().back().first, r);
                 r.name = u"Core 12";
                 d.store.UpdateField(kFieldName, r, r.recordId);
             }},
            {"replace",
             [](CKestrionDoc& d) {
                 CMeasurement r;
                 d.store.GetRecord(d.store.Records().front().first, r);
                 r.correctedValue = test::MakeGreat(0.5, -5);
                 d.ReplaceMeasurement(r, r.recordId);
             }},
            {"remove", [](CKestrionDoc& d) { d.store.Remove(d.store.Records().front().first); }},
            {"remove selected",
             [](CKestrionDoc& d) {
                 for (const auto& [id, record] : d.store.Records()) {
                     // Selects the records with even ids, then removes them in one call.
                     if (id % 2 == 0)
                         d.store.SetSelected(id, true);
                 }
                 d.store.RemoveSelected();
             }},
            {"restore",
             [](CKestrionDoc& d) {
                 CMeasurement back = Reading(u"Came back", 3.0, 44);
                 // The record already carries id 900 when it is handed to Restore.
                 back.recordId = 900;
                 d.store.Restore(back);
             }},
            {"clear", [](CKestrionDoc& d) { d.store.Clear(); }},
        };
    return kChanges;
}

void FillSaved(CKestrionDoc& doc, const std::u16string& path) {
    // Six samples named A to F, with values 1 to 6, are added and then saved, so the report has a
    // file the journal can be replayed onto.
    for (std::uint16_t k = 0; k < 6; ++k)
        Add(doc, u"Sample " + std::u16string(1, u'A' + k), 1.0 + k, k);
    QuietMessages messages;
    ASSERT_TRUE(doc.OnSaveDocument(path, messages));
}

// After each kind of change (and after all of them, in order), recovery from the journal
// gives the records the live report holds, on either base.
TEST(DocumentJournal, RecoveryGivesTheLiveRecordsAfterEveryKindOfChange) {
    for (const bool saved : {true, false}) {
        // last runs one past the end: indexes 0 to size - 1 try one change each, and last == size
        // applies them all in list order.
        for (std::size_t last = 0; last <= Changes().size(); ++last) {
            const bool all = last == Changes().size();
            SCOPED_TRACE(std::string(saved ? "saved report, " : "never saved, ") +
                         (all ? "every change" : Changes()[last].first));
            TempFolder folder;
            const std::u16string path = folder.File("core.ksr");
            CKestrionDoc live;
            if (saved) {
                FillSaved(live, path);
            } else {
                for (std::uint16_t k = 0; k < 4; ++k)
                    Add(live, u"Temp~" + std::u16string(1, u'1' + k), 2.0 + k, k);
            }
            const std::filesystem::path journal = folder.Path() / "run.journal";
            std::string error;
            // Here the journal is placed by explicit path; other tests let Begin choose it.
            ASSERT_TRUE(live.Journal().Begin(error, journal)) << error;
            const std::size_t first = all ? 0 : last;
            const std::size_t end = all ? Changes().size() : last + 1;
            for (std::size_t k = first; k < end; ++k) Changes()[k].second(live);
            // One more insert follows the changes, so even after clear the journal has a record to
            // replay.
            Add(live, u"Temp~last", 9.5, 50);
            ASSERT_FALSE(live.Journal().Failed()) << live.Journal().Error();

            CKestrionDoc recovered;
            structRecovery recovery;
            // A never-saved report has no base file, so an empty path is passed and recovery must
            // rebuild from the journal's snapshot.
            ASSERT_TRUE(RecoverReport(journal, saved ? path : u"", recovered, recovery, error))
                << error;
            EXPECT_EQ(recovery.fromSnapshot, !saved);
            // Every recorded entry must be applied and the tail must be whole, since every write
            // succeeded.
            EXPECT_EQ(recovery.applied, recovery.recorded);
            EXPECT_FALSE(recovery.tornTail);
            EXPECT_TRUE(recovered.IsModified());
            EXPECT_EQ(recovered.GetPathName(), saved ? path : u"");
            test::ExpectSameStore(Rebuilt(live.store), recovered.store);
        }
    }
}

// A save puts everything in the file: the journal goes. A run that goes on after the save is
// journalled again on the saved file; a report saved and closed leaves no journal.
TEST(DocumentJournal, ASaveEndsTheJournalAndTheNextChangeStartsOneOnTheSavedFile) {
    TempFolder folder;
    const std::u16string path = folder.File("core.ksr");
    CKestrionDoc live;
    FillSaved(live, path);
    std::string error;
    // Without a path, Begin puts the journal beside the saved file, as core.ksr.journal.
    ASSERT_TRUE(live.Journal().Begin(error)) << error;
    const std::filesystem::path journal = folder.Path() / "core.ksr.journal";
    EXPECT_EQ(live.Journal().Path(), journal);
    Add(live, u"Temp~1", 4.5, 20);
    EXPECT_TRUE(std::filesystem::exists(journal));

    QuietMessages messages;
    ASSERT_TRUE(live.OnSaveDocument(path, messages));
    // The save deletes the journal file, but the journal stays active, so the next change creates
    // it again.
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_TRUE(live.Journal().IsActive());

    Add(live, u"Temp~2", 5.5, 21);
    ASSERT_TRUE(std::filesystem::exists(journal));
    CKestrionDoc recovered;
    structRecovery recovery;
    ASSERT_TRUE(RecoverReport(journal, path, recovered, recovery, error)) << error;
    EXPECT_FALSE(recovery.fromSnapshot);
    // Only Temp~2 follows the save, so the replay applies one entry onto the saved file.
    EXPECT_EQ(recovery.applied, 1u);
    test::ExpectSameStore(Rebuilt(live.store), recovered.store);

    ASSERT_TRUE(live.OnSaveDocument(path, messages));
    // This save removes the journal that Temp~2 recreated, leaving only core.ksr.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"core.ksr"});
}

// Saved under a new name, the report's journal follows it.
TEST(DocumentJournal, SaveAsMovesTheJournalToTheNewName) {
    TempFolder folder;
    CKestrionDoc live;
    FillSaved(live, folder.File("first.ksr"));
    std::string error;
    ASSERT_TRUE(live.Journal().Begin(error)) << error;
    Add(live, u"Temp~1", 4.5, 20);
    QuietMessages messages;
    ASSERT_TRUE(live.OnSaveDocument(folder.File("second.ksr"), messages));
    Add(live, u"Temp~2", 5.5, 21);
    // No first.ksr.journal remains: the journal left the old name at the save, and the next change
    // created it under the new one.
    EXPECT_EQ(folder.Names(),
              (std::vector<std::string>{"first.ksr", "second.ksr", "second.ksr.journal"}));
}

// The report file the journal began on was changed by someone else: replaying onto it would
// mix two histories, so nothing is recovered, and the reason says so.
TEST(DocumentJournal, AReportChangedAfterTheJournalBeganIsNotRecoveredOnto) {
    TempFolder folder;
    const std::u16string path = folder.File("core.ksr");
    CKestrionDoc live;
    FillSaved(live, path);
    std::string error;
    ASSERT_TRUE(live.Journal().Begin(error)) << error;
    Add(live, u"Temp~1", 4.5, 20);

    CKestrionDoc other;
    // A second document opens the same saved file, adds a record and saves, which changes the base
    // the live journal was begun on.
    ASSERT_EQ(other.OnOpenDocument(path), OpenResult::Opened);
    Add(other, u"Someone else's", 1.5, 40);
    QuietMessages messages;
    ASSERT_TRUE(other.OnSaveDocument(path, messages));

    CKestrionDoc recovered;
    structRecovery recovery;
    EXPECT_FALSE(RecoverReport(live.Journal().Path(), path, recovered, recovery, error));
    EXPECT_NE(error.find("was changed after the run journal began"), std::string::npos) << error;
}

// A journal left by an earlier session is the only copy of its records: a new journal never
// replaces it.
TEST(DocumentJournal, AJournalOfAnEarlierSessionIsNeverReplaced) {
    TempFolder folder;
    const std::u16string path = folder.File("core.ksr");
    const std::filesystem::path journal = folder.Path() / "core.ksr.journal";
    {
        CKestrionDoc crashed;
        FillSaved(crashed, path);
        std::string error;
        ASSERT_TRUE(crashed.Journal().Begin(error)) << error;
        Add(crashed, u"Temp~1", 4.5, 20);
        // The session ends without a save or a discard, as a crash would end it.
    }
    // The leftover bytes are kept so they can be compared after the refused Begin and after
    // Discard.
    const std::vector<std::uint8_t> left = test::ReadBytes(journal);
    CKestrionDoc next;
    ASSERT_EQ(next.OnOpenDocument(path), OpenResult::Opened);
    std::string error;
    EXPECT_FALSE(next.Journal().Begin(error));
    EXPECT_NE(error.find("of an earlier session is still there"), std::string::npos) << error;
    EXPECT_EQ(test::ReadBytes(journal), left);
    // Discard after a failed Begin leaves the earlier session's file as it was.
    next.Journal().Discard();
    EXPECT_EQ(test::ReadBytes(journal), left);
}

// A full disk mid-run: the change that could not be written is reported, nothing after it is
// written, and everything before it is recovered.
TEST(DocumentJournal, AWriteThatFailsIsReportedAndWhatWasWrittenIsRecovered) {
    TempFolder folder;
    const std::u16string path = folder.File("core.ksr");
    CKestrionDoc live;
    FillSaved(live, path);
    std::string error;
    ASSERT_TRUE(live.Journal().Begin(error)) << error;
    Add(live, u"Temp~1", 4.5, 20);
    // The expected document is the saved file plus Temp~1 alone, the one change written before the
    // failure.
    CKestrionDoc expected;
    ASSERT_EQ(expected.OnOpenDocument(path), OpenResult::Opened);
    Add(expected, u"Temp~1", 4.5, 20);
    {
        // The limit is set ten bytes past the journal's current size, so the next entry cannot be
        // written in full; the limit lasts only for this block.
        const auto size = std::filesystem::file_size(live.Journal().Path());
        test::CFileSizeLimit full(size + 10);
        // If the limit did not take effect, the write would succeed and the test would prove
        // nothing.
        ASSERT_TRUE(full.Armed());
        Add(live, u"Temp~2", 5.5, 21);
    }
    EXPECT_TRUE(live.Journal().Failed());
    EXPECT_NE(live.Journal().Error().find("Cannot write the run journal"), std::string::npos)
        << live.Journal().Error();
    EXPECT_NE(JournalFailureText(live.Journal().Error()).find(u"save the report now"),
              std::u16string::npos);
    // Added after the failure, Temp~3 is not expected among the recovered records.
    Add(live, u"Temp~3", 6.5, 22);

    CKestrionDoc recovered;
    structRecovery recovery;
    ASSERT_TRUE(RecoverReport(live.Journal().Path(), path, recovered, recovery, error)) << error;
    // The part of Temp~2 that fit in the file is reported as a torn tail, and it is not among the
    // recovered records.
    EXPECT_TRUE(recovery.tornTail);
    test::ExpectSameStore(Rebuilt(expected.store), recovered.store);
}

// Unsaved reports journal into the data folder under the program's process number; only
// those of programs that no longer run are orphans to offer.
TEST(DocumentJournal, OrphansAreTheUnsavedJournalsOfProgramsThatNoLongerRun) {
    TempFolder folder;
    // XDG_DATA_HOME is pointed at the temporary folder, so unsaved journals land in its Kestrion
    // subfolder; the old value is kept to put back at the end.
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);

    CKestrionDoc mine;
    std::string error;
    ASSERT_TRUE(mine.Journal().Begin(error)) << error;
    EXPECT_EQ(mine.Journal().Path().parent_path(), folder.Path() / "Kestrion");
    // The child exits at once and is reaped, so its process number names a program that no longer
    // runs.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::filesystem::path dead =
        folder.Path() / "Kestrion" / ("unsaved-" + std::to_string(child) + "-1.ksr.journal");
    std::filesystem::copy_file(mine.Journal().Path(), dead);
    // These names lack a numeric process number or the journal ending, and they must not be
    // offered.
    for (const char* stray : {"unsaved-x-1.ksr.journal", "notes.txt", "unsaved-.ksr.journal"})
        test::WriteBytes(folder.Path() / "Kestrion" / stray, {1, 2, 3});

    // The running test's own journal is not listed, because its process is still alive.
    EXPECT_EQ(OrphanJournals(), std::vector<std::filesystem::path>{dead});

    mine.Journal().Discard();
    if (before != nullptr)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace kestrion
