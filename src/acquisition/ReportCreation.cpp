/*
 * Turns a finished report wizard into the contents of a new report document. Each wizard value is
 * copied across, and the decimal settings become CGreat values. Three adjustments depend on the
 * wizard's switches: a closing blank is appended to the protocol, the container value is zeroed,
 * and the position or depth columns are added. Once every field is filled, the document's
 * new-document handling runs and the report is marked modified.
 */
#include "acquisition/ReportCreation.h"

#include "acquisition/ProtocolRules.h"
#include "core/DisplayedCharacteristic.h"
#include "platform/SystemTime.h"
#include "report/ReportDocument.h"

namespace kestrion {

void CreateReportFromWizard(const structWizardData& wizard, CKestrionDoc& doc) {
    // The protocol is copied before the drift check below, so the final blank is appended to the
    // document's copy only. The const wizard's protocol keeps no such blank.
    doc.protocol.totalMeasurements = wizard.protocol.totalMeasurements;
    doc.protocol.cycles = wizard.protocol.cycles;
    doc.protocol.protocolFlag = wizard.protocol.protocolFlag;
    doc.protocol.commands = wizard.protocol.commands;
    if (wizard.driftCorrection != 0) {
        // Drift is measured between the blanks that close one cycle and open the next.
        AppendFinalBlank(doc.protocol);
    }

    doc.meterDescription = wizard.mediumText;
    doc.created = CurrentUtcTime();
    doc.author = wizard.author;
    doc.note = wizard.note;
    doc.reportFamily = wizard.reportFamily;
    doc.measurementType = wizard.displayedCharacteristic;
    SetDisplayedCharacteristic(wizard.displayedCharacteristic);
    doc.sensorIndex = wizard.sensorIndex;
    doc.meterIndex = wizard.mediumIndex;
    doc.driftCorrection = wizard.driftCorrection;
    doc.correctionKind = wizard.correctionKind;
    doc.sameSampleValue = wizard.sameSampleValue;
    doc.containerCorrection = wizard.containerCorrection;
    doc.frequencyDependent = wizard.frequencyDependent;

    doc.correctionReference = CGreat(wizard.correctionReference);
    doc.sharedSampleValue = CGreat(wizard.sharedSampleValue);
    doc.containerSusceptibility = CGreat(wizard.containerSusceptibility);
    doc.initialDepth = CGreat(wizard.initialDepth);
    doc.depthIncrement = CGreat(wizard.depthIncrement);
    doc.maxDepth = CGreat(wizard.maxDepth);
    doc.gridIncrementX = CGreat(wizard.gridIncrementX);
    doc.gridIncrementY = CGreat(wizard.gridIncrementY);
    doc.gridStartX = CGreat(wizard.gridStartX);
    doc.gridStartY = CGreat(wizard.gridStartY);
    doc.gridSizeX = CGreat(wizard.gridSizeX);
    doc.gridSizeY = CGreat(wizard.gridSizeY);
    // This override must come after the copy above, or the copied value would stand. Any nonzero
    // containerCorrection keeps the wizard's value.
    if (wizard.containerCorrection == 0) {
        // Whatever the correction page last held is not a container value of this report.
        doc.containerSusceptibility = CGreat(std::int64_t{0});
    }

    doc.gridCountX = wizard.gridCountX;
    doc.gridCountY = wizard.gridCountY;
    doc.autoDepth = wizard.autoDepth;
    doc.autoDepthInterruption = wizard.autoDepthInterruption;
    doc.autoGrid = wizard.autoGrid;
    doc.reserved = wizard.reserved;

    // Column bits are only added, never cleared. For example, with autoGrid 1 the report gets
    // kColumnPosition even if the wizard's columns lacked it, and with autoGrid 0 a position bit
    // the wizard set stays.
    doc.columns = wizard.columns;
    if (wizard.autoGrid != 0)
        doc.columns |= kColumnPosition;
    if (wizard.autoDepth != 0)
        doc.columns |= kColumnDepth;

    doc.graphKind = wizard.graphKind;
    doc.graphColours = wizard.graphColours;
    doc.fixedExponent = wizard.fixedExponent;
    doc.digits = wizard.digits;
    doc.notationKind = wizard.notationKind;
    doc.units = wizard.units;
    doc.meterTransport = wizard.meterTransport;

    // This is called last, once every field holds the wizard's values, and the modified flag is
    // set after it.
    doc.OnNewDocument();
    doc.SetModifiedFlag();
}

}  // namespace kestrion
