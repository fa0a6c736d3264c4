// The statistics dialog's logic: which records the two commands summarise and in which
// order, the caption, and what each of the 25 boxes shows -- on small reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/StatisticsDialogModel.h"
#include "core/Catalogues.h"
#include "core/MeasureUnit.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"
#include "report/StoreTestSupport.h"

namespace kestrion {
namespace {

using test::MakeRecord;
using test::RecordSpec;

// Narrow text gives readable failure output and comparisons with plain literals.
std::string U8(const std::u16string& text) {
    return ToUtf8(text);
}

// A report whose records are added in the order given; ids run 1..n in that order.
class StatisticsDialogTest : public ::testing::Test {
protected:
    StatisticsDialogTest() {
        // Scientific notation with two digits: short, predictable texts.
        doc.notationKind = 1;
        // Together with notationKind 1, these settings give the texts expected below, such as
        // "2.50e-3 SI".
        doc.digits = 2;
        doc.fixedExponent = 0;
    }
    // Stores the record and then marks its selection. The id that AddMeasurement returns is the
    // one the tests refer to.
    std::int64_t Add(RecordSpec spec, bool selected = false) {
        CMeasurement record = MakeRecord(spec);
        const std::int64_t id = doc.AddMeasurement(record);
        doc.store.SetSelected(id, selected);
        return id;
    }
    // Like Add, but sets the record's time and leaves the selection untouched.
    std::int64_t AddAt(const structDateTime& time, double value = 1.0) {
        RecordSpec spec;
        spec.value = value;
        CMeasurement record = MakeRecord(spec);
        record.time = time;
        return doc.AddMeasurement(record);
    }
    // Changes the unit only for the pair of the report's measurement type. If no pair matches,
    // nothing changes.
    void SetDisplayUnit(std::int64_t unit) {
        for (structMeasureUnit& pair : doc.units)
            if (pair.characteristic == doc.measurementType)
                pair.unit = unit;
    }
    static std::vector<std::int64_t> IdsOf(const std::vector<const CMeasurement*>& records) {
        std::vector<std::int64_t> ids;
        for (const CMeasurement* r : records) ids.push_back(r->recordId);
        return ids;
    }

    CKestrionDoc doc;
};

TEST_F(StatisticsDialogTest, FullTakesEveryStoredRecordInStoreOrder) {
    // Values 3, 1, 2 keep ids 1, 2, 3, so the order is store order, not value order.
    for (double v : {3.0, 1.0, 2.0}) Add({.value = v});
    const std::vector<const CMeasurement*> records = FullStatisticsRecords(doc.store);
    EXPECT_EQ(IdsOf(records), (std::vector<std::int64_t>{1, 2, 3}));
    // The store's own records, not copies: nothing of a 65,534-record report is duplicated.
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i], &doc.store.Records()[i].second);
}

// The display list gives the order. An id survives only if it is still stored and selected. Here 4
// was removed, 2 is unselected and 999 was never stored, so {4,3,2,1,999} gives {3,1}.
TEST_F(StatisticsDialogTest, SelectionWalksTheDisplayListAndKeepsSelectedStoredRecordsOnly) {
    Add({.value = 1.0}, true);
    Add({.value = 2.0}, false);
    Add({.value = 3.0}, true);
    Add({.value = 4.0}, true);
    doc.store.Remove(4);  // a row whose record went away since the list was built
    const CMeasurementStore::RecordIdList displayList = {4, 3, 2, 1, 999};
    EXPECT_EQ(IdsOf(SelectedStatisticsRecords(doc.store, displayList)),
              (std::vector<std::int64_t>{3, 1}));
    EXPECT_TRUE(SelectedStatisticsRecords(doc.store, {}).empty());
}

