// Repeat groups: opening a group, the resolve prompt, merging into the mean, removing the
// smallest or largest reading, cleaning groups after removals, and the kept records.
#include <gtest/gtest.h>

#include "ProcessingFixture.h"

namespace kestrion::testing {
namespace {

// The exact wording that the resolve prompt test expects the sequencer to show, including its
// CR-LF line breaks and spacing, so any change to the prompt text must be made here as well.
constexpr char16_t kResolveText[] =
    u"Please resolve repeated measurements, before you continue.\r\n 1) Select and remove "
    u"unwanted measurements (if any)\r\n 2) If multiple groups of repeated measurements are to "
    u"be averaged, then select at least one record from each group, before you right-click and "
    u"select: 'Merge Repeated Measures For All Selected Groups' from the pop-up menu.";

// Builds on ProcessingFixture's document, sequencer, view and operator; the helpers put records
// straight into the store and register them with seq.AddToGroup, so a test starts from an arranged
// group without driving a measurement cycle.
class RepeatTest : public ProcessingFixture {
protected:
    // A stored group "base*01".."base*NN" with the given measured values; returns the ids.
    std::vector<std::int64_t> StoreGroup(const std::u16string& base,
                                         const std::vector<double>& values, bool pending = false) {
        std::vector<std::int64_t> ids;
        // The first record is inserted with groupId -1; its new recordId then becomes the group
        // key and it is rewritten with groupId equal to itself, so every group is keyed by its
        // first member's id and later members are inserted already carrying that key.
        std::int64_t key = -1;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The suffix is "*0" plus one character counted up from '1', e.g. i = 2 gives
            // "Rock*03"; the names keep this two-digit form only for up to nine values.
            const std::u16string name =
                base + u"*0" + std::u16string(1, static_cast<char16_t>(u'1' + i));
            CMeasurement record = Reading(MEAS_SUSCEPTIBILITY, values[i], At(10, 0, 0), name);
            record.groupId = key;
            doc.store.Insert(record);
            if (key == -1) {
                key = record.recordId;
                record.groupId = key;
                doc.store.Replace(record, key);
            }
            // The pending copy is taken after the groupId is set, so tests can check that group
            // changes also reach the run's pending records.
            if (pending)
                ArrangeState(seq).pendingGroup.push_back(record);
            // For the first member this call opens the group with a single id, as
            // GroupsCollectTheirRecordIdsInOrder shows.
            seq.AddToGroup(key, record.recordId);
            ids.push_back(record.recordId);
        }
        return ids;
    }
    std::int64_t StoreLoose(double value, const std::u16string& name) {
        CMeasurement record = Reading(MEAS_SUSCEPTIBILITY, value, At(10, 0, 0), name);
        doc.store.Insert(record);
        return record.recordId;
    }
};

// AddToGroup returns the group's size after the add, and FindGroupOf returns the key of the group
// that holds an id, or nullopt when no group holds it; group 9 shows a key that is also its own
// first member.
TEST_F(RepeatTest, GroupsCollectTheirRecordIdsInOrder) {
    EXPECT_EQ(seq.AddToGroup(3, 3), 1u);
    EXPECT_EQ(seq.AddToGroup(3, 7), 2u);
    EXPECT_EQ(seq.AddToGroup(9, 9), 1u);
    EXPECT_EQ(seq.RunState().repeatGroups.at(3), (std::vector<std::int64_t>{3, 7}));
    EXPECT_EQ(seq.FindGroupOf(7), 3);
    EXPECT_EQ(seq.FindGroupOf(9), 9);
    EXPECT_EQ(seq.FindGroupOf(8), std::nullopt);
}

// The last record's id becomes the group key, and "*01" is appended to its name unless the name
// already contains '*'; the last measurement, the next template, the pending copy and the stored
// record must all carry the new key and name.
TEST_F(RepeatTest, TheRepeatedSampleOpensItsGroup) {
    struct Case {
        std::u16string name;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"Temp~0001~Rock", u"Temp~0001~Rock*01"},
        // A name that already holds a "*" keeps it.
        {u"Temp~0001~Ro*ck", u"Temp~0001~Ro*ck"},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so the map and the pending list are emptied before each
        // one; otherwise pendingGroup[0] would still be the previous case's record.
        ArrangeState(seq).repeatGroups.clear();
        ArrangeState(seq).pendingGroup.clear();
        const CMeasurement& pending = PendSample(2e-4, At(10, 0, 0), c.name);
        const std::int64_t id = pending.recordId;
        ArrangeState(seq).lastMeasurement = pending;
        ArrangeState(seq).nextTemplate = pending;

        seq.OpenRepeatGroupForLast();

        EXPECT_EQ(seq.RunState().repeatGroups.at(id), std::vector<std::int64_t>{id});
        for (const CMeasurement* record :
             {&seq.RunState().lastMeasurement, &seq.RunState().nextTemplate,
              &seq.RunState().pendingGroup[0]}) {
            EXPECT_EQ(record->groupId, id);
            EXPECT_EQ(record->name, c.expected);
        }
        const CMeasurement stored = Stored(id);
        EXPECT_EQ(stored.groupId, id);
        EXPECT_EQ(stored.name, c.expected);
        // Opening it again changes nothing.
        seq.OpenRepeatGroupForLast();
        EXPECT_EQ(seq.RunState().repeatGroups.at(id).size(), 1u);
    }
}

