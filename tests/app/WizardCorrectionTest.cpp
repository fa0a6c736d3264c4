// The report wizard's correction page: what a family, sensor and medium start it with, what
// each correction choice sets, the values asked for when the page is left, and what the
// wizard data receives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/WizardCorrectionPage.h"
#include "core/Catalogues.h"
#include "support/ScriptedOperator.h"

namespace kestrion {
namespace {

using apptest::U8;

// Stands in for the wizard frame. Each notice is appended to notices in arrival order and the
// numeric argument is dropped, so tests can compare the exact sequence, repeats included.
class CRecordingNotify : public IWizardNotify {
public:
    void Notify(WizardNotice notice, std::int64_t) override { notices.push_back(notice); }
    std::vector<WizardNotice> notices;
};

// Selects how Session fills the medium fields. Meter sets a meter model, serial transport and
// medium index 0. Manual sets medium index kManualEntryMedium and leaves the meter fields at their
// defaults.
enum class Medium { Meter, Manual };

// Builds a session from a report family and a sensor index, leaving every other field at its
// default. The medium matters: for family 1 with sensor 2, drift correction starts on with a meter
// but off by hand.
structWizardSession Session(std::int64_t family, std::int64_t sensor, Medium medium) {
    structWizardSession session;
    session.data.reportFamily = family;
    session.data.sensorIndex = sensor;
    if (medium == Medium::Manual) {
        session.data.mediumText = u"Manual Entry";
        session.data.mediumIndex = kManualEntryMedium;
    } else {
        session.meter.model = kMeterModelTQ4;
        session.meter.transport = kMeterTransportSerial;
        session.data.mediumText = u"TQ4 Meter Via RS232 - COM:3";
        session.data.mediumIndex = 0;
    }
    return session;
}

// Converts UTF-16 item texts to UTF-8 so list contents compare against plain string literals and
// read clearly in failure output.
std::vector<std::string> Texts(const std::vector<std::u16string>& texts) {
    return apptest::U8(texts);
}

// A page shown once for its session.
struct Page {
    // Members are constructed in declaration order, so session, frame and messages exist before
    // page is built from them. The constructor body then shows the page once, and that first Show
    // is where the tests expect the page to reinitialise from the session.
    explicit Page(structWizardSession s) : session(std::move(s)) { page.Show(); }
    structWizardSession session;
    CRecordingNotify frame;
    testing::ScriptedOperator messages;
    CWizardCorrectionPage page{session, frame, messages};
};

TEST(WizardCorrectionPageTest, ReinitialisationFollowsFamilySensorAndMedium) {
    // Expected state after the first Show for one family, sensor and medium: the correction list,
    // the selected item and kind, drift and whether it is enabled, the frequency and container
    // enable flags, and the starting reference and container values.
    struct Case {
        const char* name;
        std::int64_t family;
        std::int64_t sensor;
        Medium medium;
        std::vector<std::string> corrections;
        std::size_t selected;
        std::int64_t kind;
        bool drift;
        bool driftEnabled;
        bool frequencyEnabled;
        bool containerEnabled;
        double reference;
        double container;
    };
    const Case cases[] = {
        {"samples TQ4B",
         1,
         2,
         Medium::Meter,
         {"None", "Volume Specific ", "Mass Specific "},
         0,
         0,
         true,
         true,
         true,
         true,
         0.0,
         0.0},
        {"samples TQ4E",
         1,
         5,
         Medium::Meter,
         {"Not Applicable"},
         0,
         0,
         true,
         true,
         false,
         false,
         0.0,
         0.0},
        {"samples TQ4K",
         1,
         9,
         Medium::Meter,
         {"Not Applicable"},
         0,
         0,
         true,
         true,
         false,
         false,
         0.0,
         0.0},
        {"samples TQ4G",
         1,
         7,
         Medium::Meter,
         {"None", "Height Specific "},
         1,
         4,
         true,
         true,
         false,
         true,
         25.0,
         0.6909999847412109},
        {"core TQ4C",
         2,
         3,
         Medium::Meter,
         {"None", "Diameter Specific "},
         1,
         3,
         false,
         true,
         false,
         false,
         36.0,
         0.0},
        {"surface TQ4D",
         3,
         4,
         Medium::Meter,
         {"Not Applicable"},
         0,
         0,
         false,
         true,
         false,
         false,
         0.0,
         0.0},
        {"drift check",
         4,
         0,
         Medium::Meter,
         {"Not Applicable"},
         0,
         0,
         false,
         false,
         false,
         false,
         0.0,
         0.0},
        {"samples TQ4B by hand",
         1,
         2,
         Medium::Manual,
         {"None", "Volume Specific ", "Mass Specific "},
         0,
         0,
         false,
         false,
         true,
         true,
         0.0,
         0.0},
        {"core TQ4C by hand",
         2,
         3,
         Medium::Manual,
         {"None", "Diameter Specific "},
         1,
         3,
         false,
         false,
         false,
         false,
         36.0,
         0.0},
    };
    // Each case builds a fresh page, so no state carries over between cases; SCOPED_TRACE tags any
    // failure with the case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p(Session(c.family, c.sensor, c.medium));
        const structCorrectionControls& controls = p.page.Controls();
        EXPECT_EQ(Texts(controls.corrections), c.corrections);
        EXPECT_EQ(controls.selectedCorrection, c.selected);
        EXPECT_EQ(controls.kind, c.kind);
        EXPECT_EQ(controls.driftCorrection, c.drift);
        EXPECT_EQ(controls.driftEnabled, c.driftEnabled);
        EXPECT_EQ(controls.frequencyEnabled, c.frequencyEnabled);
        // Frequency dependence and the container box start unticked in every case, whatever their
        // enable flags say.
        EXPECT_FALSE(controls.frequencyDependent);
        EXPECT_EQ(controls.containerEnabled, c.containerEnabled);
        EXPECT_FALSE(controls.container);
        EXPECT_DOUBLE_EQ(controls.reference, c.reference);
        EXPECT_DOUBLE_EQ(controls.containerValue, c.container);
    }
}

// Family 3 with sensor 4 offers only "Not Applicable", so kind 0 is selected, all three captions
// show the same placeholder and every entry stays locked.
TEST(WizardCorrectionPageTest, NoCorrectionHasTheKindZeroCaptions) {
    Page p(Session(3, 4, Medium::Meter));
    EXPECT_EQ(U8(p.page.Controls().referenceCaption), "No correction selected:");
    EXPECT_EQ(U8(p.page.Controls().sampleCaption), "No correction selected:");
    EXPECT_EQ(U8(p.page.Controls().sameValueCaption), "No correction selected:");
    EXPECT_FALSE(p.page.Controls().sameValueEnabled);
    EXPECT_FALSE(p.page.Controls().sampleEnabled);
    EXPECT_FALSE(p.page.Controls().referenceEditable);
}

TEST(WizardCorrectionPageTest, ChoosingACorrectionSetsItsValuesControlsAndCaptions) {
    // One correction picked from a given sensor's list: the expected kind, starting reference and
    // sample value, which entries accept input, whether the same-value box is ticked, and the
    // three captions.
    struct Case {
        std::int64_t sensor;  // the sensor whose list offers the correction
        std::size_t item;
        std::int64_t kind;
        double reference;
        double sample;
        bool referenceEditable;
        bool sameEnabled;
        bool same;
        bool sampleEnabled;
        std::string referenceCaption;
        std::string sampleCaption;
        std::string sameCaption;
    };
    // Mass (kind 1) leaves the reference editable and disables same-value, captioned "Not
    // relevant". Volume (kind 2) fixes the reference at 10 and locks it. Diameter (kind 3) starts
    // with same-value ticked and reference 36. Height (kind 4) fixes 25. Item 1 means volume on
    // sensor 2 but diameter on sensor 3.
    const Case cases[] = {
        {2, 0, 0, 0.0, 0.0, false, false, false, false,
         "No correction selected:", "No correction selected:", "No correction selected:"},
        {2, 2, 1, 0.0, 10.0, true, false, false, true,
         "Empty container mass in g:", "Volume of the sample in ml:", "Not relevant"},
        {2, 1, 2, 10.0, 0.0, false, true, false, false, "Reference volume for correction in ml:",
         "Volume of the sample in ml:", "Use same volume for all samples:"},
        {3, 1, 3, 36.0, 0.0, true, false, true, true,
         "Sensor's diameter in mm:", "Diameter of the core in mm:", "Use constant core diameter:"},
        {7, 1, 4, 25.0, 0.0, false, true, false, false, "Calibration vial height in mm:",
         "Sample fill Height in mm:", "Use same height for all vials:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Sensor 3 is paired with the core family 2 and every other sensor with the sample family
        // 1, matching the pairs in the reinitialisation table.
        Page p(Session(c.sensor == 3 ? 2 : 1, c.sensor, Medium::Meter));
        // Sensors 3 and 7 start with item 1 already chosen, so returning to item 0 first means
        // every case reaches its item from the same starting point.
        p.page.ChooseCorrection(0);  // start from "None"
        p.page.ChooseCorrection(c.item);
        const structCorrectionControls& controls = p.page.Controls();
        EXPECT_EQ(controls.kind, c.kind);
        EXPECT_EQ(controls.selectedCorrection, c.item);
        EXPECT_DOUBLE_EQ(controls.reference, c.reference);
        EXPECT_DOUBLE_EQ(controls.sampleValue, c.sample);
        EXPECT_EQ(controls.referenceEditable, c.referenceEditable);
        EXPECT_EQ(controls.sameValueEnabled, c.sameEnabled);
        EXPECT_EQ(controls.sameValue, c.same);
        EXPECT_EQ(controls.sampleEnabled, c.sampleEnabled);
        EXPECT_EQ(U8(controls.referenceCaption), c.referenceCaption);
        EXPECT_EQ(U8(controls.sampleCaption), c.sampleCaption);
        EXPECT_EQ(U8(controls.sameValueCaption), c.sameCaption);
    }
}

// Volume correction keeps the reference at 10 and ignores SetReference. The sample entry takes
// input only while same-value is ticked. Ticking it copies the reference into the sample value (0
// becomes 10) before a new value can be typed.
TEST(WizardCorrectionPageTest, VolumeReferenceIsReadOnlyAndSameValueCopiesIt) {
    Page p(Session(1, 2, Medium::Meter));
    p.page.ChooseCorrection(1);  // "Volume Specific "
    p.page.SetReference(50.0);
    EXPECT_DOUBLE_EQ(p.page.Controls().reference, 10.0);
    p.page.SetSampleValue(4.0);  // entry disabled until the box is ticked
    EXPECT_DOUBLE_EQ(p.page.Controls().sampleValue, 0.0);

    p.page.SetSameValue(true);
    EXPECT_TRUE(p.page.Controls().sampleEnabled);
    EXPECT_DOUBLE_EQ(p.page.Controls().sampleValue, 10.0);
    p.page.SetSampleValue(4.0);
    EXPECT_DOUBLE_EQ(p.page.Controls().sampleValue, 4.0);

    // Switching to mass clears the same-value box and disables it, so the SetSameValue(true) that
    // follows is ignored.
    p.page.ChooseCorrection(2);  // "Mass Specific ": the box goes off and takes no input
    p.page.SetSameValue(true);
    EXPECT_FALSE(p.page.Controls().sameValue);
}

// Ticking the container box enables the container value for both media. The measure button is
// enabled only when the medium is a meter.
TEST(WizardCorrectionPageTest, ContainerBoxOpensTheValueAndMeasureOnlyWithAMeter) {
    for (const Medium medium : {Medium::Meter, Medium::Manual}) {
        SCOPED_TRACE(medium == Medium::Meter ? "meter" : "manual entry");
        Page p(Session(1, 2, medium));
        EXPECT_FALSE(p.page.Controls().containerValueEnabled);
        p.page.SetContainer(true);
        EXPECT_TRUE(p.page.Controls().containerValueEnabled);
        EXPECT_EQ(p.page.Controls().measureEnabled, medium == Medium::Meter);
    }
    // Sensors that never measure in a container do not offer the box.
    Page scanner(Session(1, 5, Medium::Meter));
    scanner.page.SetContainer(true);
    EXPECT_FALSE(scanner.page.Controls().container);
}

// Hide writes the page state to session.data: flags become the integers 1 or 0, the fixed volume
// reference 10 becomes correctionReference, and the container value is stored with its sign
// flipped (2.5e-5 becomes -2.5e-5). The shared value 7.5 is within 10.001, so no value question is
// asked.
TEST(WizardCorrectionPageTest, LeavingWritesTheItemsWithTheContainerNegated) {
    Page p(Session(1, 2, Medium::Meter));
    p.page.ChooseCorrection(1);
    p.page.SetSameValue(true);
    p.page.SetSampleValue(7.5);
    p.page.SetContainer(true);
    p.page.SetContainerValue(2.5e-5);
    p.page.SetFrequencyDependent(true);
    p.page.Hide();

    const structWizardData& data = p.session.data;
    EXPECT_EQ(data.correctionKind, kCorrectionVolume);
    // Drift correction was never touched here. It reads 1 because reinitialisation ticks it for a
    // sample study with a meter.
    EXPECT_EQ(data.driftCorrection, 1);
    EXPECT_EQ(data.frequencyDependent, 1);
    EXPECT_EQ(data.sameSampleValue, 1);
    EXPECT_EQ(data.containerCorrection, 1);
    EXPECT_DOUBLE_EQ(data.correctionReference, 10.0);
    EXPECT_DOUBLE_EQ(data.sharedSampleValue, 7.5);
    EXPECT_DOUBLE_EQ(data.containerSusceptibility, -2.5e-5);
    EXPECT_TRUE(p.messages.valueQuestions.empty());
}

// Each real change of drift or frequency sends one CorrectionChanged notice; setting the value it
// already has sends none.
TEST(WizardCorrectionPageTest, SwitchingDriftOrFrequencyTellsTheFrame) {
    Page p(Session(1, 2, Medium::Meter));
    p.page.SetDriftCorrection(false);
    p.page.SetFrequencyDependent(true);
    p.page.SetFrequencyDependent(true);  // no change, no notice
    EXPECT_EQ(p.frame.notices, (std::vector<WizardNotice>{WizardNotice::CorrectionChanged,
                                                          WizardNotice::CorrectionChanged}));

    // A drift-check family (4) starts with drift correction disabled, so the set is ignored and no
    // notice is sent.
    Page drift(Session(4, 0, Medium::Meter));
    drift.page.SetDriftCorrection(true);  // disabled for a drift check
    EXPECT_FALSE(drift.page.Controls().driftCorrection);
    EXPECT_TRUE(drift.frame.notices.empty());
}

// The reinitialisation ticks drift correction for a sample study without the operator
// touching it; the protocol proposed afterwards must know.
TEST(WizardCorrectionPageTest, LeavingTellsTheFrameWhenTheWizardsDriftFlagChanges) {
    // The first Hide sends a notice because reinitialisation ticked drift and the wizard data's
    // flag changes. A second Show and Hide without a reinitialise leaves the flag as it was and
    // sends nothing.
    Page samples(Session(1, 2, Medium::Meter));
    samples.page.Hide();
    EXPECT_EQ(samples.frame.notices, std::vector<WizardNotice>{WizardNotice::CorrectionChanged});
    samples.frame.notices.clear();
    samples.page.Show();
    samples.page.Hide();
    EXPECT_TRUE(samples.frame.notices.empty());

    // The core family starts with drift off, as in the table's core cases, so leaving changes no
    // flag and sends no notice.
    Page core(Session(2, 8, Medium::Meter));
    core.page.Hide();
    EXPECT_TRUE(core.frame.notices.empty());
}

// Hide then Show keeps the chosen mass kind and the reference 8. Only RequestReinitialise makes
// the next Show rebuild from the session. Here that session has sensor 5, which offers only "Not
// Applicable" and resets the kind to none.
TEST(WizardCorrectionPageTest, ShownAgainKeepsItsStateUntilReinitialised) {
    Page p(Session(1, 2, Medium::Meter));
    p.page.ChooseCorrection(2);
    p.page.SetReference(8.0);
    p.page.Hide();
    p.page.Show();
    EXPECT_EQ(p.page.Controls().kind, kCorrectionMass);
    EXPECT_DOUBLE_EQ(p.page.Controls().reference, 8.0);

    p.session.data.sensorIndex = 5;
    p.page.RequestReinitialise();
    p.page.Show();
    EXPECT_EQ(p.page.Controls().kind, kCorrectionNone);
    EXPECT_EQ(Texts(p.page.Controls().corrections), std::vector<std::string>{"Not Applicable"});
}

// ---- the values asked for when the page is left --------------------------------------------

struct structAsked {
    std::string label;
    std::string message;
    double lower;
    double upper;
};

// Feeds scripted answers to CheckCorrectionValues, then compares every question it asks, in order,
// and the reference and sample values it leaves behind.
TEST(WizardCorrectionChecksTest, MissingOrImpossibleValuesAreAskedWithTheirRanges) {
    const std::string massReference =
        "\nThe mass set cannot be zero or negative.\nPlease set it again.";
    const std::string massSample =
        "\nThe mass of the sample + the container cannot be smaller\n than the mass of the "
        "container. Please set it again.";
    const std::string volumeReference =
        "\nThe volume set cannot be zero or negative.\nPlease set it again.";
    const std::string volumeSample =
        "The volume set cannot be zero or negative.\nThe volume of the sample cannot be greater "
        "than the volume of the container.\nPlease set it again.";
    const std::string diameterSample =
        "The diameter set cannot be zero or negative.\nThe diameter of the core cannot be "
        "greater than the volume of the container.\nPlease set it again.";
    // Kinds are numbered 0 none, 1 mass, 2 volume, 3 diameter and 4 height. Answers are used one
    // per question, in order, and a nullopt answer plays the cancelled question.
    struct Case {
        const char* name;
        std::int64_t kind;
        bool same;
        double reference;
        double sample;
        std::vector<std::optional<double>> answers;
        std::vector<structAsked> asked;
        double finalReference;
        double finalSample;
    };
    // A reference of 0 or less is asked for first. With same-value on, the sample is checked next.
    // For mass the full container must weigh more than the empty one, so a value equal to it (8
    // and 8) is asked again with lower limit 8. Volume and diameter upper limits are the reference
    // times 1.0001 (10 to 10.001, 36 to 36.0036). An answered reference sets the next limit (20 to
    // 20.002). Without same-value the sample goes unchecked, and a cancelled question keeps the
    // old value.
    const Case cases[] = {
        {"mass reference missing",
         1,
         false,
         0.0,
         10.0,
         {8.0},
         {{"Empty container mass in g:", massReference, 0.0, 18446744073709551616.0}},
         8.0,
         10.0},
        {"full container below empty",
         1,
         true,
         8.0,
         5.0,
         {12.0},
         {{"Full container Mass in g:", massSample, 8.0, 4294967295.0}},
         8.0,
         12.0},
        {"full container equal to empty",
         1,
         true,
         8.0,
         8.0,
         {9.0},
         {{"Full container Mass in g:", massSample, 8.0, 4294967295.0}},
         8.0,
         9.0},
        {"full container above empty", 1, true, 8.0, 9.0, {}, {}, 8.0, 9.0},
        {"shared volume missing",
         2,
         true,
         10.0,
         0.0,
         {6.0},
         {{"Volume of the sample in ml:", volumeSample, 0.0, 10.001}},
         10.0,
         6.0},
        {"negative core diameter",
         3,
         true,
         36.0,
         -1.0,
         {30.0},
         {{"Diameter of the core in mm:", diameterSample, 0.0, 36.0036}},
         36.0,
         30.0},
        {"reference then shared value",
         2,
         true,
         0.0,
         0.0,
         {20.0, 15.0},
         {{"Reference volume for correction in ml:", volumeReference, 0.0, 18446744073709551616.0},
          {"Volume of the sample in ml:", volumeSample, 0.0, 20.002}},
         20.0,
         15.0},
        {"no shared value, none asked", 4, false, 25.0, 0.0, {}, {}, 25.0, 0.0},
        {"no correction", 0, false, 0.0, 0.0, {}, {}, 0.0, 0.0},
        {"cancelled question keeps the value",
         1,
         false,
         0.0,
         10.0,
         {std::nullopt},
         {{"Empty container mass in g:", massReference, 0.0, 18446744073709551616.0}},
         0.0,
         10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScriptedOperator messages;
        for (const auto& answer : c.answers) messages.valueAnswers.push_back(answer);
        double reference = c.reference;
        double sample = c.sample;
        // reference and sample are passed by reference, and each accepted answer overwrites the
        // value it was asked for.
        CheckCorrectionValues(messages, c.kind, c.same, reference, sample);
        // The count is asserted first, so the loop below never indexes past the recorded
        // questions.
        ASSERT_EQ(messages.valueQuestions.size(), c.asked.size());
        for (std::size_t i = 0; i < c.asked.size(); ++i) {
            const structValueQuestion& q = messages.valueQuestions[i];
            EXPECT_EQ(U8(q.label), c.asked[i].label);
            EXPECT_EQ(U8(q.message), c.asked[i].message);
            EXPECT_DOUBLE_EQ(q.lower, c.asked[i].lower);
            EXPECT_DOUBLE_EQ(q.upper, c.asked[i].upper);
            // Every question is asked with its limits switched on and zero disallowed.
            EXPECT_TRUE(q.limitsOn);
            EXPECT_FALSE(q.zeroAllowed);
        }
        EXPECT_DOUBLE_EQ(reference, c.finalReference);
        EXPECT_DOUBLE_EQ(sample, c.finalSample);
    }
}

// Mass with an empty-container mass of 0 asks once when the page is left. The answer 8 goes both
// into the wizard data and back into the page's reference control.
TEST(WizardCorrectionChecksTest, LeavingThePageAsksAndWritesTheAnswer) {
    Page p(Session(1, 2, Medium::Meter));
    p.page.ChooseCorrection(2);  // mass, empty container mass still 0
    p.messages.valueAnswers.push_back(8.0);
    p.page.Hide();
    ASSERT_EQ(p.messages.valueQuestions.size(), 1u);
    EXPECT_EQ(U8(p.messages.valueQuestions[0].label), "Empty container mass in g:");
    EXPECT_DOUBLE_EQ(p.session.data.correctionReference, 8.0);
    EXPECT_DOUBLE_EQ(p.page.Controls().reference, 8.0);
}

}  // namespace
}  // namespace kestrion
