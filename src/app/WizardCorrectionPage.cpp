/*
 * Holds the state of the wizard's correction page and moves it between the page's controls and the
 * wizard data. Show rebuilds the controls from the session's report family, sensor and entry mode
 * when a reinitialisation is pending. Choosing a correction kind loads that kind's defaults and
 * decides which boxes take input. The operator's setters then edit the controls, each gated by its
 * enabled flag. Hide runs the leaving checks, copies every control into structWizardData, and
 * tells the frame when drift correction or frequency dependence switched.
 */
#include "app/WizardCorrectionPage.h"

#include "core/Catalogues.h"

namespace kestrion {

namespace {

// Sensors with a correction of their own, and those that never measure in a container.
constexpr std::int64_t kSensorTQ4B = 2;
constexpr std::int64_t kSensorTQ4C = 3;
constexpr std::int64_t kSensorTQ4E = 5;
constexpr std::int64_t kSensorTQ4G = 7;
constexpr std::int64_t kSensorTQ4K = 9;

// What choosing a correction puts into the values and controls.
struct structCorrectionDefaults {
    double reference;
    double sampleValue;
    bool referenceEditable;
};

// Any kind other than the four named ones, kCorrectionNone included, gets zero values and a
// read-only reference. For example, a diameter correction starts with reference 36, an editable
// reference box and sample value 0.
structCorrectionDefaults DefaultsOf(std::int64_t kind) {
    switch (kind) {
        case kCorrectionMass:
            return {0.0, 10.0, true};
        case kCorrectionVolume:
            return {10.0, 0.0, false};
        case kCorrectionDiameter:
            return {36.0, 0.0, true};
        case kCorrectionHeight:
            return {25.0, 0.0, false};
        default:
            return {0.0, 0.0, false};
    }
}

// Builds a question with limits that refuses zero. On a cancelled question it returns false and
// leaves `value` untouched, so a caller that ignores the result keeps the old value.
bool AskValue(IOperatorMessages& messages, std::u16string message, std::u16string label,
              double lower, double upper, double& value) {
    structValueQuestion question;
    question.message = std::move(message);
    question.label = std::move(label);
    question.limitsOn = true;
    question.zeroAllowed = false;
    question.lower = lower;
    question.upper = upper;
    if (!messages.AskValue(question))
        return false;
    value = question.value;
    return true;
}

}  // namespace

void CheckCorrectionValues(IOperatorMessages& messages, std::int64_t kind, bool sameValue,
                           double& reference, double& sampleValue) {
    // Kinds at or below kCorrectionNone carry no reference or sample value to check.
    if (kind <= kCorrectionNone)
        return;
    // The negated comparison treats NaN as missing too, alongside zero and negative values.
    if (!(reference > 0.0))
        AskValue(messages, GetReferenceError(kind), GetReferenceLabel(kind) + u":", 0.0,
                 kReferenceUpperLimit, reference);
    // Without a shared sample value each sample brings its own later, so only the reference is
    // checked here.
    if (!sameValue)
        return;
    if (kind != kCorrectionMass) {
        // The upper limit lets the sample value reach just past the reference. For example,
        // reference 25 gives the range 0 to 25.0025.
        if (!(sampleValue > 0.0))
            AskValue(messages, GetSampleError(kind), GetSampleValueLabel(kind) + u":", 0.0,
                     reference * 1.0001, sampleValue);
    } else if (reference >= sampleValue) {
        // The full container weighs more than the empty one.
        AskValue(messages, GetSampleError(kind), GetSampleValueLabel(kind) + u":", reference,
                 kFullContainerUpperLimit, sampleValue);
    }
}

// Captions are set for no correction so that Controls() has text even before the first Show.
CWizardCorrectionPage::CWizardCorrectionPage(structWizardSession& session, IWizardNotify& frame,
                                             IOperatorMessages& messages)
    : session_(session), frame_(frame), messages_(messages) {
    SetCaptions(kCorrectionNone);
}

// reinitialise_ starts true, so the first Show always rebuilds. Later Shows rebuild only after
// RequestReinitialise, which lets the operator's choices survive moving between pages.
void CWizardCorrectionPage::Show() {
    if (reinitialise_)
        Reinitialise();
    reinitialise_ = false;
}

void CWizardCorrectionPage::Hide() {
    // The checks run first so that values the operator supplies to their questions are the ones
    // stored below.
    CheckCorrectionValues(messages_, controls_.kind, controls_.sameValue, controls_.reference,
                          controls_.sampleValue);
    structWizardData& data = session_.data;
    // Compared before the copy; afterwards the data would always match the controls.
    const bool switched = data.driftCorrection != (controls_.driftCorrection ? 1 : 0) ||
                          data.frequencyDependent != (controls_.frequencyDependent ? 1 : 0);
    data.correctionKind = controls_.kind;
    data.driftCorrection = controls_.driftCorrection ? 1 : 0;
    data.frequencyDependent = controls_.frequencyDependent ? 1 : 0;
    data.sameSampleValue = controls_.sameValue ? 1 : 0;
    data.containerCorrection = controls_.container ? 1 : 0;
    data.correctionReference = controls_.reference;
    data.sharedSampleValue = controls_.sampleValue;
    // The operator sees a positive value and the wizard keeps it negated: an entered 2.5 is stored
    // as -2.5.
    data.containerSusceptibility = -controls_.containerValue;
    // A reinitialisation changes these boxes without the operator touching them; the
    // protocol's default depends on them all the same.
    if (switched)
        frame_.Notify(WizardNotice::CorrectionChanged);
}

void CWizardCorrectionPage::Reinitialise() {
    // Starts from default controls: only the not-applicable item, nothing ticked, drift correction
    // enabled, container disabled.
    controls_ = structCorrectionControls{};
    SetCaptions(kCorrectionNone);

    const std::int64_t family = session_.data.reportFamily;
    if (family == kFamilySampleStudy) {
        controls_.driftCorrection = true;
        controls_.containerEnabled = true;
    } else if (family == kFamilyDriftCheck) {
        controls_.driftEnabled = false;
    }

    // Sensors not named here keep only the not-applicable item. The TQ4C and TQ4G select their own
    // correction at once, while the TQ4B starts with none and is the only sensor that enables
    // frequency dependence.
    switch (session_.data.sensorIndex) {
        case kSensorTQ4B:
            controls_.corrections = {GetCorrectionName(kCorrectionNone),
                                     GetCorrectionName(kCorrectionVolume),
                                     GetCorrectionName(kCorrectionMass)};
            controls_.frequencyEnabled = true;
            SelectCorrection(kCorrectionNone);
            break;
        case kSensorTQ4C:
            controls_.corrections = {GetCorrectionName(kCorrectionNone),
                                     GetCorrectionName(kCorrectionDiameter)};
            SelectCorrection(kCorrectionDiameter);
            break;
        case kSensorTQ4G:
            controls_.corrections = {GetCorrectionName(kCorrectionNone),
                                     GetCorrectionName(kCorrectionHeight)};
            SelectCorrection(kCorrectionHeight);
            break;
        case kSensorTQ4E:
        case kSensorTQ4K:
            controls_.containerEnabled = false;
            break;
        default:
            break;
    }

    // This runs after the family switch so that it overrides the drift correction a sample study
    // turned on.
    if (session_.ManualEntry()) {
        // Without a meter there are no blanks to correct the drift with.
        controls_.driftEnabled = false;
        controls_.driftCorrection = false;
    }
}

// Selects the item whose name parses to `kind`. When none matches, the previous index stays, but
// the kind's defaults and captions are applied all the same.
void CWizardCorrectionPage::SelectCorrection(std::int64_t kind) {
    for (std::size_t i = 0; i < controls_.corrections.size(); ++i)
        if (ParseCorrectionName(controls_.corrections[i]) == kind)
            controls_.selectedCorrection = i;
    ApplyKind(kind);
}

void CWizardCorrectionPage::ChooseCorrection(std::size_t item) {
    if (item >= controls_.corrections.size())
        return;
    // A name that does not parse gives a negative kind, which is treated as no correction below.
    const std::int64_t kind = ParseCorrectionName(controls_.corrections[item]);
    controls_.selectedCorrection = item;
    ApplyKind(kind < 0 ? kCorrectionNone : kind);
}

// Every choice resets the reference and sample value to the kind's defaults, discarding what the
// operator typed for the previous kind.
void CWizardCorrectionPage::ApplyKind(std::int64_t kind) {
    const structCorrectionDefaults defaults = DefaultsOf(kind);
    controls_.kind = kind;
    controls_.reference = defaults.reference;
    controls_.sampleValue = defaults.sampleValue;
    controls_.referenceEditable = defaults.referenceEditable;
    switch (kind) {
        case kCorrectionMass:
            // The mass correction asks every sample's full-container mass; the shared value
            // is the sample's volume.
            controls_.sameValueEnabled = false;
            controls_.sameValue = false;
            controls_.sampleEnabled = true;
            break;
        case kCorrectionVolume:
        case kCorrectionHeight:
            controls_.sameValueEnabled = true;
            // Volume and height keep whatever same-value tick the previous kind left, and enable
            // the sample box to match it.
            controls_.sampleEnabled = controls_.sameValue;
            if (kind == kCorrectionHeight)
                controls_.containerValue = kVialContainerSusceptibility;
            break;
        case kCorrectionDiameter:
            // A core keeps its diameter along its length.
            controls_.sameValueEnabled = false;
            controls_.sameValue = true;
            controls_.sampleEnabled = true;
            break;
        default:
            controls_.sameValueEnabled = false;
            controls_.sameValue = false;
            controls_.sampleEnabled = false;
            break;
    }
    SetCaptions(kind);
}

void CWizardCorrectionPage::SetCaptions(std::int64_t kind) {
    controls_.referenceCaption = GetReferenceLabel(kind) + u":";
    controls_.sampleCaption = GetSampleEntryLabel(kind) + u":";
    controls_.sameValueCaption = GetSameValueLabel(kind);
}

// The frame is told only on a real change, because the protocol's default depends on this box.
void CWizardCorrectionPage::SetDriftCorrection(bool on) {
    if (!controls_.driftEnabled || controls_.driftCorrection == on)
        return;
    controls_.driftCorrection = on;
    frame_.Notify(WizardNotice::CorrectionChanged);
}

void CWizardCorrectionPage::SetFrequencyDependent(bool on) {
    if (!controls_.frequencyEnabled || controls_.frequencyDependent == on)
        return;
    controls_.frequencyDependent = on;
    frame_.Notify(WizardNotice::CorrectionChanged);
}

// Ticking copies the reference into the sample value as a starting point. Unticking keeps the last
// value but closes its box.
void CWizardCorrectionPage::SetSameValue(bool on) {
    if (!controls_.sameValueEnabled)
        return;
    controls_.sameValue = on;
    controls_.sampleEnabled = on;
    if (on)
        controls_.sampleValue = controls_.reference;
}

void CWizardCorrectionPage::SetContainer(bool on) {
    if (!controls_.containerEnabled)
        return;
    controls_.container = on;
    UpdateContainerControls();
}

// The measure button stays off in manual entry, where there is no meter to measure the container
// with.
void CWizardCorrectionPage::UpdateContainerControls() {
    controls_.containerValueEnabled = controls_.container;
    controls_.measureEnabled = controls_.container && !session_.ManualEntry();
}

// The reference is editable only for the mass and diameter corrections, by DefaultsOf.
void CWizardCorrectionPage::SetReference(double value) {
    if (controls_.referenceEditable)
        controls_.reference = value;
}

void CWizardCorrectionPage::SetSampleValue(double value) {
    if (controls_.sampleEnabled)
        controls_.sampleValue = value;
}

void CWizardCorrectionPage::SetContainerValue(double value) {
    if (controls_.containerValueEnabled)
        controls_.containerValue = value;
}

}  // namespace kestrion