// A blank, and a reading that was never inserted into the store, both leave the group map empty.
TEST_F(RepeatTest, ABlankOrUnstoredLastRecordOpensNoGroup) {
    ArrangeState(seq).lastMeasurement = Reading(CMD_BLANK, 0.0, At(10, 0, 0));
    seq.OpenRepeatGroupForLast();
    ArrangeState(seq).lastMeasurement =
        Reading(MEAS_SUSCEPTIBILITY, 1e-4, At(10, 0, 0), u"Dropped");
    seq.OpenRepeatGroupForLast();
    EXPECT_TRUE(seq.RunState().repeatGroups.empty());
}

// The merge is pointed at the second member, yet the mean (1e-4 + 2e-4 + 6e-4) / 3 = 3e-4 goes
// into the first record; the other two records are deleted, and the survivor keeps its "*01" name
// but becomes ungrouped.
TEST_F(RepeatTest, MergingAveragesTheGroupIntoItsFirstRecord) {
    const auto ids = StoreGroup(u"Rock", {1e-4, 2e-4, 6e-4});
    // The flag is cleared so that the IsModified check below proves the merge itself set it.
    doc.SetModifiedFlag(false);

    seq.MergePointedGroup(ids[1]);

    ASSERT_EQ(doc.store.Count(), 1);
    const CMeasurement merged = Stored(ids[0]);
    EXPECT_EQ(merged.name, u"Rock*01");
    EXPECT_NEAR(merged.measuredValue.ToDouble(), 3e-4, 1e-18);
    EXPECT_NEAR(merged.correctedValue.ToDouble(), 3e-4, 1e-18);
    EXPECT_EQ(merged.groupId, -1);
    EXPECT_TRUE(seq.RunState().repeatGroups.empty());
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(view.refreshed);
}

// The blanks at 9:00 and 13:00 surround the pending group, so pendingGroup[1] is the group's first
// sample; after the merge, ProcessGroupDrift must still leave the mean in the store, with the
// stored name read as "Rock*01".
TEST_F(RepeatTest, AMergeDuringTheCycleSurvivesTheEndOfTheCycle) {
    PendBlank(0.0, At(9, 0, 0));
    const auto ids = StoreGroup(u"Temp~0001~Rock", {1e-4, 2e-4, 6e-4}, true);
    PendBlank(0.0, At(13, 0, 0));

    seq.MergePointedGroup(ids[0]);
    const CMeasurement& copy = seq.RunState().pendingGroup[1];
    EXPECT_NEAR(copy.measuredValue.ToDouble(), 3e-4, 1e-18);
    EXPECT_EQ(copy.groupId, -1);

    seq.ProcessGroupDrift();

    ASSERT_EQ(doc.store.Count(), 1);
    const CMeasurement stored = Stored(ids[0]);
    EXPECT_NEAR(stored.measuredValue.ToDouble(), 3e-4, 1e-18);
    EXPECT_EQ(stored.groupId, -1);
    EXPECT_EQ(stored.name, u"Rock*01");
}

