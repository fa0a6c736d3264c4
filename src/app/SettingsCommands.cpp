/*
 * Turns each settings dialog's OK into changes to the report. Every Apply function first asks
 * RefuseWhileRunning and hands that refusal back unchanged if a run is on. It then checks its own
 * values, writes them into the document's fields and sets the modified flag. An empty
 * SettingsResult means the command was applied; a filled one carries a kind, text, caption and
 * icon for the view to show. Meters are identified by matching FormatMeterDescription text rather
 * than list positions, and that match becomes either the report's index or a dialog item. Only the
 * meter, protocol and position commands change the sequencer; the others take it as const, only
 * for the refusal check.
 */
#include "app/SettingsCommands.h"

#include "acquisition/ProtocolRules.h"
#include "acquisition/Sequencer.h"
#include "core/Catalogues.h"
#include "meters/SwitchBoard.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

// Builds the refusal for values the dialog cannot pass, copying both views into owned strings held
// by the refusal.
structSettingsRefusal InvalidValues(std::u16string_view text, std::u16string_view caption,
                                    MessageIcon icon) {
    return structSettingsRefusal{SettingsRefusalKind::InvalidValues, std::u16string(text),
                                 std::u16string(caption), icon};
}

}  // namespace

// --- refusals -----------------------------------------------------------------------------

bool RunInProgress(const CAcquisitionSequencer& run) {
    const structRunState& state = run.RunState();
    // A run counts as on while it is acquiring or whenever its position state is anything but
    // RUN_IDLE, so a run that has stopped acquiring but is not yet idle still refuses changes.
    return state.acquiring || state.position.state != RUN_IDLE;
}

SettingsResult RefuseWhileRunning(const CAcquisitionSequencer& run) {
    if (!RunInProgress(run))
        return std::nullopt;
    // This refusal always carries the same running text and caption with an information icon,
    // whichever command asked.
    return structSettingsRefusal{SettingsRefusalKind::RunInProgress, kSettingsRunningText,
                                 kSettingsRunningCaption, MessageIcon::Information};
}

// --- meter selection ----------------------------------------------------------------------

std::optional<std::size_t> FindReportMeter(std::u16string_view meterDescription,
                                           const std::vector<structMeterInfo>& list) {
    // Manual Entry and an empty description return none before the list is searched, so neither
    // can match a listed meter.
    if (meterDescription.empty() || meterDescription == kManualEntryMeterText)
        return std::nullopt;
    // The text names the model, the connection and the port, and for a second-generation
    // meter its number (from its serial number): what stays the same from scan to scan. A
    // first-generation meter's number is only the order it was found in, which its port
    // replaces in the text.
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The first match wins: if two listed meters format to the same text, the lower position
        // is returned.
        if (FormatMeterDescription(list[i]) == meterDescription)
            return i;
    }
    return std::nullopt;
}

std::int64_t UpdateReportMeterIndex(CKestrionDoc& document,
                                    const std::vector<structMeterInfo>* list) {
    // Manual entry needs no list, so its index is set to kMeterIndexManualEntry even when list is
    // null.
    if (document.meterDescription == kManualEntryMeterText) {
        document.meterIndex = kMeterIndexManualEntry;
    } else {
        std::optional<std::size_t> found;
        // A null list leaves found empty, so the index falls to kMeterIndexNone instead of keeping
        // an earlier position.
        if (list != nullptr)
            found = FindReportMeter(document.meterDescription, *list);
        document.meterIndex = found ? static_cast<std::int64_t>(*found) : kMeterIndexNone;
    }
    return document.meterIndex;
}

std::optional<std::size_t> PreselectedMediumItem(std::u16string_view meterDescription,
                                                 const std::vector<structMeterInfo>& list) {
    if (meterDescription == kManualEntryMeterText)
        return 0;
    // Item 0 is Manual Entry, so every meter item is its list position plus one; for example, a
    // meter at position 2 becomes item 3.
    if (const std::optional<std::size_t> found = FindReportMeter(meterDescription, list))
        return *found + 1;
    return std::nullopt;
}

SettingsResult ApplyMeterSelection(CKestrionDoc& document, CAcquisitionSequencer& run,
                                   const structMeterChoice& choice) {
    if (SettingsResult refused = RefuseWhileRunning(run))
        return refused;
    // A negative value other than the manual entry one, such as the -1 of an OK without a choice,
    // is refused with a warning before the sequencer or the report changes.
    if (choice.value != kMeterIndexManualEntry && choice.value < 0)
        return InvalidValues(kNoMeterChosenText, kNoMeterChosenCaption, MessageIcon::Warning);

    if (choice.value == kMeterIndexManualEntry) {
        // Manual entry binds the sequencer with an empty meter description and stores
        // kMeterTransportUnknown, because there is no device whose transport could be kept.
        run.SelectMeter(choice.value, structMeterInfo{});
        document.meterDescription = kManualEntryMeterText;
        document.meterTransport = kMeterTransportUnknown;
    } else {
        run.SelectMeter(choice.value, choice.meter);
        document.meterDescription = FormatMeterDescription(choice.meter);
        document.meterTransport = choice.meter.transport;
    }
    document.meterIndex = choice.value;
    document.SetModifiedFlag(true);
    // "Select Meter" for a meter that reports a problem, the start caption otherwise.
    run.RecomputeCaptions();
    return std::nullopt;
}

