// The two single-record dialogs of the report window: what the measurement information
// shows, and how the position details check the operator's texts and write them back.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/RecordDialogs.h"
#include "app/ReportViewModel.h"
#include "core/Catalogues.h"
#include "core/MeasureUnit.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"
#include "report/StoreTestSupport.h"
#include "support/ScriptedOperator.h"

namespace kestrion {
namespace {

using test::MakeRecord;
using test::RecordSpec;

// Tests the measurement-information model and the position-edit path of the report window.
// CMeasurementInfoModel is built from one record and a value format and checked for its
// caption/value lines, its comment text, a one-time reformat on first activation, and looking up a
// record from a list row. Position editing runs in three steps: ParsePositionField checks a box's
// text, CPositionEditModel::Accept fills an edited copy of the record, and
// CanEditPosition/ApplyPositionEdit write that copy into a CKestrionDoc. Both write steps refuse
// records the host reports as pending. A fake host records shown messages, and a fixture seeds
// three records. U8 turns UTF-16 text into std::string so comparisons and failure messages use
// plain strings.
std::string U8(std::u16string_view text) {
    return ToUtf8(text);
}

// Every view notification does nothing. Shown messages are collected in messages, and pending is
// returned as the ids of records held by a cycle in progress.
class CFakeReportHost : public IReportViewHost {
public:
    IOperatorMessages& Messages() override { return messages; }
    void Invalidate() override {}
    void DisplayListChanged() override {}
    void RecordsDeleted() override {}
    void AllRecordsDeleted() override {}
    std::vector<std::int64_t> PendingRecordIds() override { return pending; }
    bool HasRepeatGroups() override { return false; }