// A group with a single member is not merged: the record keeps its groupId and the group stays in
// the map.
TEST_F(RepeatTest, AMergeOfAGroupOfOneChangesNothing) {
    const auto ids = StoreGroup(u"Rock", {1e-4});
    seq.MergePointedGroup(ids[0]);
    EXPECT_EQ(Stored(ids[0]).groupId, ids[0]);
    EXPECT_EQ(seq.RunState().repeatGroups.size(), 1u);
}

// The resume notice must appear only when the run stopped at a real step (stepKind not -1) and at
// least one cycle is left; the merge itself happens in every case, leaving one record.
TEST_F(RepeatTest, ResumingIsOfferedOnlyWhileAStoppedRunHasCyclesToDo) {
    struct Case {
        const char* label;
        std::int64_t stepKind;
        std::int64_t cyclesLeft;
        bool shown;
    };
    const Case cases[] = {
        {"stopped at the resolve prompt", CMD_SAMPLE, 1, true},
        {"finished run, position reset", -1, 3, false},
        {"no cycle left", CMD_BLANK, 0, false},
    };
    for (const Case& c : cases) {
        op.shown.clear();
        ArrangeState(seq).repeatGroups.clear();
        doc.store.Clear();
        const auto ids = StoreGroup(u"Rock", {1e-4, 2e-4});
        ArrangeState(seq).position.stepKind = c.stepKind;
        ArrangeState(seq).position.cyclesLeft = c.cyclesLeft;
        if (c.shown)
            op.messageAnswers.push_back(MessageAnswer::Cancel);  // the answer is not used
        seq.MergePointedGroup(ids[0]);
        const auto notices = Messages(u"RESUME MEASUREMENT");
        ASSERT_EQ(notices.size(), c.shown ? 1u : 0u) << c.label;
        if (c.shown) {
            EXPECT_EQ(notices[0].text,
                      u"To resume with the program of measurements, click 'Start Measurement'.");
            EXPECT_EQ(notices[0].buttons, MessageButtons::OkCancel);
        }
        EXPECT_EQ(doc.store.Count(), 1) << c.label;
    }
}

// Rock averages to (1e-4 + 3e-4) / 2 = 2e-4 and soil to (4 + 8 + 6) / 3 = 6e-4 (in units of 1e-4);
// clay, with its first record deleted, averages (7 + 9) / 2 = 8e-4 into clay[1], its first
// surviving member, and clay[2] is deleted; the loose record is left unchanged.
TEST_F(RepeatTest, MergingAllGroupsAveragesEachOne) {
    const auto rock = StoreGroup(u"Rock", {1e-4, 3e-4});
    const auto soil = StoreGroup(u"Soil", {4e-4, 8e-4, 6e-4});
    const auto clay = StoreGroup(u"Clay", {5e-4, 7e-4, 9e-4});
    const std::int64_t loose = StoreLoose(9e-4, u"Loose");
    // The first record of the clay group was deleted; its other readings still merge.
    ASSERT_EQ(doc.store.Remove(clay[0]), kStoreOk);

    seq.MergeAllGroups();

    EXPECT_TRUE(seq.RunState().repeatGroups.empty());
    ASSERT_EQ(doc.store.Count(), 4);
    EXPECT_NEAR(Stored(rock[0]).measuredValue.ToDouble(), 2e-4, 1e-18);
    EXPECT_NEAR(Stored(soil[0]).measuredValue.ToDouble(), 6e-4, 1e-18);
    EXPECT_NEAR(Stored(clay[1]).measuredValue.ToDouble(), 8e-4, 1e-18);
    EXPECT_FALSE(doc.store.Contains(clay[2]));
    EXPECT_EQ(Stored(clay[1]).groupId, -1);
    EXPECT_NEAR(Stored(loose).measuredValue.ToDouble(), 9e-4, 1e-18);
    for (const auto& [id, record] : doc.store.Records()) EXPECT_EQ(record.groupId, -1) << id;
}

