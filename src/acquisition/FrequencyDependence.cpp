// Dual-frequency runs: each new LF or HF reading is named and linked with its partner while
// the cycle runs; at the end of the cycle both readings of every pair are corrected and a
// third record with the frequency dependence in percent is added.
#include <tuple>

#include "acquisition/Sequencer.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

constexpr char16_t kLowSuffix[] = u"(LF)";
constexpr char16_t kHighSuffix[] = u"(HF)";
constexpr std::int32_t kLowFrequency = 1;
constexpr std::int32_t kHighFrequency = 2;
// 100-nanosecond file-time ticks in a millisecond.
constexpr FileTime kTicksPerMillisecond = 10000;

// The name before the last `suffix`; the whole name when it has none.
std::u16string CutAtLast(const std::u16string& name, std::u16string_view suffix) {
    const std::size_t at = name.rfind(suffix);
    return at == std::u16string::npos ? name : name.substr(0, at);
}

// A stand-in for the missing record of a pair: no identifier and a time stamp that never
// counts as the later one.
CMeasurement MissingPartner() {
    CMeasurement record;
    record.time = structDateTime{};
    return record;
}

// Time stamps before 1900 are placeholders and lose against any real one.
const structDateTime& LaterTime(const structDateTime& a, const structDateTime& b) {
    if (a.year < 1900)
        return b;
    if (b.year < 1900)
        return a;
    const auto key = [](const structDateTime& t) {
        return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
    };
    return key(b) > key(a) ? b : a;
}

// `time` plus `milliseconds`, carried through seconds, minutes, hours and the date by way
// of the file time; a record outside the calendar is replaced by the current time first.
structDateTime AddMilliseconds(const structDateTime& time, std::uint64_t milliseconds) {
    FileTime ticks = 0;
    if (!DateTimeToFileTime(time, ticks)) {
        const structDateTime now = CurrentUtcTime();
        if (!DateTimeToFileTime(now, ticks))
            return now;
    }
    structDateTime later;
    if (!FileTimeToDateTime(ticks + milliseconds * kTicksPerMillisecond, later))
        return time;
    return later;
}

}  // namespace

CMeasurement ComputeFrequencyDependence(const CMeasurement& lf, const CMeasurement& hf) {
    CMeasurement result;
    // The type, unit and kind come from the LF reading; when it is missing the HF reading
    // stands in, so that the record still carries a valid measurement type.
    const CMeasurement& source = lf.recordId == -1 && hf.recordId != -1 ? hf : lf;
    CGreat value(std::int64_t{0});
    if (lf.recordId == -1) {
        result.name = u"No matching LF measurement!";
    } else if (hf.recordId == -1) {
        result.name = u"No matching HF measurement!";
    } else {
        std::u16string base = hf.name;
        const std::size_t at = base.find(kHighSuffix);
        if (at != std::u16string::npos)
            base.erase(at, std::char_traits<char16_t>::length(kHighSuffix));
        result.name = Sprintf("%s %s", ToUtf8(base).c_str(), "FD %");
        if (lf.correctedValue.mantissa == 0.0) {
            result.name += u"LF:0";
        } else {
            CGreat difference = lf.correctedValue;
            difference = difference - hf.correctedValue;
            CGreat percent(std::int64_t{100});
            percent = percent * difference;
            value = percent / lf.correctedValue;
        }
    }
    result.sensorIndex = source.sensorIndex;
    result.kind = source.kind;
    result.SetValue(value, source.measurementType, source.unitCode, 0);
    return result;
}

bool CAcquisitionSequencer::PairFrequencyRecord(CMeasurement& record) {
    const std::int64_t kind = position.stepKind;
    if (kind != CMD_SAMPLE_LF && kind != CMD_SAMPLE_HF)
        return true;
    const bool low = kind == CMD_SAMPLE_LF;

    std::vector<MeasurementChoice> unpairedLow;
    std::vector<MeasurementChoice> unpairedHigh;
    for (const CMeasurement& pending : pendingGroup) {
        if (pending.pairedId != -1)
            continue;
        if (pending.frequency == kLowFrequency)
            unpairedLow.emplace_back(pending.recordId, pending.name);
        else if (pending.frequency == kHighFrequency)
            unpairedHigh.emplace_back(pending.recordId, pending.name);
    }

    record.frequency = low ? kLowFrequency : kHighFrequency;
    if (low && record.measuredValue.mantissa == 0.0) {
        operator_.ShowMessage(
            u"Susceptibility at low frequency was zero. The program cannot "
            u"compute the frequency dependence. Repeat this measurement",
            u"Warning!", MessageIcon::Warning, MessageButtons::Ok);
    }

    const std::u16string_view ownSuffix = low ? kLowSuffix : kHighSuffix;
    const std::u16string_view otherSuffix = low ? kHighSuffix : kLowSuffix;
    const std::vector<MeasurementChoice>& partners = low ? unpairedHigh : unpairedLow;
    const std::vector<MeasurementChoice>& sameKind = low ? unpairedLow : unpairedHigh;

    if (partners.empty()) {
        structPromptNextMeas prompt;
        prompt.message = low ? u"Please enter a name for the low frequency measurement."
                             : u"Please enter a name for the high frequency measurement.";
        prompt.idEditable = true;
        operator_.PromptNextMeasurement(prompt);
        // A cancelled name prompt leaves the reading with the suffix alone; the reading
        // itself is kept.
        std::u16string name = prompt.result == kPromptCancel ? std::u16string() : prompt.recordId;
        bool exists = false;
        for (const auto& candidate : sameKind)
            exists = exists || CutAtLast(candidate.second, ownSuffix) == name;
        if (exists) {
            structPromptNextMeas again;
            again.message = Sprintf(
                "The name: \"%s\" exists! Enter a different name or click OK to use this name",
                ToUtf8(name).c_str());
            again.recordId = name;
            again.idEditable = true;
            operator_.PromptNextMeasurement(again);
            name = again.result == kPromptCancel ? std::u16string() : again.recordId;
        }
        record.SetName(name + std::u16string(ownSuffix));
        return true;
    }

    const MeasurementChoice chosen = operator_.SelectMeasurement(
        partners, low ? u"Please select the High Frequency sample name that is to be paired "
                        u"with the newly taken Low Frequency Measurement"
                      : u"Please select the Low Frequency sample name that is to be paired "
                        u"with the newly taken High Frequency Measurement");
    if (chosen.first == -1)
        return false;
    record.SetName(CutAtLast(chosen.second, otherSuffix) + std::u16string(ownSuffix));
    record.pairedId = chosen.first;
    for (CMeasurement& pending : pendingGroup)
        if (pending.recordId == chosen.first)
            pending.pairedId = record.recordId;
    return true;
}

