// Handing a finished report wizard over to a new report document.
#include <gtest/gtest.h>

#include "acquisition/ReportCreation.h"
#include "core/DisplayedCharacteristic.h"
#include "report/ReportDocument.h"

namespace kestrion {
namespace {

// Month and day are fixed, and only year and second vary, which is enough to tell two instants
// apart in the comparisons below.
structDateTime Time(std::uint16_t year, std::uint16_t second) {
    structDateTime t;
    t.year = year;
    t.month = 3;
    t.day = 4;
    t.second = second;
    return t;
}

// A wizard run in which every item differs from its starting value.
structWizardData FilledWizard() {
    structWizardData w;
    w.reportFamily = 2;
    w.sensorIndex = 5;
    w.displayedCharacteristic = 2;
    w.mediumText = u"TQ6 #3 (USB)";
    w.mediumIndex = 3;
    w.meterTransport = 1;
    w.author = u"Ann";
    w.note = u"borehole 7";
    w.correctionKind = 3;
    w.driftCorrection = 0;
    w.sameSampleValue = 1;
    w.containerCorrection = 1;
    w.frequencyDependent = 1;
    w.correctionReference = 2.5;
    w.sharedSampleValue = 0.125;
    w.containerSusceptibility = -3.0e-6;
    w.initialDepth = 1.5;
    w.depthIncrement = 0.25;
    w.maxDepth = 30.0;
    w.gridIncrementX = 0.5;
    w.gridIncrementY = 0.75;
    w.gridStartX = -2.0;
    w.gridStartY = 4.0;
    w.gridSizeX = 10.0;
    w.gridSizeY = 12.0;
    w.gridCountX = 21;
    w.gridCountY = 17;
    w.autoDepth = 0;
    w.autoDepthInterruption = 1;
    w.autoGrid = 0;
    w.reserved = 0;
    // The protocol already ends in a blank, and drift correction is off, so the handover is
    // expected to copy it unchanged.
    w.protocol.commands = {{100, 1, 1000.0f, 0}, {200, 2, 500.0f, 0}, {100, 1, 2000.0f, 0}};
    w.protocol.cycles = 4;
    w.protocol.totalMeasurements = 16;
    w.protocol.protocolFlag = true;
    // Gives 0x0041; autoGrid and autoDepth are 0, so no column bits are added to it.
    w.columns = 0x0001 | 0x0040;
    w.graphKind = 1;
    w.graphColours = {1, 2, 3, 4, 5};
    w.notationKind = 2;
    w.fixedExponent = -6;
    w.digits = 3;
    w.units = {{1, 1}, {2, 3}};
    return w;
}

// Checks a default-constructed wizard: unset choices are -1, the meter fields hold their
// placeholder texts, there is one cycle and no commands, and there are two unit entries.
TEST(ReportCreationTest, WizardStartsFromItsDocumentedValues) {
    const structWizardData w;
    EXPECT_EQ(w.reportFamily, -1);
    EXPECT_EQ(w.sensorIndex, -1);
    EXPECT_EQ(w.displayedCharacteristic, 1);
    EXPECT_EQ(w.mediumText, u"");
    EXPECT_EQ(w.mediumIndex, -1);
    EXPECT_EQ(w.meterTransport, -1);
    EXPECT_EQ(w.meterIdentification, u"Unknown");
    EXPECT_EQ(w.meterConnection, u"N/C");
    EXPECT_EQ(w.correctionKind, -1);
    EXPECT_TRUE(w.protocol.commands.empty());
    EXPECT_EQ(w.protocol.cycles, 1);
    // The grid runs from blue (lowest) to red (highest), as the graph page shows it.
    const std::array<std::uint32_t, 5> colours = {0xFFFFFF, 0x000000, 0x0000FF, 0xFF0000, 0x0000FF};
    EXPECT_EQ(w.graphColours, colours);
    EXPECT_EQ(w.notationKind, 0);
    EXPECT_EQ(w.fixedExponent, -4);
    EXPECT_EQ(w.digits, 4);
    ASSERT_EQ(w.units.size(), 2u);
    EXPECT_EQ(w.units[1].characteristic, 2);
    EXPECT_EQ(w.units[1].unit, 3);
}

// The clock returns whatever `now` holds. The document is built at the 2020 instant and handed
// over at the 2021 instant, so `created` must take the handover time and `modified` must keep the
// construction time. The handover also clears the path, marks the document modified, and sets the
// global displayed characteristic to 2.
TEST(ReportCreationTest, EveryItemReachesTheNewReport) {
    const structDateTime constructed = Time(2020, 1);
    const structDateTime handedOver = Time(2021, 2);
    structDateTime now = constructed;
    ScopedUtcClock clock([&] { return now; });
    CKestrionDoc doc;
    doc.SetPathName(u"/old/path.ksr");
    now = handedOver;
    const structWizardData w = FilledWizard();
    CreateReportFromWizard(w, doc);

    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetPathName(), u"");
    EXPECT_EQ(GetDisplayedCharacteristic(), 2);
    EXPECT_EQ(doc.created, handedOver);
    EXPECT_EQ(doc.modified, constructed);
    EXPECT_EQ(doc.protocol, w.protocol);  // drift correction off: no blank appended
    EXPECT_EQ(doc.meterDescription, w.mediumText);
    EXPECT_EQ(doc.meterIndex, 3);
    EXPECT_EQ(doc.meterTransport, 1);
    EXPECT_EQ(doc.author, w.author);
    EXPECT_EQ(doc.note, w.note);
    EXPECT_EQ(doc.reportFamily, 2);
    EXPECT_EQ(doc.sensorIndex, 5);
    EXPECT_EQ(doc.correctionKind, 3);
    EXPECT_EQ(doc.driftCorrection, 0);
    EXPECT_EQ(doc.sameSampleValue, 1);
    EXPECT_EQ(doc.containerCorrection, 1);
    EXPECT_EQ(doc.frequencyDependent, 1);
    // The table holds references to the document's CGreat fields, so one loop can compare each of
    // them with a CGreat built from the expected double.
    const struct {
        const char* name;
        const CGreat& value;
        double expected;
    } values[] = {
        {"correctionReference", doc.correctionReference, 2.5},
        {"sharedSampleValue", doc.sharedSampleValue, 0.125},
        {"containerSusceptibility", doc.containerSusceptibility, -3.0e-6},
        {"initialDepth", doc.initialDepth, 1.5},
        {"depthIncrement", doc.depthIncrement, 0.25},
        {"maxDepth", doc.maxDepth, 30.0},
        {"gridIncrementX", doc.gridIncrementX, 0.5},
        {"gridIncrementY", doc.gridIncrementY, 0.75},
        {"gridStartX", doc.gridStartX, -2.0},
        {"gridStartY", doc.gridStartY, 4.0},
        {"gridSizeX", doc.gridSizeX, 10.0},
        {"gridSizeY", doc.gridSizeY, 12.0},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.name);
        const CGreat expected(v.expected);
        EXPECT_EQ(v.value.mantissa, expected.mantissa);
        EXPECT_EQ(v.value.exponent, expected.exponent);
        EXPECT_TRUE(v.value.IsValid());
        // Every handed-over number must carry precision 8 and lowest exponent -10, whatever value
        // it holds.
        EXPECT_EQ(v.value.maxDigits, 8);
        EXPECT_EQ(v.value.lowestExponent, -10);
    }
    EXPECT_EQ(doc.gridCountX, 21);
    EXPECT_EQ(doc.gridCountY, 17);
    EXPECT_EQ(doc.autoDepth, 0);
    EXPECT_EQ(doc.autoDepthInterruption, 1);
    EXPECT_EQ(doc.autoGrid, 0);
    EXPECT_EQ(doc.columns, 0x0041);
    EXPECT_EQ(doc.graphKind, 1);
    EXPECT_EQ(doc.graphColours, w.graphColours);
    EXPECT_EQ(doc.notationKind, 2);
    EXPECT_EQ(doc.fixedExponent, -6);
    EXPECT_EQ(doc.digits, 3);
    ASSERT_EQ(doc.units.size(), 2u);
    EXPECT_EQ(doc.units[0].unit, 1);
}