// Each case passes ids[0] as the pointer, even when that record has been deleted, so the group is
// found through its key. The ties case shows that the earliest of equal readings is the one
// removed. The negative cases would fail if the search started from a zero value instead of the
// first surviving reading: in the last case, -2e-4 must win over -3e-4.
TEST_F(RepeatTest, RemovingAnExtremeTakesTheSmallestOrLargestReading) {
    struct Case {
        const char* label;
        std::vector<double> values;
        bool largest;
        std::size_t removed;  // position in the group
        bool firstDeleted;
    };
    const Case cases[] = {
        {"largest of two", {2e-4, 5e-4}, true, 1, false},
        {"smallest of two", {2e-4, 5e-4}, false, 0, false},
        {"largest in the middle", {2e-4, 9e-4, 5e-4}, true, 1, false},
        {"smallest last", {2e-4, 9e-4, 1e-4}, false, 2, false},
        {"ties keep the earlier", {5e-4, 5e-4, 5e-4}, true, 0, false},
        {"negative readings", {-2e-4, -5e-4, -1e-4}, true, 2, false},
        // With the first record gone the extremes start at the next one, not at zero.
        {"smallest without the first", {1e-4, 3e-4, 2e-4}, false, 2, true},
        {"largest without the first, all negative", {1e-4, -3e-4, -2e-4}, true, 2, true},
    };
    for (const Case& c : cases) {
        doc.store.Clear();
        ArrangeState(seq).repeatGroups.clear();
        const auto ids = StoreGroup(u"Rock", c.values);
        if (c.firstDeleted) {
            ASSERT_EQ(doc.store.Remove(ids[0]), kStoreOk);
        }
        doc.SetModifiedFlag(false);

        seq.RemoveExtreme(ids[0], c.largest);

        for (std::size_t i = 0; i < ids.size(); ++i) {
            // A record must be gone when it is the chosen extreme, or when it is the first record
            // that the case deleted beforehand.
            const bool gone = i == c.removed || (c.firstDeleted && i == 0);
            EXPECT_EQ(doc.store.Contains(ids[i]), !gone) << c.label << " #" << i;
        }
        EXPECT_TRUE(doc.IsModified()) << c.label;
    }
}

// Removing 5e-4 from a pair leaves one member, so the group is dissolved: the stored and pending
// copies lose their key, the "*01" name stays, and the map is emptied.
TEST_F(RepeatTest, RemovingTheLargestOfTwoDissolvesTheGroup) {
    const auto ids = StoreGroup(u"Rock", {2e-4, 5e-4}, true);
    seq.RemovePointedExtreme(ids[0], true);

    ASSERT_EQ(doc.store.Count(), 1);
    const CMeasurement kept = Stored(ids[0]);
    EXPECT_EQ(kept.groupId, -1);
    EXPECT_EQ(kept.name, u"Rock*01");
    EXPECT_EQ(seq.RunState().pendingGroup[0].groupId, -1);
    EXPECT_TRUE(seq.RunState().repeatGroups.empty());
    EXPECT_TRUE(view.refreshed);
}

// Removing the smallest reading takes 2e-4 (rock[0]) and 1e-4 (soil[1]). Rock keeps its two other
// members under the old key rock[0], even though that record is gone. Soil, left with one member,
// is dropped from the map and its survivor becomes ungrouped.
TEST_F(RepeatTest, RemovingFromEveryGroup) {
    const auto rock = StoreGroup(u"Rock", {2e-4, 5e-4, 3e-4});
    const auto soil = StoreGroup(u"Soil", {4e-4, 1e-4});
    seq.RemoveAllExtremes(false);

    EXPECT_FALSE(doc.store.Contains(rock[0]));
    EXPECT_FALSE(doc.store.Contains(soil[1]));
    EXPECT_EQ(seq.RunState().repeatGroups.at(rock[0]),
              (std::vector<std::int64_t>{rock[1], rock[2]}));
    EXPECT_EQ(seq.RunState().repeatGroups.count(soil[0]), 0u);
    EXPECT_EQ(Stored(soil[0]).groupId, -1);
}