// --- measurement protocol -----------------------------------------------------------------

SettingsResult ApplyProtocolSettings(CKestrionDoc& document, CAcquisitionSequencer& run,
                                     const structProtocolChoice& choice) {
    if (SettingsResult refused = RefuseWhileRunning(run))
        return refused;

    structMeasurementProtocol protocol;
    protocol.commands = choice.commands;
    // The cycle count is clamped before it is stored or compared, so an entry that clamps to the
    // old count does not count as a change.
    protocol.cycles = ClampEnteredCycles(choice.cycles);
    protocol.protocolFlag = choice.protocolFlag;
    // Any non-zero drift correction value appends the closing blank before the total and the
    // comparison below, so they see the same command list the report will store.
    if (document.driftCorrection != 0)
        AppendFinalBlank(protocol);
    // The total counts the commands the report keeps, the closing blank included.
    protocol.totalMeasurements = ComputeTotalMeasurements(protocol.commands, protocol.cycles);

    // protocolFlag takes no part in this test: a change to the flag alone is stored but leaves the
    // run position where it is.
    const bool changed = protocol.commands != document.protocol.commands ||
                         protocol.cycles != document.protocol.cycles;
    // The whole protocol is replaced and the report is marked modified even when nothing differs.
    document.protocol = protocol;
    document.SetModifiedFlag(true);
    if (changed)
        run.RestartRunPosition();
    return std::nullopt;
}

// --- table columns ------------------------------------------------------------------------

SettingsResult ApplyTableSettings(CKestrionDoc& document, const CAcquisitionSequencer& run,
                                  const CTableColumnsModel& boxes) {
    if (SettingsResult refused = RefuseWhileRunning(run))
        return refused;
    // The old mask is replaced entirely by the boxes' bits; none of its previous bits are kept.
    document.columns = boxes.Mask();
    document.SetModifiedFlag(true);
    return std::nullopt;
}

// --- graph --------------------------------------------------------------------------------

SettingsResult ApplyGraphSettings(CKestrionDoc& document, const CAcquisitionSequencer& run,
                                  const structGraphChoice& choice) {
    if (SettingsResult refused = RefuseWhileRunning(run))
        return refused;
    document.graphKind = choice.graphKind;
    // All five colours are copied together as one array.
    document.graphColours = choice.colours;
    document.SetModifiedFlag(true);
    return std::nullopt;
}

// --- number format ------------------------------------------------------------------------

SettingsResult ApplyNumberFormat(CKestrionDoc& document, const CAcquisitionSequencer& run,
                                 const structNumberFormatChoice& choice) {
    if (SettingsResult refused = RefuseWhileRunning(run))
        return refused;
    // Only the fixed-exponent notation checks the exponent. The text must have parsed, and the
    // value must lie within kLowestTypedExponent to kHighestTypedExponent, both ends included. An
    // empty optional is refused before it is dereferenced.
    if (choice.notationKind == kNotationFixedExponent &&
        (!choice.fixedExponent || *choice.fixedExponent < kLowestTypedExponent ||
         *choice.fixedExponent > kHighestTypedExponent))
        return InvalidValues(kInvalidExponentMessage, kInvalidExponentCaption, MessageIcon::Error);

    // Without the fixed-exponent notation a text that is no number leaves the exponent as
    // it was; it is not used then.
    if (choice.fixedExponent)
        document.fixedExponent = *choice.fixedExponent;
    // Digits, notation, units and measurement type are stored as given, with no range check here.
    document.digits = choice.digits;
    document.notationKind = choice.notationKind;
    document.units = choice.units;
    document.measurementType = choice.measurementType;
    document.SetModifiedFlag(true);
    return std::nullopt;
}

// --- positions ----------------------------------------------------------------------------

SettingsResult ApplyPositionSettings(CKestrionDoc& document, CAcquisitionSequencer& run,
                                     const structPositionValues& values, const CGreat& positionX,
                                     const CGreat& positionY) {
    if (SettingsResult refused = RefuseWhileRunning(run))
        return refused;
    // The switches are stored as 1 or 0, each numeric entry is wrapped in CGreat, and the two grid
    // counts are cast to std::int32_t.
    document.autoDepth = values.autoDepth ? 1 : 0;
    document.autoDepthInterruption = values.autoDepthInterruption ? 1 : 0;
    document.initialDepth = CGreat(values.initialDepth);
    document.depthIncrement = CGreat(values.depthIncrement);
    document.maxDepth = CGreat(values.maxDepth);
    document.autoGrid = values.autoGrid ? 1 : 0;
    document.gridStartX = CGreat(values.startX);
    document.gridStartY = CGreat(values.startY);
    document.gridIncrementX = CGreat(values.incrementX);
    document.gridIncrementY = CGreat(values.incrementY);
    document.gridCountX = static_cast<std::int32_t>(values.countX);
    document.gridCountY = static_cast<std::int32_t>(values.countY);
    document.gridSizeX = CGreat(values.sizeX);
    document.gridSizeY = CGreat(values.sizeY);
    document.SetModifiedFlag(true);

    // The run's report is `document`: the walk restarts when the position is its grid start.
    run.SetGridCursor(positionX, positionY);
    return std::nullopt;
}

}  // namespace kestrion