// With container correction off, the wizard's -3.0e-6 must not reach the document, and the field
// stays zero with lowest exponent 0. With it on, the value arrives with mantissa -3.0 and lowest
// exponent -10.
TEST(ReportCreationTest, ContainerValueOnlyWithContainerCorrection) {
    for (std::int32_t container : {0, 1}) {
        SCOPED_TRACE(container);
        structWizardData w = FilledWizard();
        w.containerCorrection = container;
        CKestrionDoc doc;
        CreateReportFromWizard(w, doc);
        if (container == 0) {
            EXPECT_TRUE(doc.containerSusceptibility.IsZero());
            EXPECT_EQ(doc.containerSusceptibility.lowestExponent, 0);
        } else {
            EXPECT_EQ(doc.containerSusceptibility.mantissa, -3.0);
            EXPECT_EQ(doc.containerSusceptibility.lowestExponent, -10);
        }
    }
}

// Automatic grid positions must OR in 0x0002 and automatic depths 0x0004. The last case already
// has 0x0002 set, and both flags still give 0x0006, so a bit that is already present is kept once.
TEST(ReportCreationTest, AutomaticPositionsAndDepthsAddTheirColumns) {
    const struct {
        std::int32_t autoGrid;
        std::int32_t autoDepth;
        std::int64_t columns;
        std::int64_t expected;
    } cases[] = {
        {0, 0, 0x0001, 0x0001},
        {1, 0, 0x0001, 0x0003},
        {0, 1, 0x0001, 0x0005},
        {1, 1, 0x0002, 0x0006},
    };
    for (const auto& c : cases) {
        structWizardData w = FilledWizard();
        w.autoGrid = c.autoGrid;
        w.autoDepth = c.autoDepth;
        w.columns = c.columns;
        CKestrionDoc doc;
        CreateReportFromWizard(w, doc);
        EXPECT_EQ(doc.columns, c.expected) << c.autoGrid << " " << c.autoDepth;
    }
}

