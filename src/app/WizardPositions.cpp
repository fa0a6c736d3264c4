/*
 * Holds the automatic depth and grid settings as one typed text per field, plus the check box
 * states, and turns them into values on demand. CPositionForm stores each typed field. Unless the
 * text ends in a point, it recomputes grid sizes from counts and increments, or counts from sizes,
 * so the two sides follow each other. CheckPositionValues shows one message per failed group of
 * checks. CWizardPositionPage reinitialises the form from the report family on Show and copies its
 * values into the session's wizard data on Hide. CSettingsPositionModel fills the form from stored
 * settings and tracks the paused grid position that Reset moves to the grid start.
 */
#include "app/WizardPositions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/RecordDialogs.h"
#include "core/Catalogues.h"
#include "core/Notation.h"
#include "platform/Text.h"
#include "report/MeasurementStore.h"

namespace kestrion {

namespace {

// Relative slack of a quotient of two typed decimals: their binary forms are a few units
// in the last place off, far below this.
constexpr double kQuotientSlack = 1e-9;
// Cap for step counts, the largest int32 value, so a derived count also fits the 32-bit counts
// that Hide writes through ToCount32.
constexpr std::int64_t kMaxWholeSteps = std::numeric_limits<std::int32_t>::max();

// The enumerator's position is the index into texts_, so the enum must stay numbered 0 to
// kWizardPositionFieldCount - 1 in declaration order.
std::size_t Index(WizardPositionField field) {
    return static_cast<std::size_t>(field);
}

bool IsCount(WizardPositionField field) {
    return field == WizardPositionField::CountX || field == WizardPositionField::CountY;
}

bool IsIncrement(WizardPositionField field) {
    return field == WizardPositionField::IncrementX || field == WizardPositionField::IncrementY;
}

bool IsSize(WizardPositionField field) {
    return field == WizardPositionField::SizeX || field == WizardPositionField::SizeY;
}

// True for an empty text, so a cleared count field is accepted and later reads as 0.
bool AllDigits(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// A number still being typed, such as "2.", is stored but not yet used to recompute anything.
bool EndsInPoint(std::u16string_view text) {
    return !text.empty() && text.back() == u'.';
}

// A count field's digits as a number, held at a value no check accepts when it has more
// digits than any count needs.
std::int64_t CountOf(std::u16string_view text) {
    // Any non-digit gives 0, and so does an empty text; "0012" gives 12.
    std::int64_t count = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9')
            return 0;
        // Clamping after every digit keeps the accumulation inside int64 however many digits are
        // typed: once at 1'000'000'000'000, the next digit gives 10'000'000'000'00d, which clamps
        // straight back.
        count = std::min<std::int64_t>(count * 10 + (c - u'0'), 1'000'000'000'000);
    }
    return count;
}

std::u16string CountText(std::int64_t count) {
    return Sprintf("%lld", static_cast<long long>(count));
}

// Every failed check is shown as an error with only an OK button.
void ShowCheckFailure(IOperatorMessages& messages, std::u16string_view text,
                      std::u16string_view caption) {
    messages.ShowMessage(text, caption, MessageIcon::Error, MessageButtons::Ok);
}

// Inclusive on both ends, so 1 and 500 are both accepted.
bool CountInRange(std::int64_t count) {
    return count >= kMinGridCount && count <= kMaxGridCount;
}

// A NaN fails both comparisons and is refused like zero.
bool IncrementInRange(double increment) {
    return increment > 0.0 && increment <= kMaxGridIncrement;
}

// Negative counts become 0 and counts above the int32 range become its maximum.
std::int32_t ToCount32(std::int64_t count) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::u16string GridCountRangeText() {
    return Sprintf("The grid size must be between Min. %dx%d and Max. %dx%d ", kMinGridCount,
                   kMinGridCount, kMaxGridCount, kMaxGridCount);
}

std::u16string GridTooLargeText(std::int64_t countX, std::int64_t countY) {
    return Sprintf(
        "The grid of %lldx%lld measurements is larger than a report can hold (Max. %lld "
        "measurements). ",
        static_cast<long long>(countX), static_cast<long long>(countY),
        static_cast<long long>(CMeasurementStore::kMaxRecords));
}

// The negated comparisons also send NaN spans or increments to 0. A quotient at or above the cap,
// including infinity, returns the cap before the floor, so the cast to int64 never sees an
// out-of-range double.
std::int64_t WholeSteps(double span, double increment) {
    if (!(span > 0.0) || !(increment > 0.0))
        return 0;
    const double quotient = span / increment;
    if (!(quotient < static_cast<double>(kMaxWholeSteps)))
        return kMaxWholeSteps;
    // The slack grows with the quotient so large quotients get proportionate room. For 0.3 / 0.1 =
    // 2.9999999999999996, adding 1e-9 × 2.9999999999999996 ≈ 3e-9 gives 3.000000003, which floors
    // to 3.
    const double steps = std::floor(quotient + kQuotientSlack * std::max(1.0, quotient));
    return std::min(static_cast<std::int64_t>(steps), kMaxWholeSteps);
}

// For example, 5 measurements 2.5 apart span 4 × 2.5 = 10. A count of 0 or less spans nothing.
double GridSpan(std::int64_t count, double increment) {
    return count >= 1 ? static_cast<double>(count - 1) * increment : 0.0;
}

// For example, size 10 at increment 2.5 gives 4 whole steps, so 5 measurements. The min keeps the
// added first measurement from passing the cap.
std::int64_t GridCountForSize(double size, double increment) {
    if (!(size > 0.0) || !(increment > 0.0))
        return 0;
    return std::min(WholeSteps(size, increment) + 1, kMaxWholeSteps);
}

// Every check runs, even after one fails, so the operator sees all failed groups at once. Grid
// checks apply only with automatic grid on, and depth checks only with automatic depth on.
bool CheckPositionValues(IOperatorMessages& messages, const structPositionValues& values,
                         PositionChecks checks) {
    bool passed = true;
    if (values.autoGrid) {
        if (!IncrementInRange(values.incrementX) || !IncrementInRange(values.incrementY)) {
            ShowCheckFailure(messages, kGridIncrementText, kGridIntervalsCaption);
            passed = false;
        }
        // On the wizard page, each start offset must lie in [0, increment) on its axis; the
        // settings dialog skips this.
        if (checks == PositionChecks::WizardPage &&
            !(values.startX >= 0.0 && values.startX < values.incrementX && values.startY >= 0.0 &&
              values.startY < values.incrementY)) {
            ShowCheckFailure(messages, kGridOffsetText, kGridSizeCaption);
            passed = false;
        }
        // The cell total is only checked when both counts are in range, so a grid gets at most one
        // size message.
        if (!CountInRange(values.countX) || !CountInRange(values.countY)) {
            ShowCheckFailure(messages, GridCountRangeText(), kGridSizeCaption);
            passed = false;
        } else if (values.countX * values.countY > CMeasurementStore::kMaxRecords) {
            // Every cell is a record, and the report's store has room for so many only.
            ShowCheckFailure(messages, GridTooLargeText(values.countX, values.countY),
                             kGridSizeCaption);
            passed = false;
        }
    }
    if (values.autoDepth) {
        if (!(values.depthIncrement > 0.0)) {
            ShowCheckFailure(messages, kDepthIncrementText, kDepthIncrementCaption);
            passed = false;
        }
        // The maximum must reach at least one increment past the initial depth and be positive.
        // With initial 0 and increment 0.5, a maximum of 0.4 fails and 0.5 passes. A non-positive
        // increment fails here too, giving a second message.
        if (values.autoDepthInterruption &&
            !(values.maxDepth >= values.initialDepth &&
              values.maxDepth >= values.initialDepth + values.depthIncrement &&
              values.depthIncrement > 0.0 && values.maxDepth > 0.0)) {
            ShowCheckFailure(messages, kDepthStopText, kDepthStopCaption);
            passed = false;
        }
    }
    return passed;
}

// --- the form -----------------------------------------------------------------------------

CPositionForm::CPositionForm(IOperatorMessages& messages, PositionChecks checks)
    : messages_(messages), checks_(checks) {
    // Starting from the Reinitialise state gives texts_ and values_ defined contents before any
    // Show or Fill.
    Reinitialise(kFamilyNone);
}

// Every text becomes "0" and every check box is cleared. Linear studies and drift checks take
// depth input; surface studies and drift checks take grid input.
void CPositionForm::Reinitialise(std::int64_t family) {
    values_ = structPositionValues{};
    texts_.fill(u"0");
    depthBoxEnabled_ = family == kFamilyLinearStudy || family == kFamilyDriftCheck;
    gridBoxEnabled_ = family == kFamilySurfaceStudy || family == kFamilyDriftCheck;
}

// Both boxes take input whatever the family. Texts are written directly without recomputation, so
// stored sizes and counts appear as they were, even if they disagree.
void CPositionForm::Fill(const structPositionValues& values) {
    values_ = values;
    depthBoxEnabled_ = true;
    gridBoxEnabled_ = true;
    TextOf(WizardPositionField::InitialDepth) = PositionFieldText(values.initialDepth);
    TextOf(WizardPositionField::DepthIncrement) = PositionFieldText(values.depthIncrement);
    TextOf(WizardPositionField::MaxDepth) = PositionFieldText(values.maxDepth);
    TextOf(WizardPositionField::StartX) = PositionFieldText(values.startX);
    TextOf(WizardPositionField::StartY) = PositionFieldText(values.startY);
    TextOf(WizardPositionField::IncrementX) = PositionFieldText(values.incrementX);
    TextOf(WizardPositionField::IncrementY) = PositionFieldText(values.incrementY);
    TextOf(WizardPositionField::CountX) = CountText(values.countX);
    TextOf(WizardPositionField::CountY) = CountText(values.countY);
    TextOf(WizardPositionField::SizeX) = PositionFieldText(values.sizeX);
    TextOf(WizardPositionField::SizeY) = PositionFieldText(values.sizeY);
}

// Every field that is not a depth field falls to the default case and follows the grid box.
bool CPositionForm::FieldEnabled(WizardPositionField field) const {
    switch (field) {
        case WizardPositionField::InitialDepth:
        case WizardPositionField::DepthIncrement:
            return depthBoxEnabled_ && values_.autoDepth;
        case WizardPositionField::MaxDepth:
            return depthBoxEnabled_ && values_.autoDepth && values_.autoDepthInterruption;
        default:
            return gridBoxEnabled_ && values_.autoGrid;
    }
}

// Ignored while the depth box takes no input. Turning depth off also clears interruption, which
// keeps InterruptionEnabled and the MaxDepth field consistent.
void CPositionForm::SetAutoDepth(bool on) {
    if (!depthBoxEnabled_)
        return;
    values_.autoDepth = on;
    if (!on)
        values_.autoDepthInterruption = false;
}

void CPositionForm::SetAutoDepthInterruption(bool on) {
    if (InterruptionEnabled())
        values_.autoDepthInterruption = on;
}

void CPositionForm::SetAutoGrid(bool on) {
    if (gridBoxEnabled_)
        values_.autoGrid = on;
}

const std::u16string& CPositionForm::Text(WizardPositionField field) const {
    return texts_[Index(field)];
}

std::u16string& CPositionForm::TextOf(WizardPositionField field) {
    return texts_[Index(field)];
}

// A disabled field is refused silently, and a count containing a non-digit is refused with a
// warning. Both return false and keep the old text.
bool CPositionForm::SetText(WizardPositionField field, std::u16string_view text) {
    if (!FieldEnabled(field))
        return false;
    if (IsCount(field) && !AllDigits(text)) {
        messages_.ShowMessage(kWholeNumberText, kInvalidInputCaption, MessageIcon::Warning,
                              MessageButtons::Ok);
        return false;
    }
    // The text is stored before recomputing, because the recomputation reads it back through Text
    // and Number.
    TextOf(field) = std::u16string(text);
    if (EndsInPoint(text))
        return true;
    // Start and depth fields affect no other field.
    if (IsCount(field) || IsIncrement(field))
        RecomputeSizes();
    else if (IsSize(field))
        RecomputeCounts();
    return true;
}

// Both an empty text and an unparsable text read as 0.
double CPositionForm::Number(WizardPositionField field) const {
    const std::u16string& text = Text(field);
    if (text.empty())
        return 0.0;
    return ParsePositionField(text).value_or(0.0);
}

// Skipped when either count is 0 (empty, non-digit, or typed 0). An axis whose increment still
// ends in a point keeps its old size. For example, count 5 at increment 2.5 gives size 10.
void CPositionForm::RecomputeSizes() {
    const std::int64_t countX = CountOf(Text(WizardPositionField::CountX));
    const std::int64_t countY = CountOf(Text(WizardPositionField::CountY));
    if (countX == 0 || countY == 0)
        return;
    if (!EndsInPoint(Text(WizardPositionField::IncrementX)))
        TextOf(WizardPositionField::SizeX) =
            PositionFieldText(GridSpan(countX, Number(WizardPositionField::IncrementX)));
    if (!EndsInPoint(Text(WizardPositionField::IncrementY)))
        TextOf(WizardPositionField::SizeY) =
            PositionFieldText(GridSpan(countY, Number(WizardPositionField::IncrementY)));
}

// Needs both sizes positive. An axis with a non-positive increment keeps its count. For example,
// size 0.3 at 0.1 becomes count 4 through WholeSteps' slack. A derived count is not range-checked
// here; Check reports it.
void CPositionForm::RecomputeCounts() {
    const double sizeX = Number(WizardPositionField::SizeX);
    const double sizeY = Number(WizardPositionField::SizeY);
    if (!(sizeX > 0.0) || !(sizeY > 0.0))
        return;
    const double incrementX = Number(WizardPositionField::IncrementX);
    const double incrementY = Number(WizardPositionField::IncrementY);
    if (incrementX > 0.0)
        TextOf(WizardPositionField::CountX) = CountText(GridCountForSize(sizeX, incrementX));
    if (incrementY > 0.0)
        TextOf(WizardPositionField::CountY) = CountText(GridCountForSize(sizeY, incrementY));
}

// Only the check box states come from values_. Every number is parsed again from its text, so the
// numbers Fill stored in values_ are never read back. An oversized count reads as its clamped
// value and fails the range check.
structPositionValues CPositionForm::Values() const {
    structPositionValues values = values_;
    values.initialDepth = Number(WizardPositionField::InitialDepth);
    values.depthIncrement = Number(WizardPositionField::DepthIncrement);
    values.maxDepth = Number(WizardPositionField::MaxDepth);
    values.startX = Number(WizardPositionField::StartX);
    values.startY = Number(WizardPositionField::StartY);
    values.incrementX = Number(WizardPositionField::IncrementX);
    values.incrementY = Number(WizardPositionField::IncrementY);
    values.countX = CountOf(Text(WizardPositionField::CountX));
    values.countY = CountOf(Text(WizardPositionField::CountY));
    values.sizeX = Number(WizardPositionField::SizeX);
    values.sizeY = Number(WizardPositionField::SizeY);
    return values;
}

// Whether the start offset check runs was fixed at construction.
bool CPositionForm::Check() const {
    return CheckPositionValues(messages_, Values(), checks_);
}

// --- wizard page --------------------------------------------------------------------------

CWizardPositionPage::CWizardPositionPage(structWizardSession& session, IOperatorMessages& messages)
    : session_(session), form_(messages, PositionChecks::WizardPage) {}

// reinitialise_ starts true, so the first Show resets the form from the family stored in the
// session at that moment. Later Shows reset it only after RequestReinitialise.
void CWizardPositionPage::Show() {
    if (reinitialise_)
        form_.Reinitialise(session_.data.reportFamily);
    reinitialise_ = false;
}

// Show followed by Hide writes the reset state into the wizard data without the page being
// displayed.
void CWizardPositionPage::ApplyPendingReinitialise() {
    if (!reinitialise_)
        return;
    Show();
    Hide();
}

// No checks here. Booleans are stored as 1/0, and counts are clamped into int32 by ToCount32.
void CWizardPositionPage::Hide() {
    const structPositionValues values = form_.Values();
    structWizardData& data = session_.data;
    data.autoDepth = values.autoDepth ? 1 : 0;
    data.autoDepthInterruption = values.autoDepthInterruption ? 1 : 0;
    data.initialDepth = values.initialDepth;
    data.depthIncrement = values.depthIncrement;
    data.maxDepth = values.maxDepth;
    data.autoGrid = values.autoGrid ? 1 : 0;
    data.gridStartX = values.startX;
    data.gridStartY = values.startY;
    data.gridIncrementX = values.incrementX;
    data.gridIncrementY = values.incrementY;
    data.gridCountX = ToCount32(values.countX);
    data.gridCountY = ToCount32(values.countY);
    data.gridSizeX = values.sizeX;
    data.gridSizeY = values.sizeY;
}

// --- settings dialog ----------------------------------------------------------------------

CSettingsPositionModel::CSettingsPositionModel(IOperatorMessages& messages,
                                               const structNumberFormat& numberFormat)
    : form_(messages, PositionChecks::SettingsDialog), numberFormat_(numberFormat) {}

// The paused position is formatted with the dialog's number format.
void CSettingsPositionModel::Fill(const structPositionValues& values, const CGreat& pausedX,
                                  const CGreat& pausedY) {
    form_.Fill(values);
    positionX_ = pausedX;
    positionY_ = pausedY;
    positionText_ = Sprintf(" Position is paused on: X:%s  Y:%s ",
                            ToUtf8(FormatLocaleDecimal(positionX_, numberFormat_)).c_str(),
                            ToUtf8(FormatLocaleDecimal(positionY_, numberFormat_)).c_str());
}

// Uses the start as the form text holds it now, including edits not yet confirmed.
void CSettingsPositionModel::Reset() {
    const structPositionValues values = form_.Values();
    positionX_ = CGreat(values.startX);
    positionY_ = CGreat(values.startY);
    positionText_ = Sprintf(" Position is reset to: X: %s  Y: %s ",
                            ToUtf8(FormatLocaleDecimal(positionX_, numberFormat_)).c_str(),
                            ToUtf8(FormatLocaleDecimal(positionY_, numberFormat_)).c_str());
}

}  // namespace kestrion
