// End-of-cycle corrections of a single-frequency run: drift between the blanks around each
// sample, the container susceptibility, the specific (mass, volume, diameter, height)
// factor, and the final names the cycle's samples keep.
#include <cmath>
#include <optional>

#include "acquisition/Sequencer.h"
#include "core/Catalogues.h"
#include "core/Notation.h"
#include "core/TextFormat.h"
#include "platform/SystemTime.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

constexpr char16_t kMissingBlankText[] =
    u"The drift could not be calculated as information required are missing.\n Make sure that "
    u"your measuring routine is finishing by a blank measurement.";
constexpr char16_t kMissingBlankCaption[] = u"DRIFT CORRECTION ERROR!";
constexpr int kDriftLimitPercent = 25;
constexpr double kDriftLimit = 1e-4;
// The open upper bound of a sample value that has no natural limit (2^64).
constexpr double kNoUpperLimit = 1.8446744073709552e19;

CGreat Magnitude(const CGreat& value) {
    return value.IsNegative() ? -value : value;
}

}  // namespace

structDriftBracket FindDriftBracket(const std::vector<CMeasurement>& group, std::size_t index) {
    structDriftBracket bracket;
    if (index >= group.size())
        return bracket;
    // A sample taken at the other frequency means the meter was switched in between, so a
    // blank beyond it says nothing about this sample's drift.
    const std::int32_t frequency = group[index].frequency;
    for (std::size_t j = index; j-- > 0;) {
        if (IsBlankKind(group[j].kind)) {
            bracket.before = j;
            break;
        }
        if (IsSampleKind(group[j].kind) && group[j].frequency != frequency)
            break;
    }
    for (std::size_t j = index + 1; j < group.size(); ++j) {
        if (IsBlankKind(group[j].kind)) {
            bracket.after = j;
            break;
        }
        if (IsSampleKind(group[j].kind) && group[j].frequency != frequency)
            break;
    }
    return bracket;
}

std::int64_t MillisecondsOfDay(const structDateTime& time) {
    return ((std::int64_t{time.hour} * 3600 + std::int64_t{time.minute} * 60 + time.second) *
            1000) +
           time.millisecond;
}

std::optional<std::int64_t> MillisecondsSinceEpoch(const structDateTime& time) {
    std::int64_t seconds = 0;
    if (!DateTimeToUnixSeconds(time, seconds))
        return std::nullopt;
    return seconds * 1000 + time.millisecond;
}

CGreat CorrectionFactor(std::int64_t kind, const CGreat& reference, const CGreat& sampleValue,
                        const CGreat& sharedSampleValue) {
    CGreat factor(std::int64_t{1});
    switch (kind) {
        case kCorrectionMass: {
            // The sample value is the full container's mass, the reference the empty one's.
            CGreat mass = sampleValue;
            mass = mass - reference;
            if (mass.mantissa != 0.0) {
                CGreat volume = sharedSampleValue;
                factor = volume / (mass * std::int64_t{1000});
            }
            break;
        }
        case kCorrectionVolume:
            if (sampleValue.mantissa != 0.0) {
                CGreat referenceVolume = reference;
                factor = referenceVolume / sampleValue;
            }
            break;
        case kCorrectionDiameter:
            if (reference.mantissa != 0.0) {
                // The sensor's calibration was fitted with this ratio in single precision.
                const float q = static_cast<float>(sampleValue.ToDouble()) /
                                (static_cast<float>(reference.ToDouble()) + 8.0f);
                const double cube = static_cast<double>(q) * q * q;
                CGreat one(1.0);
                factor = one / CGreat(3.45 * cube);
            }
            break;
        case kCorrectionHeight: {
            CGreat difference = reference;
            difference = difference - sampleValue;
            const double a = difference.ToDouble();
            factor = CGreat(0.9999792224639 - 0.00424146009 * a + 0.00284261686 * a * a -
                            0.000346009212 * a * a * a + 1.3608799e-5 * a * a * a * a);
            break;
        }
        default:
            break;
    }
    return factor;
}

CGreat CAcquisitionSequencer::ContainerOffset() const {
    if (document.containerCorrection == 0)
        return CGreat(std::int64_t{0});
    return document.containerSusceptibility;
}

std::u16string CAcquisitionSequencer::ProcessedName(const CMeasurement& record) {
    if (document.reportFamily == kFamilyDriftCheck) {
        ++driftCounter;
        return recordName + u"_" + PadWithZeros(FormatInteger(driftCounter), 4);
    }
    return FinalRecordName(record.name);
}

CGreat CAcquisitionSequencer::PendingDrift(std::size_t index) {
    const structDriftBracket bracket = FindDriftBracket(pendingGroup, index);
    if (!bracket.before || !bracket.after) {
        if (driftMessagesEnabled) {
            operator_.ShowMessage(kMissingBlankText, kMissingBlankCaption, MessageIcon::Error,
                                  MessageButtons::Ok);
            driftMessagesEnabled = false;
        }
        // Without both blanks there is no interval to share the drift over; a stand-in
        // blank taken "now" would give a correction out of nothing.
        return CGreat(std::int64_t{0});
    }
    return DriftCorrection(pendingGroup[*bracket.before], pendingGroup[*bracket.after],
                           pendingGroup[index]);
}