// With drift correction on, a protocol that does not end in a blank must gain a blank at its end:
// the protocol's own blank command (2000.0f) when it has one, otherwise defaultBlank. A protocol
// that already ends in a blank, any protocol with drift off, and an empty protocol must all stay
// unchanged, and the cycle count stays 4 in every case.
TEST(ReportCreationTest, DriftCorrectionClosesTheProtocolWithABlank) {
    const structCommand blank{100, 1, 2000.0f, 0};
    const structCommand sample{200, 3, 500.0f, 0};
    const structCommand defaultBlank{100, 1, 1000.0f, 0};
    const struct {
        const char* name;
        std::int32_t drift;
        std::vector<structCommand> commands;
        std::vector<structCommand> expected;
    } cases[] = {
        {"ends in a sample", 1, {blank, sample}, {blank, sample, blank}},
        {"no blank at all", 1, {sample}, {sample, defaultBlank}},
        {"ends in a blank", 1, {blank, sample, blank}, {blank, sample, blank}},
        {"drift off", 0, {blank, sample}, {blank, sample}},
        {"empty", 1, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        structWizardData w = FilledWizard();
        w.driftCorrection = c.drift;
        w.protocol.commands = c.commands;
        CKestrionDoc doc;
        CreateReportFromWizard(w, doc);
        EXPECT_EQ(doc.protocol.commands, c.expected);
        EXPECT_EQ(doc.protocol.cycles, 4);
    }
}

}  // namespace
}  // namespace kestrion
