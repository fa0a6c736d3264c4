// Automatic depth and grid positions as the report wizard's position page and the position
// settings dialog edit them, without widgets: the fields as the operator types them, the
// grid size <-> count recomputation, and the checks made before the settings are taken.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/WizardSession.h"
#include "core/Great.h"
#include "core/OperatorMessages.h"
#include "platform/Locale.h"

namespace kestrion {

inline constexpr char16_t kWholeNumberText[] = u"Please enter a (whole) number";
inline constexpr char16_t kInvalidInputCaption[] = u"INVALID INPUT!";
inline constexpr char16_t kGridIncrementText[] =
    u"The grid's X/Y increment between measurements must be larger than zero. ";
inline constexpr char16_t kGridIntervalsCaption[] = u"Invalid grid intervals!";
inline constexpr char16_t kGridOffsetText[] =
    u"The Min. grid offset is zero (X/Y) and Max. value must be smaller than the interval "
    u"(X/Y). ";
inline constexpr char16_t kGridSizeCaption[] = u"Invalid grid size!";
inline constexpr char16_t kDepthIncrementText[] = u"The depth increment value is invalid. ";
inline constexpr char16_t kDepthIncrementCaption[] = u"Invalid depth value! ";
inline constexpr char16_t kDepthStopText[] = u"The depth auto-stop value is invalid. ";
inline constexpr char16_t kDepthStopCaption[] = u"Invalid depth values! ";

// Grid counts per axis, and the largest increment a grid takes.
inline constexpr std::int32_t kMinGridCount = 1;
inline constexpr std::int32_t kMaxGridCount = 500;
inline constexpr double kMaxGridIncrement = 2147483647.0;

// "The grid size must be between Min. 1x1 and Max. 500x500 ".
std::u16string GridCountRangeText();
// The refusal of a grid with more cells than a report holds records.
std::u16string GridTooLargeText(std::int64_t countX, std::int64_t countY);

// How many whole increments fit into `span`: a quotient a hair below a whole number (0.3 /
// 0.1 gives 2.9999999999999996) counts as that number. 0 for a span or increment that is
// not positive; capped at 2147483647.
std::int64_t WholeSteps(double span, double increment);
// The extent of `count` measurements `increment` apart: (count - 1) × increment, 0 without
// a measurement.
double GridSpan(std::int64_t count, double increment);
// The measurements that fit on `size` at `increment`: the whole steps plus the first one.
std::int64_t GridCountForSize(double size, double increment);

// The settings the page edits, as values.
struct structPositionValues {
    bool autoDepth = false;
    bool autoDepthInterruption = false;
    double initialDepth = 0.0;
    double depthIncrement = 0.0;
    double maxDepth = 0.0;
    bool autoGrid = false;
    double startX = 0.0;
    double startY = 0.0;
    double incrementX = 0.0;
    double incrementY = 0.0;
    std::int64_t countX = 0;
    std::int64_t countY = 0;
    double sizeX = 0.0;
    double sizeY = 0.0;
};

enum class PositionChecks {
    WizardPage,      // every check
    SettingsDialog,  // without the grid start offset check
};

// The checks made before position settings are taken; each failed group tells the
// operator with one OK box. False when any failed.
bool CheckPositionValues(IOperatorMessages& messages, const structPositionValues& values,
                         PositionChecks checks);

// The fields of the page, in the order of the form.
enum class WizardPositionField {
    InitialDepth,
    DepthIncrement,
    MaxDepth,
    StartX,
    StartY,
    IncrementX,
    IncrementY,
    CountX,
    CountY,
    SizeX,
    SizeY,
};
inline constexpr std::size_t kWizardPositionFieldCount = 11;

// The depth and grid form shared by the wizard page and the settings dialog.
class CPositionForm {
public:
    CPositionForm(IOperatorMessages& messages, PositionChecks checks);

    // Everything off and empty; the family decides which of the two check boxes take input
    // (core survey: depth, surface survey: grid, drift check: both).
    void Reinitialise(std::int64_t family);
    // Fills the form from stored settings, both check boxes taking input.
    void Fill(const structPositionValues& values);

    bool AutoDepth() const { return values_.autoDepth; }
    bool AutoDepthInterruption() const { return values_.autoDepthInterruption; }
    bool AutoGrid() const { return values_.autoGrid; }
    bool AutoDepthEnabled() const { return depthBoxEnabled_; }
    bool InterruptionEnabled() const { return depthBoxEnabled_ && values_.autoDepth; }
    bool AutoGridEnabled() const { return gridBoxEnabled_; }
    bool FieldEnabled(WizardPositionField field) const;

    void SetAutoDepth(bool on);
    void SetAutoDepthInterruption(bool on);
    void SetAutoGrid(bool on);

    const std::u16string& Text(WizardPositionField field) const;
    // The operator typed into a field. A count that is not all digits is refused with a
    // message and keeps its text (false). Counts and increments recompute the grid sizes,
    // sizes the counts; a text ending in "." waits to be completed.
    bool SetText(WizardPositionField field, std::u16string_view text);

    // The form as values; empty fields read as 0.
    structPositionValues Values() const;
    bool Check() const;

private:
    void RecomputeSizes();
    void RecomputeCounts();
    double Number(WizardPositionField field) const;
    std::u16string& TextOf(WizardPositionField field);

    IOperatorMessages& messages_;
    PositionChecks checks_;
    bool depthBoxEnabled_ = false;
    bool gridBoxEnabled_ = false;
    structPositionValues values_;  // the check boxes; the numbers live in the texts
    std::array<std::u16string, kWizardPositionFieldCount> texts_;
};

class CWizardPositionPage {
public:
    CWizardPositionPage(structWizardSession& session, IOperatorMessages& messages);

    // The family changed: the next Show starts over.
    void RequestReinitialise() { reinitialise_ = true; }
    void Show();
    // Leaving: the settings go into the wizard data as they are (the frame checks them).
    void Hide();
    // A reinitialisation still waiting for the next Show is made now and written to the
    // wizard data, so that settings made for another family do not reach the report.
    void ApplyPendingReinitialise();

    CPositionForm& Form() { return form_; }
    const CPositionForm& Form() const { return form_; }

private:
    structWizardSession& session_;
    bool reinitialise_ = true;
    CPositionForm form_;
};

// The position settings dialog of a report: the form, plus the grid position at which
// automatic grid inputs continue, which "Reset" puts back to the grid start.
class CSettingsPositionModel {
public:
    CSettingsPositionModel(IOperatorMessages& messages, const structNumberFormat& numberFormat);

    void Fill(const structPositionValues& values, const CGreat& pausedX, const CGreat& pausedY);
    CPositionForm& Form() { return form_; }
    // " Position is paused on: X:%s  Y:%s ", or after "Reset" " Position is reset to: X: %s
    // Y: %s ".
    const std::u16string& PositionText() const { return positionText_; }
    // "Reset": the position becomes the grid start as the form holds it.
    void Reset();
    CGreat PositionX() const { return positionX_; }
    CGreat PositionY() const { return positionY_; }
    // OK: the checks; the dialog closes only when all passed.
    bool Confirm() const { return form_.Check(); }

private:
    CPositionForm form_;
    structNumberFormat numberFormat_;
    CGreat positionX_;
    CGreat positionY_;
    std::u16string positionText_;
};

}  // namespace kestrion