// After the removals, Big has two members left and stays; Pair has one and Gone has none, so both
// groups are dropped. Pair's survivor becomes ungrouped in the store and in its pending copy but
// keeps its name. Big keeps its key, which is the id of a member that still exists.
TEST_F(RepeatTest, CleaningDropsGoneRecordsAndGroupsOfOneOrNone) {
    const auto big = StoreGroup(u"Big", {1e-4, 2e-4, 3e-4});
    const auto pair = StoreGroup(u"Pair", {1e-4, 2e-4}, true);
    const auto gone = StoreGroup(u"Gone", {1e-4, 2e-4});
    doc.store.Remove(big[1]);
    doc.store.Remove(pair[0]);
    doc.store.Remove(gone[0]);
    doc.store.Remove(gone[1]);

    seq.CleanGroups();

    EXPECT_EQ(seq.RunState().repeatGroups.size(), 1u);
    EXPECT_EQ(seq.RunState().repeatGroups.at(big[0]), (std::vector<std::int64_t>{big[0], big[2]}));
    EXPECT_EQ(Stored(pair[1]).groupId, -1);
    EXPECT_EQ(Stored(pair[1]).name, u"Pair*02");
    // Only Pair was stored as pending, so pendingGroup[1] is the pending copy of pair[1].
    EXPECT_EQ(seq.RunState().pendingGroup[1].groupId, -1);
    EXPECT_EQ(Stored(big[2]).groupId, big[0]);
}

// A grouped record yields the mean of its group's stored members, here (1 + 2 + 6) / 3 = 3e-4,
// while a loose record yields its own value. After ids[2] is removed, the mean becomes (1 + 2) / 2
// = 1.5e-4. Once the map is cleared, the record's own 1e-4 is returned even though its stored
// groupId is still set, so membership is read from the map.
TEST_F(RepeatTest, TheGroupValueIsTheMeanOfTheStoredReadings) {
    const auto ids = StoreGroup(u"Rock", {1e-4, 2e-4, 6e-4});
    const std::int64_t loose = StoreLoose(9e-4, u"Loose");
    EXPECT_NEAR(seq.GroupValue(Stored(ids[2])).ToDouble(), 3e-4, 1e-18);
    EXPECT_NEAR(seq.GroupValue(Stored(loose)).ToDouble(), 9e-4, 1e-18);
    doc.store.Remove(ids[2]);
    EXPECT_NEAR(seq.GroupValue(Stored(ids[0])).ToDouble(), 1.5e-4, 1e-18);
    ArrangeState(seq).repeatGroups.clear();
    EXPECT_NEAR(seq.GroupValue(Stored(ids[0])).ToDouble(), 1e-4, 1e-18);
}

// Selecting the only record of the group of one adds nothing to the count, so only groups with
// more than one member are counted.
TEST_F(RepeatTest, SelectedGroupsAreThoseWithASelectedRecord) {
    const auto rock = StoreGroup(u"Rock", {1e-4, 2e-4});
    const auto soil = StoreGroup(u"Soil", {1e-4, 2e-4});
    const auto single = StoreGroup(u"One", {1e-4});
    EXPECT_EQ(seq.CountSelectedGroups(), 0);
    doc.store.SetSelected(rock[1], true);
    doc.store.SetSelected(single[0], true);
    EXPECT_EQ(seq.CountSelectedGroups(), 1);
    doc.store.SetSelected(soil[0], true);
    EXPECT_EQ(seq.CountSelectedGroups(), 2);
}