TEST_F(StatisticsDialogTest, EmptyListsShowZeroAndNotAvailableUnderTheirTitles) {
    Add({.value = 5.0}, false);  // stored, but not selected
    doc.store.xStep = 0.5;
    // The only listed record is unselected, so the selection is empty. The full case uses a
    // separate report that has no records at all.
    const CStatisticsDialogModel selection = CStatisticsDialogModel::Selection(doc, {1}, kMeterTQ6);
    EXPECT_EQ(selection.Title(), u"Selected Measurements Statistics");
    EXPECT_EQ(selection.RecordCount(), 0u);
    CKestrionDoc empty;
    const CStatisticsDialogModel full = CStatisticsDialogModel::Full(empty, kMeterTQ6);
    EXPECT_EQ(full.Title(), u"Full Report Statistics");
    for (const CStatisticsDialogModel* model : {&selection, &full}) {
        for (const structStatisticsRow& row : model->Rows()) {
            // 1100 is the count box, which shows "0". Every other box shows "Not Available",
            // including the interval although xStep is set.
            const std::u16string expected = row.valueId == 1100 ? u"0" : u"Not Available";
            EXPECT_EQ(row.value, expected) << row.valueId;
            if (row.HasXY()) {
                EXPECT_EQ(row.valueY, u"Not Available") << row.valueYId;
            }
        }
    }
}

// There are 11 rows: 11 caption boxes, 11 value boxes and 3 Y boxes, 25 boxes in all. The ids are
// not consecutive, so each one is listed.
TEST_F(StatisticsDialogTest, RowsCarryTheirCaptionsAndEachValueInItsOwnBox) {
    // Fourteen distinct texts, so that a value shown in the wrong box cannot go unnoticed.
    structStatisticsTexts t;
    t.count = u"count";
    t.period = u"period";
    t.maximum = u"max";
    t.minimum = u"min";
    t.average = u"avg";
    t.deviation = u"dev";
    t.depthMinimum = u"dmin";
    t.depthMaximum = u"dmax";
    t.positionMinimumX = u"pminx";
    t.positionMinimumY = u"pminy";
    t.positionMaximumX = u"pmaxx";
    t.positionMaximumY = u"pmaxy";
    t.intervalX = u"ix";
    t.intervalY = u"iy";
    struct Expected {
        StatisticsGroup group;
        int captionId;
        std::u16string caption;
        int valueId;
        std::u16string value;
        int valueYId;
        std::u16string valueY;
    };
    using G = StatisticsGroup;
    const std::vector<Expected> expected = {
        {G::Top, 1099, u" Number of Measurements:", 1100, u"count", 0, u""},
        {G::Top, 1101, u" Overall Testing Period:", 1102, u"period", 0, u""},
        {G::Values, 1091, u" Maximum Value Measured:", 1092, u"max", 0, u""},
        {G::Values, 1097, u" Minimum Value Measured:", 1188, u"min", 0, u""},
        {G::Values, 1103, u" Average of all Values:", 1104, u"avg", 0, u""},
        {G::Values, 1105, u" Values Total Deviation:", 1106, u"dev", 0, u""},
        {G::Depth, 1117, u" Minimum Measured:", 1121, u"dmin", 0, u""},
        {G::Depth, 1118, u" Maximum Measured:", 1122, u"dmax", 0, u""},
        {G::Position, 1095, u" Minimum Measured:", 1120, u"pminx", 1110, u"pminy"},
        {G::Position, 1111, u" Maximum Measured:", 1112, u"pmaxx", 1113, u"pmaxy"},
        {G::Position, 1114, u" Minimum Interval:", 1115, u"ix", 1116, u"iy"},
    };
    const std::vector<structStatisticsRow> rows = StatisticsRows(t);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].group, expected[i].group);
        EXPECT_EQ(rows[i].captionId, expected[i].captionId);
        EXPECT_EQ(std::u16string(rows[i].caption), expected[i].caption);
        EXPECT_EQ(rows[i].valueId, expected[i].valueId);
        EXPECT_EQ(rows[i].value, expected[i].value);
        EXPECT_EQ(rows[i].valueYId, expected[i].valueYId);
        EXPECT_EQ(rows[i].valueY, expected[i].valueY);
    }
    EXPECT_EQ(StatisticsGroupTitle(G::Values), u"Values");
    EXPECT_EQ(StatisticsGroupTitle(G::Depth), u"Depth");
    // Only these three group titles are checked here.
    EXPECT_EQ(StatisticsGroupTitle(G::Position), u"Position");
}