CMeasurement CAcquisitionSequencer::ProcessGroupFrequency() {
    CMeasurement closingBlank;
    CMeasurementStore& store = document.store;
    for (std::size_t i = 0; i < pendingGroup.size(); ++i) {
        if (!IsSampleKind(pendingGroup[i].kind)) {
            closingBlank = pendingGroup[i];
            continue;
        }
        if (pendingGroup[i].recordId == -1 || pendingGroup[i].pairedId == -1)
            continue;

        std::optional<std::size_t> partnerAt;
        for (std::size_t j = 0; j < pendingGroup.size(); ++j)
            if (j != i && pendingGroup[j].recordId == pendingGroup[i].pairedId)
                partnerAt = j;

        // The drift of each reading comes from its own blanks, looked up while both
        // readings still stand where they were taken.
        CGreat ownDrift(std::int64_t{0});
        CGreat partnerDrift(std::int64_t{0});
        if (document.driftCorrection != 0) {
            ownDrift = PendingDrift(i);
            if (partnerAt)
                partnerDrift = PendingDrift(*partnerAt);
        }

        CMeasurement own = pendingGroup[i];
        CMeasurement partner = MissingPartner();
        if (partnerAt) {
            partner = pendingGroup[*partnerAt];
            // Each pair is processed once, from whichever reading comes first.
            pendingGroup.erase(pendingGroup.begin() + static_cast<std::ptrdiff_t>(*partnerAt));
            if (*partnerAt < i)
                --i;
        }

        const bool ownIsHigh = own.frequency == kHighFrequency;
        CMeasurement& lf = ownIsHigh ? partner : own;
        CMeasurement& hf = ownIsHigh ? own : partner;
        CGreat& lfDrift = ownIsHigh ? partnerDrift : ownDrift;
        CGreat& hfDrift = ownIsHigh ? ownDrift : partnerDrift;

        // A missing reading is only a placeholder: nothing to correct or ask about.
        if (lf.recordId != -1) {
            lfDrift = lfDrift + ContainerOffset();
            lf.SetCorrectionOffset(lfDrift);
        }
        if (hf.recordId != -1) {
            hfDrift = hfDrift + ContainerOffset();
            hf.SetCorrectionOffset(hfDrift);
        }
        if (lf.recordId != -1)
            ApplySpecificCorrection(lf);
        if (hf.recordId != -1)
            ApplySpecificCorrection(hf);

        // Both readings go back into the store as new records so that every index sees
        // their corrected values; each then names its partner's new identifier.
        if (hf.recordId != -1 && store.Contains(hf.recordId)) {
            store.Remove(hf.recordId);
            document.SetModifiedFlag(true);
            const std::int64_t id = store.Insert(hf);
            if (id != 0)
                store.GetRecord(id, hf);
        }
        if (lf.recordId != -1 && store.Contains(lf.recordId)) {
            lf.pairedId = hf.recordId;
            store.Remove(lf.recordId);
            document.SetModifiedFlag(true);
            const std::int64_t id = store.Insert(lf);
            if (id != 0)
                store.GetRecord(id, lf);
            hf.pairedId = lf.recordId;
            if (store.UpdateField(kFieldOffset | kFieldCorrectionKind | kFieldSample |
                                      kFieldCorrected | kFieldRaw | kFieldTime,
                                  hf, hf.recordId) == kStoreOk)
                document.SetModifiedFlag(true);
        }

        CMeasurement dependence = ComputeFrequencyDependence(lf, hf);
        dependence.time = AddMilliseconds(LaterTime(lf.time, hf.time), 2);
        dependence.sensorIndex = document.sensorIndex;
        dependence.validRecord = dependence.IsValidRecord() ? 1 : 0;
        store.Insert(dependence);
        document.SetModifiedFlag(true);
    }
    return closingBlank;
}

}  // namespace kestrion