// The tick box must be enabled only when the prompt is not at the end of the program. At the end
// of the program the setting becomes 0 even when the box is ticked.
TEST_F(RepeatTest, TheResolvePromptSetsTheReportsChoice) {
    struct Case {
        bool endOfProgram;
        bool ticked;
        bool boxEnabled;
        std::int32_t resolveAtEnd;
    };
    const Case cases[] = {
        {false, true, true, 1},
        {false, false, true, 0},
        {true, true, false, 0},
    };
    for (const Case& c : cases) {
        op.shown.clear();
        // The setting starts at the opposite of the expected value, so the check below proves the
        // prompt wrote it.
        doc.resolveRepeatsAtEnd = 1 - c.resolveAtEnd;
        op.resolveAnswers.push_back(c.ticked);
        seq.ResolveRepeats(c.endOfProgram);
        const auto shown = op.ShownOf("resolve");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, kResolveText);
        EXPECT_EQ(shown[0].boxEnabled, c.boxEnabled);
        EXPECT_EQ(doc.resolveRepeatsAtEnd, c.resolveAtEnd);
    }
}

// RefreshKeptRecords re-reads the kept last measurement and next template from the store. A kept
// record that is gone is emptied (recordId -1 and kind -1), while one that still exists keeps its
// data.
TEST_F(RepeatTest, KeptRecordsThatWereRemovedAreReplaced) {
    const std::int64_t a = StoreLoose(1e-4, u"A");
    const std::int64_t b = StoreLoose(2e-4, u"B");
    StoreLoose(3e-4, u"C");
    ArrangeState(seq).lastMeasurement = Stored(b);
    ArrangeState(seq).nextTemplate = Stored(a);
    doc.store.Remove(b);

    seq.RefreshKeptRecords();

    // Two records are left; the one stored under id 2 is gone, so the last becomes empty.
    EXPECT_EQ(seq.RunState().lastMeasurement.recordId, -1);
    EXPECT_EQ(seq.RunState().lastMeasurement.kind, -1);
    EXPECT_EQ(seq.RunState().nextTemplate.name, u"A");

    doc.store.Remove(a);
    ArrangeState(seq).nextTemplate = CMeasurement();
    ArrangeState(seq).lastMeasurement = Stored(3);
    doc.store.Remove(3);
    CMeasurement d = Reading(MEAS_SUSCEPTIBILITY, 4e-4, At(10, 0, 0), u"D");
    doc.store.Insert(d);  // the one record left, under identifier 1
    // Here the kept last measurement's record has been removed and D is the only record in the
    // store; the refresh must leave the last measurement named "D".
    seq.RefreshKeptRecords();
    EXPECT_EQ(seq.RunState().lastMeasurement.name, u"D");
}

// A blank is not a stored record, yet the refresh must leave it as it is.
TEST_F(RepeatTest, AKeptBlankIsLeftAlone) {
    StoreLoose(1e-4, u"A");
    ArrangeState(seq).lastMeasurement = Reading(CMD_BLANK, 5e-6, At(10, 0, 0));
    seq.RefreshKeptRecords();
    EXPECT_EQ(seq.RunState().lastMeasurement.kind, CMD_BLANK);
}

// Rebuilding must skip the loose record (groupId -1) and the record with groupId 0, and collect
// Rock's three ids under rock[0] in store order.
TEST_F(RepeatTest, GroupsAreRebuiltFromTheStore) {
    const auto rock = StoreGroup(u"Rock", {1e-4, 2e-4, 3e-4});
    StoreLoose(1e-4, u"A");
    CMeasurement zero = Reading(MEAS_SUSCEPTIBILITY, 1e-4, At(10, 0, 0), u"Z");
    zero.groupId = 0;
    doc.store.Insert(zero);
    ArrangeState(seq).repeatGroups.clear();

    seq.RebuildRepeatGroups();

    ASSERT_EQ(seq.RunState().repeatGroups.size(), 1u);
    EXPECT_EQ(seq.RunState().repeatGroups.at(rock[0]), rock);
}

}  // namespace
}  // namespace kestrion::testing