    testing::ScriptedOperator messages;
    std::vector<std::int64_t> pending;
};

// --- measurement information --------------------------------------------------------------

CMeasurement InfoRecord() {
    // The expected lines below show X = 0.05 as 0 and the zero sample value as an empty box.
    // Corrected and raw values read "Not Set" until first activation.
    RecordSpec spec;
    spec.name = u"Core 7";
    spec.comment = u"dark layer";
    spec.value = 0.0025;
    spec.correctionKind = kCorrectionMass;
    spec.x = 0.05;
    spec.y = 12.5;
    spec.depth = 2.0;
    spec.latitude = 47.25;
    spec.longitude = 8.5;
    CMeasurement r = MakeRecord(spec);
    // The third date field does not appear in the expected "15/06/2023 - 10:20:5.250".
    r.time = structDateTime{2023, 6, 0, 15, 10, 20, 5, 250};
    r.correctionReference = CGreat(12.5);
    r.sampleValue = CGreat(std::int64_t{0});
    r.correctionFactor = CGreat(0.5);
    r.correctionOffset = CGreat(-0.25);
    return r;
}

structInfoValueFormat Scientific2(std::int64_t unit, std::int64_t meterKind) {
    structInfoValueFormat format;
    // Scientific notation with two digits, which gives the "1.26e1" and "1.00" forms in the
    // activation test.
    format.notation = {1, 0, 2};
    format.displayUnit = unit;
    format.meterKind = meterKind;
    return format;
}

TEST(MeasurementInfoTest, LinesShowEveryStoredFieldUnderItsCaption) {
    const CMeasurementInfoModel model(InfoRecord(), Scientific2(kUnitSI, kMeterTQ6));
    struct Expected {
        int captionId;
        std::u16string caption;
        int valueId;
        std::string value;
    };
    const std::vector<Expected> expected = {
        {1107, u"Measurements Identification:", 1108, "Core 7"},
        {1109, u"Date/Time of Measurement:", 1110, "15/06/2023  -  10:20:5.250"},
        // X below 0.1 reads 0; the depth keeps one decimal.
        {1088, u"Position in meters (X,Y,Z):", 1089, "( 0 , 12.5 , 2.0 )"},
        {1099, u"GPS (Logitude, Latitude):", 1102, "(Long. 8.5 , Lat. 47.25)"},
        {1090, u"Corrected Value of Measurement:", 1091, "Not Set"},
        {1092, u"Raw Value of Measurement:", 1093, "Not Set"},
        {1094, u"Correction Applied (Factor, Offset):", 1095, "( 0.5 , -0.25 )"},
        {1100, GetReferenceLabel(kCorrectionMass), 1101, U8(ToFixedDigits(CGreat(12.5)))},
        // A zero sample value leaves the box empty.
        {1096, GetSampleColumnTitle(kCorrectionMass), 1097, ""},
    };
    // The count is checked first, so the loop below never indexes past the model's lines.
    ASSERT_EQ(model.Lines().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model.Lines()[i].captionId, expected[i].captionId);
        EXPECT_EQ(U8(model.Lines()[i].caption), U8(expected[i].caption));
        EXPECT_EQ(model.Lines()[i].valueId, expected[i].valueId);
        EXPECT_EQ(U8(model.Lines()[i].value), expected[i].value);
    }
    // Guards against the reference line passing only because both captions are empty.
    EXPECT_FALSE(GetReferenceLabel(kCorrectionMass).empty());
    // The comment caption and the comment are joined by a CRLF.
    EXPECT_EQ(U8(model.CommentText()), "Comment:\r\ndark layer");
}

TEST(MeasurementInfoTest, RepeatedMeasurementIsNotedAfterTheComment) {
    CMeasurement record = InfoRecord();
    // Any nonzero group id marks a repeat. The note is appended straight after the comment, with
    // no space.
    record.groupId = 3;
    EXPECT_EQ(U8(CMeasurementInfoModel(record, {}).CommentText()),
              "Comment:\r\ndark layer(This is a repeated measurement)");
    record.groupId = 0;  // group 0 is no repeat group
    EXPECT_EQ(U8(CMeasurementInfoModel(record, {}).CommentText()), "Comment:\r\ndark layer");
}

// For cgs with kMeterTQ6 or meter kind -1, the values are divided by 4 pi (12.566 becomes 1.00 and
// 37.699 becomes 3.00). For kMeterTQ4, or SI, the stored value is kept (1.26e1, 3.77e1).
TEST(MeasurementInfoTest, FirstActivationWritesCorrectedAndRawValuesInTheDisplayUnit) {
    CMeasurement record = InfoRecord();
    record.measuredValue = CGreat(37.699111848);  // 3 x 4 pi
    record.correctedValue = CGreat(12.566370616);
    struct Case {
        std::int64_t unit;
        std::int64_t meterKind;
        const char* corrected;
        const char* raw;
    };
    const Case cases[] = {
        {kUnitCgs, kMeterTQ6, "1.00 cgs", "3.00 cgs"},
        {kUnitCgs, -1, "1.00 cgs", "3.00 cgs"},
        {kUnitCgs, kMeterTQ4, "1.26e1 cgs", "3.77e1 cgs"},
        {kUnitSI, kMeterTQ6, "1.26e1 SI", "3.77e1 SI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.unit << " " << c.meterKind);
        CMeasurementInfoModel model(record, Scientific2(c.unit, c.meterKind));
        // The first activation reports that it rewrote the two value lines.
        EXPECT_TRUE(model.OnActivate());
        EXPECT_EQ(U8(model.Lines()[CMeasurementInfoModel::kCorrectedLine].value), c.corrected);
        EXPECT_EQ(U8(model.Lines()[CMeasurementInfoModel::kRawLine].value), c.raw);
        EXPECT_FALSE(model.OnActivate()) << "later activations change nothing";
    }
}

TEST(MeasurementInfoTest, FormatComesFromTheReportsNotationAndDisplayedUnit) {
    CKestrionDoc doc;
    doc.notationKind = 1;
    doc.digits = 2;
    doc.units = {{2, kUnitMillisecond}, {1, kUnitCgs}, {1, kUnitSI}};  // the first pair of 1
    const structInfoValueFormat format = InfoValueFormat(doc, kMeterTQ6);
    // The pair with 2 first is passed over, and the first pair whose first number is 1 gives the
    // unit.
    EXPECT_EQ(format.displayUnit, kUnitCgs);
    EXPECT_EQ(format.notation.kind, 1);
    EXPECT_EQ(format.notation.digits, 2);
    EXPECT_EQ(format.meterKind, kMeterTQ6);
}

TEST(MeasurementInfoTest, ForRowNeedsARowInsideTheListWithAStoredRecord) {
    CKestrionDoc doc;
    for (const char16_t* name : {u"A", u"B", u"C"}) {
        RecordSpec spec;
        spec.name = name;
        CMeasurement record = MakeRecord(spec);
        doc.AddMeasurement(record);
    }
    // Records get ids 1 to 3 in insertion order, and id 2 is then removed.
    doc.store.Remove(2);
    // Rows map to ids through this list, so row 0 is id 3 ("C") and row 2 is id 1 ("A").
    const CMeasurementStore::RecordIdList list = {3, 2, 1};
    const auto nameAt = [&](std::int64_t row) -> std::optional<std::string> {
        const auto model = CMeasurementInfoModel::ForRow(doc, list, row, kMeterTQ6);
        if (!model)
            return std::nullopt;
        return U8(model->Record().name);
    };
    EXPECT_EQ(nameAt(0), "C");
    EXPECT_EQ(nameAt(2), "A");
    EXPECT_EQ(nameAt(1), std::nullopt) << "the record of row 1 was deleted";
    // Rows before the start or past the end of the list give no model.
    EXPECT_EQ(nameAt(-1), std::nullopt);
    EXPECT_EQ(nameAt(3), std::nullopt);
}

// --- position details ---------------------------------------------------------------------

TEST(PositionDetailsTest, FieldTextsParseOnlyPlainNumbers) {
    // Blanks around the number, a leading sign, an exponent and a leading point are accepted.
    // Comma decimals, inner blanks, inf/nan, values that overflow a double, doubled signs, hex and
    // digits outside ASCII are refused.
    struct Case {
        const char16_t* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {u"12.5", 12.5},
        {u"  3\t", 3.0},
        {u"+4", 4.0},
        {u"1e3", 1000.0},
        {u"-0.5", -0.5},
        {u".25", 0.25},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"abc", std::nullopt},
        {u"1,5", std::nullopt},
        {u"1 5", std::nullopt},
        {u"inf", std::nullopt},
        {u"nan", std::nullopt},
        {u"1e999", std::nullopt},
        {u"--1", std::nullopt},
        {u"+-1", std::nullopt},
        {u"0x10", std::nullopt},
        {u"\u0661", std::nullopt},  // an Arabic-Indic digit is not a digit of this box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.text));
        EXPECT_EQ(ParsePositionField(c.text), c.value);
    }
}

TEST(PositionDetailsTest, BoxesOpenWithTheRecordsPositionAndDepthAsReals) {
    // Y is 4294967295, the largest value Accept takes, so the box must show it whole rather than
    // in exponent form.
    CMeasurement record = MakeRecord({.x = 0.05, .y = 4294967295.0, .depth = 2.0});
    record.depth = CGreat(1e-5);
    const CPositionEditModel model(record);
    EXPECT_EQ(U8(model.Text(PositionField::X)), "0.05");
    EXPECT_EQ(U8(model.Text(PositionField::Y)), "4294967295");
    // A very small depth is shown in exponent form, which still parses back.
    EXPECT_EQ(U8(model.Text(PositionField::Depth)), "1e-05");
    // Each text reads back as the value it shows.
    for (PositionField f : {PositionField::X, PositionField::Y, PositionField::Depth})
        EXPECT_TRUE(ParsePositionField(model.Text(f)).has_value());
}

TEST(PositionDetailsTest, AcceptRefusesTheFirstBadBoxAndKeepsTheRecord) {
    struct Case {
        const char16_t* x;
        const char16_t* y;
        const char16_t* depth;
        std::optional<PositionField> failed;
        const char16_t* message;
    };
    // Negative X and Y above 4294967295 get the range message; text that is not a number gets the
    // enter-a-number message.
    const Case cases[] = {
        {u"-1", u"2", u"3", PositionField::X, kPositionRangeText},
        {u"1", u"4294967296", u"3", PositionField::Y, kPositionRangeText},
        {u"1", u"2", u"deep", PositionField::Depth, kEnterNumberText},
        {u"", u"2", u"3", PositionField::X, kEnterNumberText},
        // Both bad: the first box is the one reported.
        {u"1", u"x", u"-3", PositionField::Y, kEnterNumberText},
        {u"0", u"4294967295", u"0.001", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.x) + " " + U8(c.y) + " " + U8(c.depth));
        // The record starts at 7, 8, 9, so a refused Accept is shown to leave it untouched.
        const CMeasurement original = MakeRecord({.x = 7.0, .y = 8.0, .depth = 9.0});
        CPositionEditModel model(original);
        testing::ScriptedOperator messages;
        const bool accepted = model.Accept(c.x, c.y, c.depth, messages);
        EXPECT_EQ(accepted, !c.failed.has_value());
        EXPECT_EQ(model.FailedField(), c.failed);
        if (c.failed) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(U8(messages.shown[0].text), U8(c.message));
            EXPECT_EQ(messages.shown[0].buttons, MessageButtons::Ok);
            EXPECT_EQ(model.Record().positionX.ToDouble(), 7.0);
            EXPECT_EQ(model.Record().depth.ToDouble(), 9.0);
        } else {
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_EQ(model.Record().positionX.ToDouble(), 0.0);
            EXPECT_EQ(model.Record().positionY.ToDouble(), 4294967295.0);
            // Depth is compared within a tolerance, since 0.001 may not come back exactly after
            // storage.
            EXPECT_NEAR(model.Record().depth.ToDouble(), 0.001, 1e-15);
        }
    }
}

