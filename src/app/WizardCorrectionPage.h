// The report wizard's correction page without widgets: the specific correction with its
// reference and shared sample value, drift correction, frequency dependence and the
// container's own susceptibility. The Qt page shows Controls() and hands the operator's
// input to the setters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/WizardSession.h"
#include "core/OperatorMessages.h"

namespace kestrion {

inline constexpr char16_t kNotApplicableCorrection[] = u"Not Applicable";
// The container susceptibility a height-specific correction starts with (the calibration
// vial's own), as the single-precision value it has always been kept in.
inline constexpr double kVialContainerSusceptibility = static_cast<double>(0.691f);
// The upper limits of the values the leaving checks ask for.
inline constexpr double kReferenceUpperLimit = 18446744073709551616.0;  // 2^64
inline constexpr double kFullContainerUpperLimit = 4294967295.0;

// What the page's controls show and which of them take input.
struct structCorrectionControls {
    std::vector<std::u16string> corrections{kNotApplicableCorrection};
    std::size_t selectedCorrection = 0;
    std::int64_t kind = 0;

    bool driftCorrection = false;
    bool driftEnabled = true;
    bool frequencyDependent = false;
    bool frequencyEnabled = false;
    bool sameValue = false;
    bool sameValueEnabled = false;
    bool container = false;
    bool containerEnabled = false;

    double reference = 0.0;
    bool referenceEditable = false;
    double sampleValue = 0.0;
    bool sampleEnabled = false;
    double containerValue = 0.0;  // as the operator sees it (the wizard keeps it negated)
    bool containerValueEnabled = false;
    bool measureEnabled = false;

    std::u16string referenceCaption;
    std::u16string sampleCaption;
    std::u16string sameValueCaption;
};

// The checks made when the page is left: a missing reference value, and a shared sample
// value that is missing or (mass) not above the empty container's mass, are asked for with
// the value question; a cancelled question leaves the value as it was.
void CheckCorrectionValues(IOperatorMessages& messages, std::int64_t kind, bool sameValue,
                           double& reference, double& sampleValue);

class CWizardCorrectionPage {
public:
    CWizardCorrectionPage(structWizardSession& session, IWizardNotify& frame,
                          IOperatorMessages& messages);

    // The family, sensor or medium changed: the next Show starts over.
    void RequestReinitialise() { reinitialise_ = true; }
    bool ReinitialisePending() const { return reinitialise_; }
    void Show();
    // Leaving: the checks, then every item into the wizard data (the container value
    // negated). A switched drift correction or frequency dependence is told to the frame.
    void Hide();

    const structCorrectionControls& Controls() const { return controls_; }

    // The operator's input; each is ignored while its control takes no input.
    void ChooseCorrection(std::size_t item);
    void SetDriftCorrection(bool on);
    void SetFrequencyDependent(bool on);
    void SetSameValue(bool on);
    void SetContainer(bool on);
    void SetReference(double value);
    void SetSampleValue(double value);
    void SetContainerValue(double value);

private:
    void Reinitialise();
    void ApplyKind(std::int64_t kind);
    void SetCaptions(std::int64_t kind);
    void SelectCorrection(std::int64_t kind);
    void UpdateContainerControls();

    structWizardSession& session_;
    IWizardNotify& frame_;
    IOperatorMessages& messages_;
    bool reinitialise_ = true;
    structCorrectionControls controls_;
};

}  // namespace kestrion