CGreat CAcquisitionSequencer::DriftCorrection(const CMeasurement& blankBefore,
                                              const CMeasurement& blankAfter,
                                              const CMeasurement& sample) {
    // The intervals are measured on the full time stamps, so that a bracket across
    // midnight (or a month's or a year's end) has its true length. Only when a stamp is no
    // calendar time at all, and so has no date to count, are times of day compared.
    const std::optional<std::int64_t> before = MillisecondsSinceEpoch(blankBefore.time);
    const std::optional<std::int64_t> after = MillisecondsSinceEpoch(blankAfter.time);
    const std::optional<std::int64_t> at = MillisecondsSinceEpoch(sample.time);
    std::int64_t blanks = 0;
    std::int64_t elapsed = 0;
    if (before && after && at) {
        blanks = *after - *before;
        elapsed = *at - *before;
    } else {
        const std::int64_t start = MillisecondsOfDay(blankBefore.time);
        blanks = MillisecondsOfDay(blankAfter.time) - start;
        elapsed = MillisecondsOfDay(sample.time) - start;
    }
    // The blank after was read against the blank before as zero, so its reading is the
    // whole drift of the interval; the sample takes the share of its time in it.
    CGreat share = CGreat(elapsed) / CGreat(blanks);
    CGreat drift = blankAfter.measuredValue;
    drift = drift * share;
    const CGreat correction = -drift;

    if (driftMessagesEnabled) {
        CGreat percent(std::int64_t{100});
        percent = percent * correction;
        percent = percent / sample.measuredValue;
        const double p = std::trunc(percent.ToDouble());
        if (Magnitude(blankAfter.measuredValue) > CGreat(kDriftLimit) &&
            std::fabs(p) > kDriftLimitPercent) {
            const std::u16string text = Sprintf(
                "The calculated drift for sample '%s' is over %d%% of the value of sample and "
                "exceeds the predefined drift limit of: %s \nThe measurements might not be "
                "reliable.",
                ToUtf8(FinalRecordName(sample.name)).c_str(), kDriftLimitPercent,
                ToUtf8(ToScientific(CGreat(kDriftLimit), 0)).c_str());
            operator_.ShowMessage(text, u"DRIFT WARNING!", MessageIcon::Warning,
                                  MessageButtons::Ok);
            driftMessagesEnabled = false;
        }
    }
    return correction;
}

void CAcquisitionSequencer::ApplySpecificCorrection(CMeasurement& record) {
    const std::int64_t kind = document.correctionKind;
    if (kind == kCorrectionNone)
        return;
    CGreat sampleValue(std::int64_t{0});
    if (document.sameSampleValue != 0) {
        sampleValue = document.sharedSampleValue;
    } else {
        structValueQuestion question;
        question.message =
            Sprintf("%s \r\n \r\n Sample name: %s ",
                    "The following information is needed for correcting the last measurement.",
                    ToUtf8(FinalRecordName(record.name)).c_str());
        question.label = GetSampleValueLabel(kind);
        question.limitsOn = true;
        question.zeroAllowed = false;
        const double reference = document.correctionReference.ToDouble();
        switch (kind) {
            case kCorrectionMass:
                // The full container can only weigh more than the empty one.
                question.lower = reference;
                question.upper = kNoUpperLimit;
                break;
            case kCorrectionVolume:
            case kCorrectionDiameter:
            case kCorrectionHeight:
                // Nothing larger than the reference fits; the margin absorbs typing rounding.
                question.lower = 0.0;
                question.upper = reference + reference * 0.0001;
                break;
            default:
                question.lower = 0.0;
                question.upper = kNoUpperLimit;
                break;
        }
        if (!operator_.AskValue(question)) {
            // Without a sample value any factor would be invented: the record stays
            // uncorrected and says so through its correction kind.
            return;
        }
        sampleValue = CGreat(question.value);
    }
    record.SetCorrectionFactor(CorrectionFactor(kind, document.correctionReference, sampleValue,
                                                document.sharedSampleValue));
    record.SetCorrection(document.correctionReference, sampleValue, kind);
}

CMeasurement CAcquisitionSequencer::ProcessGroupDrift() {
    CMeasurement closingBlank;
    bool stopped = false;
    for (std::size_t i = 0; i < pendingGroup.size(); ++i) {
        CMeasurement& record = pendingGroup[i];
        const bool sample = IsSampleKind(record.kind);
        // Time-period readings are stored like samples but are no susceptibilities: no
        // drift, container or specific correction applies to them, only their final name.
        const bool timePeriod = record.kind == MEAS_TIME_PERIOD;
        if (!sample && !timePeriod)
            continue;
        // The last reading of a stopped run has no closing blank; from there on nothing
        // is corrected, but no record is left with its temporary name.
        if (record.completeFlag == -1)
            stopped = true;
        const bool stored = document.store.Contains(record.recordId);
        if (stopped || timePeriod) {
            if (stored) {
                CMeasurement storedRecord;
                document.store.GetRecord(record.recordId, storedRecord);
                record.SetName(ProcessedName(record));
                storedRecord.SetName(record.name);
                document.store.UpdateField(kFieldName, storedRecord, record.recordId);
                document.SetModifiedFlag(true);
            }
            continue;
        }

        const structDriftBracket bracket = FindDriftBracket(pendingGroup, i);
        closingBlank = bracket.after ? pendingGroup[*bracket.after] : CMeasurement();
        // A sample removed during the cycle (merged or deleted) is not written back, so
        // the operator is not asked about it either.
        if (!stored)
            continue;

        CGreat offset(std::int64_t{0});
        if (document.driftCorrection != 0)
            offset = PendingDrift(i);
        offset = offset + ContainerOffset();
        record.SetCorrectionOffset(offset);
        ApplySpecificCorrection(record);
        record.SetName(ProcessedName(record));
        const std::int64_t result = document.store.Replace(record, record.recordId);
        document.SetModifiedFlag(result == kStoreOk || result == kStoreNoRecord);
    }
    return closingBlank;
}

}  // namespace kestrion