class PositionEditTest : public ::testing::Test {
protected:
    // Seeds R0, R1, R2 with X 1, 2, 3, equal Y and depth 5, 4, 3. The modified flag is then
    // cleared so each test can see whether an edit marks the report.
    PositionEditTest() {
        for (int i = 0; i < 3; ++i) {
            CMeasurement record = MakeRecord({.name = u"R" + std::u16string(1, u'0' + i),
                                              .x = 1.0 + i,
                                              .y = 10.0,
                                              .depth = 5.0 - i});
            doc.AddMeasurement(record);
        }
        doc.SetModifiedFlag(false);
    }
    CMeasurement Stored(std::int64_t id) const {
        CMeasurement r;
        doc.store.GetRecord(id, r);
        return r;
    }
    // Runs the dialog's Accept on a copy of the stored record and returns that copy, without
    // writing to the store.
    CMeasurement Edited(std::int64_t id, double x, double y, double depth) const {
        CPositionEditModel model(Stored(id));
        testing::ScriptedOperator quiet;
        const bool ok = model.Accept(ToU16(x), ToU16(y), ToU16(depth), quiet);
        EXPECT_TRUE(ok);
        return model.Record();
    }
    // Uses the dialog's own text form, so each value parses back as itself.
    static std::u16string ToU16(double v) { return PositionFieldText(v); }
    std::vector<std::int64_t> DepthOrder() const {
        std::vector<std::int64_t> ids;
        for (const auto& entry : doc.store.DepthIndex()) ids.push_back(entry.id);
        return ids;
    }
    std::vector<std::int64_t> XOrder() const {
        std::vector<std::int64_t> ids;
        for (const auto& entry : doc.store.XIndex()) ids.push_back(entry.id);
        return ids;
    }

