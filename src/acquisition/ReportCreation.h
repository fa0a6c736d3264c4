// The report wizard's settings record and the hand-over that turns a finished wizard into a
// new report: every item is copied into the new document, with the few adjustments a new
// report needs (closing blank under drift correction, position and depth columns, no
// container value without container correction).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Catalogues.h"
#include "core/MeasureUnit.h"
#include "report/Command.h"

namespace kestrion {

class CKestrionDoc;

// What the wizard pages edit, with the values a wizard run starts from.
struct structWizardData {
    std::int64_t reportFamily = -1;  // -1: not chosen
    std::int64_t sensorIndex = -1;   // -1: not chosen
    std::int64_t displayedCharacteristic = 1;

    // The chosen medium: "Manual Entry" or the chosen meter's description, and its list
    // value (-2 manual entry, -1 none, otherwise the meter's place in the meter list).
    std::u16string mediumText;
    std::int64_t mediumIndex = -1;
    // The chosen meter. Until the meter layer exists only what a report keeps of it is
    // held: its transport (-1 not determined, 0 serial, 1 USB).
    std::int64_t meterTransport = -1;
    // The identification texts the type page shows for the chosen meter.
    std::u16string meterIdentification = u"Unknown";
    std::u16string meterConnection = u"N/C";

    std::u16string author;
    std::u16string note;  // "Extra Information:"

    std::int64_t correctionKind = -1;  // -1: not chosen yet
    std::int32_t driftCorrection = 0;
    std::int32_t sameSampleValue = 0;
    std::int32_t containerCorrection = 0;
    std::int32_t frequencyDependent = 0;
    double correctionReference = 0.0;
    double sharedSampleValue = 0.0;
    double containerSusceptibility = 0.0;

    double initialDepth = 0.0;
    double depthIncrement = 0.0;
    double maxDepth = 0.0;
    double gridIncrementX = 0.0;
    double gridIncrementY = 0.0;
    double gridStartX = 0.0;
    double gridStartY = 0.0;
    double gridSizeX = 0.0;
    double gridSizeY = 0.0;
    std::int32_t gridCountX = 0;
    std::int32_t gridCountY = 0;
    std::int32_t autoDepth = 0;
    std::int32_t autoDepthInterruption = 0;
    std::int32_t autoGrid = 0;
    std::int32_t reserved = 0;

    structMeasurementProtocol protocol = NewWizardProtocol();

    std::int64_t columns = 0;
    std::int64_t graphKind = 0;
    // Background, axis and text, plot, lowest value, highest value: what the graph page
    // shows before the operator changes anything, so that a report whose graph page was
    // never opened draws its grid from blue to red, not from white (invisible) to black.
    std::array<std::uint32_t, 5> graphColours = {
        static_cast<std::uint32_t>(kColourWhite), static_cast<std::uint32_t>(kColourBlack),
        static_cast<std::uint32_t>(kColourRed), static_cast<std::uint32_t>(kColourBlue),
        static_cast<std::uint32_t>(kColourRed)};
    std::int64_t notationKind = 0;
    std::int64_t fixedExponent = -4;
    std::int64_t digits = 4;
    std::vector<structMeasureUnit> units = NewMeasureUnitList();

    // The no-sensor and manual-entry notices are shown once per wizard run.
    std::int32_t noSensorNoticeShown = 0;
    std::int32_t manualEntryNoticeShown = 0;

    // No commands, one cycle.
    static structMeasurementProtocol NewWizardProtocol() {
        structMeasurementProtocol protocol;
        protocol.cycles = 1;
        return protocol;
    }
};

// Fills a freshly constructed document from a finished wizard and marks it modified, so
// that closing the new report always asks whether to save it. Also sets the process-wide
// measurement type to the wizard's displayed characteristic.
void CreateReportFromWizard(const structWizardData& wizard, CKestrionDoc& document);

}  // namespace kestrion
