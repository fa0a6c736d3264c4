/*
 * Turns the hand-typed form into a stored measurement. ShiftDateTime moves a calendar time by
 * whole minutes through FileTime ticks, and the local/UTC helpers use it with the operator's
 * offset. Reset fills the form from the current UTC clock moved into local time. Next and Finish
 * both run AddEntry, which asks for a missing sample value, builds the record with BuildRecord and
 * adds it to the document. Only Next resets the form, and only after a successful add, keeping the
 * position and depth.
 */
#include "app/ManualEntry.h"

#include "acquisition/Sequencer.h"
#include "app/RecordDialogs.h"
#include "core/Catalogues.h"
#include "core/Notation.h"
#include "report/Command.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

// 60 seconds of 10,000,000 ticks each, so one tick is 100 nanoseconds and one minute is
// 600,000,000 ticks.
constexpr std::int64_t kTicksPerMinute = 60LL * 10000000LL;

}  // namespace

std::optional<structDateTime> ShiftDateTime(const structDateTime& time, std::int64_t minutes) {
    FileTime fileTime = 0;
    if (!DateTimeToFileTime(time, fileTime))
        return std::nullopt;
    const std::int64_t ticks = minutes * kTicksPerMinute;
    // A backward shift larger than the FileTime itself gives no result instead of a time before
    // its origin; -60 minutes needs at least 600,000,000 ticks.
    if (ticks < 0 && fileTime < static_cast<FileTime>(-ticks))
        return std::nullopt;
    structDateTime shifted;
    // The shifted tick count must both convert back and pass IsValidDateTime to count as a result.
    if (!FileTimeToDateTime(fileTime + static_cast<FileTime>(ticks), shifted) ||
        !IsValidDateTime(shifted))
        return std::nullopt;
    return shifted;
}

std::optional<structDateTime> LocalToUtc(const structDateTime& local,
                                         std::int32_t utcOffsetMinutes) {
    // Local time is ahead of UTC by the offset, so the offset is subtracted: 14:00 local at +120
    // gives 12:00 UTC.
    return ShiftDateTime(local, -static_cast<std::int64_t>(utcOffsetMinutes));
}

std::optional<structDateTime> UtcToLocal(const structDateTime& utc, std::int32_t utcOffsetMinutes) {
    return ShiftDateTime(utc, utcOffsetMinutes);
}

CManualEntryModel::CManualEntryModel(CKestrionDoc& document, IOperatorMessages& messages,
                                     std::int32_t utcOffsetMinutes)
    : document_(document), messages_(messages), currentOffset_(utcOffsetMinutes) {
    Reset(true);
}

bool CManualEntryModel::SampleValueEnabled() const {
    return document_.correctionKind != kCorrectionNone;
}

std::u16string CManualEntryModel::SampleValueCaption() const {
    return GetSampleEntryLabel(document_.correctionKind) + u":";
}

std::u16string CManualEntryModel::SampleValueText() const {
    if (!SampleValueEnabled())
        return {};
    // Written as the form's other numbers are.
    return PositionFieldText(form_.sampleValue);
}

void CManualEntryModel::Reset(bool position) {
    const bool corrected = SampleValueEnabled();
    // In a corrected report 0 means the value will be asked for at entry; -1 marks a report
    // without a specific correction.
    form_.sampleValue = corrected ? 0.0 : kManualEntryNoSampleValue;
    form_.identification.clear();
    form_.comment.clear();
    structDateTime now = CurrentUtcTime();
    // The pickers enter nothing below seconds, so the reset time carries none either.
    now.millisecond = 0;
    // The clock always gives a calendar time; should it not, the pickers show it unshifted.
    form_.localTime = UtcToLocal(now, currentOffset_).value_or(now);
    form_.utcOffsetMinutes = currentOffset_;
    form_.value = 0.0;
    if (position) {
        form_.positionX = 0.0;
        form_.positionY = 0.0;
        form_.depth = 0.0;
    }
}

std::optional<CMeasurement> CManualEntryModel::BuildRecord(double sampleValue) const {
    structDateTime entered = form_.localTime;
    entered.millisecond = 0;
    const std::optional<structDateTime> utc = LocalToUtc(entered, form_.utcOffsetMinutes);
    if (!utc)
        return std::nullopt;

    CMeasurement record;
    // Typed values are always susceptibilities in SI.
    record.SetValue(CGreat(form_.value), MEAS_SUSCEPTIBILITY, kUnitSI, 0);
    record.name = form_.identification;
    record.comment = form_.comment;
    record.SetPosition(CGreat(form_.positionX), CGreat(form_.positionY));
    record.SetDepth(CGreat(form_.depth));
    record.time = *utc;
    // Validity is judged before the correction is set, so the correction does not take part in it.
    record.validRecord = record.IsValidRecord() ? 1 : 0;

    const std::int64_t kind = document_.correctionKind;
    const CGreat sample(sampleValue);
    // SetCorrection is called in every report, with -1 as the sample when uncorrected; the factor
    // is set only with a specific correction.
    record.SetCorrection(document_.correctionReference, sample, kind);
    if (kind != kCorrectionNone)
        record.SetCorrectionFactor(CorrectionFactor(kind, document_.correctionReference, sample,
                                                    document_.sharedSampleValue));
    return record;
}

ManualEntryResult CManualEntryModel::Next() {
    const ManualEntryResult result = AddEntry();
    if (result == ManualEntryResult::Added)
        Reset(false);
    return result;
}

ManualEntryResult CManualEntryModel::Finish() {
    return AddEntry();
}

ManualEntryResult CManualEntryModel::AddEntry() {
    const std::int64_t kind = document_.correctionKind;
    double sampleValue = kind == kCorrectionNone ? kManualEntryNoSampleValue : form_.sampleValue;
    // Any value at or below zero, including the reset value 0, brings up the question instead of
    // being stored.
    if (kind != kCorrectionNone && sampleValue <= 0.0) {
        structValueQuestion question;
        question.label = GetSampleValueLabel(kind) + u":";
        question.message = GetSampleError(kind);
        question.limitsOn = true;
        question.zeroAllowed = false;
        const double reference = document_.correctionReference.ToDouble();
        // Mass is bounded from the reference up to kManualEntryMassUpperLimit; every other kind is
        // bounded from 0 up to the reference.
        if (kind == kCorrectionMass) {
            // The full container can only weigh more than the empty one.
            question.lower = reference;
            question.upper = kManualEntryMassUpperLimit;
        } else {
            question.lower = 0.0;
            question.upper = reference;
        }
        if (!messages_.AskValue(question))
            return ManualEntryResult::NoSampleValue;
        sampleValue = question.value;
        // Kept in the form so that retrying after an invalid time or a full report does not ask
        // again; a later Reset sets it back to 0.
        form_.sampleValue = sampleValue;
    }

    std::optional<CMeasurement> record = BuildRecord(sampleValue);
    if (!record) {
        messages_.ShowMessage(kManualEntryInvalidTimeText, kManualEntryInvalidTimeCaption,
                              MessageIcon::Warning, MessageButtons::Ok);
        return ManualEntryResult::InvalidTime;
    }
    const std::int64_t id = document_.AddMeasurement(*record);
    // AddMeasurement gives 0 when the report can take no more records; lastId_ then keeps the
    // previous identifier.
    if (id == 0) {
        messages_.ShowMessage(kManualEntryFullText, kManualEntryFullCaption, MessageIcon::Error,
                              MessageButtons::Ok);
        return ManualEntryResult::ReportFull;
    }
    lastId_ = id;
    return ManualEntryResult::Added;
}

}  // namespace kestrion