    CKestrionDoc doc;
    CFakeReportHost host;
};

TEST_F(PositionEditTest, OkStoresPositionAndDepthAndTheIndexesFollow) {
    // The depth index lists ids by ascending depth (3, 4, 5) and the X index by ascending X.
    EXPECT_EQ(DepthOrder(), (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_EQ(XOrder(), (std::vector<std::int64_t>{1, 2, 3}));
    const CMeasurement edited = Edited(1, 9.5, 0.5, 100.0);
    EXPECT_TRUE(ApplyPositionEdit(doc, 1, edited, host));
    const CMeasurement stored = Stored(1);
    EXPECT_EQ(stored.positionX.ToDouble(), 9.5);
    EXPECT_EQ(stored.positionY.ToDouble(), 0.5);
    EXPECT_EQ(stored.depth.ToDouble(), 100.0);
    EXPECT_EQ(DepthOrder(), (std::vector<std::int64_t>{3, 2, 1}));
    // Moving id 1 to X 9.5 puts it last in the X index. Depth 100 keeps it deepest, so the depth
    // order stays the same.
    EXPECT_EQ(XOrder(), (std::vector<std::int64_t>{2, 3, 1}));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(host.messages.shown.empty());
}

TEST_F(PositionEditTest, OnlyPositionAndDepthChangeWhateverHappenedMeanwhile) {
    const CMeasurement edited = Edited(2, 4.0, 4.0, 4.0);
    // While the dialog was open the operator renamed the record in the table.
    CMeasurement renamed = Stored(2);
    renamed.name = u"renamed";
    // The record is renamed in the store after Accept but before OK.
    doc.store.UpdateField(kFieldName, renamed, 2);
    EXPECT_TRUE(ApplyPositionEdit(doc, 2, edited, host));
    // ApplyPositionEdit writes only position and depth into the stored record, so the new name
    // survives.
    EXPECT_EQ(U8(Stored(2).name), "renamed");
    EXPECT_EQ(Stored(2).depth.ToDouble(), 4.0);
}

TEST_F(PositionEditTest, RecordsOfTheCycleInProgressAreRefused) {
    host.pending = {2};
    // A pending record is refused with one message, while other records stay editable.
    EXPECT_FALSE(CanEditPosition(doc, 2, host));
    ASSERT_EQ(host.messages.shown.size(), 1u);
    EXPECT_EQ(U8(host.messages.shown[0].text), U8(kPendingEditRefused));
    EXPECT_EQ(U8(host.messages.shown[0].caption), U8(kPendingCaption));
    EXPECT_TRUE(CanEditPosition(doc, 1, host));

    // A cycle that began while the dialog was open holds the record by the time of OK.
    host.pending = {};
    const CMeasurement edited = Edited(3, 7.0, 7.0, 7.0);
    host.pending = {3};
    // ApplyPositionEdit checks the pending list again at OK, not only when the dialog opens.
    EXPECT_FALSE(ApplyPositionEdit(doc, 3, edited, host));
    EXPECT_EQ(Stored(3).positionX.ToDouble(), 3.0);
    EXPECT_FALSE(doc.IsModified());
    // The second refusal adds a second message.
    EXPECT_EQ(host.messages.shown.size(), 2u);
}

TEST_F(PositionEditTest, NothingIsWrittenForAGoneRecordOrAnUnchangedPosition) {
    EXPECT_FALSE(CanEditPosition(doc, -1, host));
    EXPECT_FALSE(CanEditPosition(doc, 77, host));
    // Ids not in the store are refused silently.
    EXPECT_TRUE(host.messages.shown.empty()) << "a row without a record says nothing";

    // An edit equal to the stored record writes nothing and reports false.
    EXPECT_FALSE(ApplyPositionEdit(doc, 1, Stored(1), host));
    EXPECT_FALSE(doc.IsModified()) << "OK without a change leaves the report unmodified";

    // A report with unsaved changes keeps its modified mark when the edited record has
    // gone by the time of OK: losing the mark would close the report without asking.
    const CMeasurement edited = Edited(1, 2.0, 2.0, 2.0);
    doc.SetModifiedFlag(true);
    doc.store.Remove(1);
    EXPECT_FALSE(ApplyPositionEdit(doc, 1, edited, host));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_FALSE(doc.store.Contains(1)) << "a deleted record is not brought back";
}

}  // namespace
}  // namespace kestrion