// Under an hour the period reads "MM m SS s", and under a day "HH h MM m SS s". From a day on it
// reads "D d HH h MM m" and drops the seconds: 90061 s is 1 d 1 h 1 m 1 s and gives "1 d 01 h 01
// m".
TEST_F(StatisticsDialogTest, PeriodIsTheSpanBetweenEarliestAndLatestRecord) {
    struct Case {
        int secondsApart;
        const char16_t* period;
    };
    const Case cases[] = {
        {0, u"00 m 00 s"},         {125, u"02 m 05 s"},       {3599, u"59 m 59 s"},
        {3600, u"01 h 00 m 00 s"}, {3725, u"01 h 02 m 05 s"}, {86399, u"23 h 59 m 59 s"},
        {90000, u"1 d 01 h 00 m"}, {90061, u"1 d 01 h 01 m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsApart);
        CKestrionDoc report;
        // The later record first, across a month end: the earliest, not the first, counts.
        const std::int64_t start = 23 * 3600 + 59 * 60;  // 31 May, 23:59:00
        const std::int64_t end = start + c.secondsApart;
        // Seconds count from 31 May 00:00. For example, 90000 apart makes the end 176340, which is
        // day 33 at 00:59:00, that is 2 June.
        const auto at = [](std::int64_t seconds) {
            const auto day = static_cast<std::uint16_t>(31 + seconds / 86400);
            const std::int64_t inDay = seconds % 86400;
            // Day 32 of May is the first of June: the conversion carries it over.
            return structDateTime{2023,
                                  5,
                                  0,
                                  day,
                                  static_cast<std::uint16_t>(inDay / 3600),
                                  static_cast<std::uint16_t>(inDay % 3600 / 60),
                                  static_cast<std::uint16_t>(inDay % 60),
                                  999};
        };
        // The latest record is stored first and the midpoint last, so neither store order nor the
        // last record decides the span.
        for (const structDateTime& time : {at(end), at(start), at(start + c.secondsApart / 2)}) {
            CMeasurement record = MakeRecord({});
            record.time = time;
            report.AddMeasurement(record);
        }
        EXPECT_EQ(U8(CStatisticsDialogModel::Full(report, kMeterTQ6).Texts().period), U8(c.period));
    }
}

TEST_F(StatisticsDialogTest, RecordsBefore1900CountAsTimeZero) {
    // The 1899 record counts as 1970-01-01 00:00:00, and the second record lies 125 s after it.
    AddAt({1899, 12, 0, 31, 23, 59, 59, 0});
    AddAt({1970, 1, 0, 1, 0, 2, 5, 0});
    EXPECT_EQ(U8(CStatisticsDialogModel::Full(doc, kMeterTQ6).Texts().period), "02 m 05 s");
}

// With one record, maximum, minimum and average all equal its value. A zero deviation prints as
// "0" with no exponent.
TEST_F(StatisticsDialogTest, SingleRecordIsItsOwnExtremeAndAverageWithoutSpread) {
    Add({.value = 0.0025, .x = 3.0, .y = 4.0, .depth = 2.0});
    const structStatisticsTexts t = CStatisticsDialogModel::Full(doc, kMeterTQ6).Texts();
    EXPECT_EQ(U8(t.count), "1");
    EXPECT_EQ(U8(t.maximum), "2.50e-3 SI");
    EXPECT_EQ(U8(t.minimum), "2.50e-3 SI");
    EXPECT_EQ(U8(t.average), "2.50e-3 SI");
    EXPECT_EQ(U8(t.deviation), "0 SI");
    EXPECT_EQ(U8(t.period), "00 m 00 s");
}

// The values are 4 pi and 12 pi. Each lies 4 pi from the mean of 8 pi, so the deviation is 4 pi.
// Dividing by 4 pi gives 3, 2 and 1.
TEST_F(StatisticsDialogTest, ValuesAreDividedByFourPiOnlyForCgsAndNotFirstGenerationMeters) {
    Add({.value = 12.566370616});
    Add({.value = 37.699111848});  // 3 x 4 pi: average 2 x 4 pi, deviation 4 pi
    struct Case {
        std::int64_t unit;
        std::int64_t meterKind;
        std::int64_t correctionKind;
        const char* maximum;
        const char* average;
        const char* deviation;
    };
    const Case cases[] = {
        {kUnitCgs, kMeterTQ6, 0, "3.00 cgs", "2.00 cgs", "1.00 cgs"},
        {kUnitCgs, -1, 0, "3.00 cgs", "2.00 cgs", "1.00 cgs"},
        // No factor 1000 for a mass-specific report: only the 4 pi division applies.
        {kUnitCgs, kMeterTQ6, kCorrectionMass, "3.00 cgs", "2.00 cgs", "1.00 cgs"},
        // A first-generation meter's readings are shown as delivered.
        {kUnitCgs, kMeterTQ4, 0, "3.77e1 cgs", "2.51e1 cgs", "1.26e1 cgs"},
        {kUnitSI, kMeterTQ6, 0, "3.77e1 SI", "2.51e1 SI", "1.26e1 SI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.unit << " " << c.meterKind << " " << c.correctionKind);
        SetDisplayUnit(c.unit);
        doc.correctionKind = c.correctionKind;
        const structStatisticsTexts t = CStatisticsDialogModel::Full(doc, c.meterKind).Texts();
        EXPECT_EQ(U8(t.maximum), c.maximum);
        EXPECT_EQ(U8(t.average), c.average);
        EXPECT_EQ(U8(t.deviation), c.deviation);
    }
}

// Each axis takes its own extreme: minimum X comes from the first record and minimum Y from the
// second. Zero prints as "0".
TEST_F(StatisticsDialogTest, PositionExtremesAreFoundAxisByAxis) {
    Add({.x = 0.0, .y = 5.0, .depth = 7.0});
    Add({.x = 3.0, .y = 1.0, .depth = 2.0});
    const structStatisticsTexts t = CStatisticsDialogModel::Full(doc, kMeterTQ6).Texts();
    EXPECT_EQ(U8(t.positionMinimumX), "0");
    EXPECT_EQ(U8(t.positionMinimumY), "1.00");
    EXPECT_EQ(U8(t.positionMaximumX), "3.00");
    EXPECT_EQ(U8(t.positionMaximumY), "5.00");
    EXPECT_EQ(U8(t.depthMinimum), "2.00");
    EXPECT_EQ(U8(t.depthMaximum), "7.00");
}

// Full statistics print the store's steps with six decimals. A selection always shows 0.000000,
// even though it holds the one record.
TEST_F(StatisticsDialogTest, OnlyFullStatisticsShowTheGridIntervals) {
    Add({.value = 1.0}, true);
    doc.store.xStep = 0.25;
    doc.store.yStep = 1.5;
    const structStatisticsTexts full = CStatisticsDialogModel::Full(doc, kMeterTQ6).Texts();
    EXPECT_EQ(U8(full.intervalX), "0.250000");
    EXPECT_EQ(U8(full.intervalY), "1.500000");
    const structStatisticsTexts selection =
        CStatisticsDialogModel::Selection(doc, {1}, kMeterTQ6).Texts();
    EXPECT_EQ(U8(selection.intervalX), "0.000000");
    EXPECT_EQ(U8(selection.intervalY), "0.000000");
}

TEST_F(StatisticsDialogTest, SelectionGivesTheSameFiguresInAnyTableOrder) {
    const double values[] = {4.0, -2.0, 9.5, 4.0, 0.125, 7.0};
    // Record seconds run 0, 7, ..., 35. The unselected 9.5 sits at 14 s, so the selection still
    // spans 35 s.
    for (int i = 0; i < 6; ++i)
        Add({.value = values[i],
             .x = 6.0 - i,
             .y = i * 0.5,
             .depth = i % 3 * 1.0,
             .second = static_cast<std::uint16_t>(i * 7)},
            i != 2);  // all but the largest value selected
    CMeasurementStore::RecordIdList natural = {1, 2, 3, 4, 5, 6};
    CMeasurementStore::RecordIdList byValue;
    // The ids come back ordered by the corrected field, which is one more table order to compare.
    doc.store.GetSortedIds(kFieldCorrected, byValue, false);
    CMeasurementStore::RecordIdList reversed(natural.rbegin(), natural.rend());
    const structStatisticsTexts reference =
        CStatisticsDialogModel::Selection(doc, natural, kMeterTQ6).Texts();
    EXPECT_EQ(U8(reference.count), "5");
    EXPECT_EQ(U8(reference.maximum), "7.00 SI") << "the unselected 9.5 stays out";
    EXPECT_EQ(U8(reference.minimum), "-2.00 SI");
    EXPECT_EQ(U8(reference.period), "00 m 35 s");
    for (const auto* order : {&byValue, &reversed}) {
        // The whole set of texts must match for every order.
        EXPECT_EQ(CStatisticsDialogModel::Selection(doc, *order, kMeterTQ6).Texts(), reference);
    }
}

}  // namespace
}  // namespace kestrion
