// Repeat groups: a sample measured again on the operator's request forms a group with its
// repeats ("Rock*01", "Rock*02", ...). The operator resolves each group by averaging it into
// its first record or by removing its smallest or largest reading.
#include "acquisition/Sequencer.h"
#include "core/TextFormat.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

constexpr char16_t kResolveMessage[] =
    u"Please resolve repeated measurements, before you continue.\r\n 1) Select and remove "
    u"unwanted measurements (if any)\r\n 2) If multiple groups of repeated measurements are to "
    u"be averaged, then select at least one record from each group, before you right-click and "
    u"select: 'Merge Repeated Measures For All Selected Groups' from the pop-up menu.";

std::u16string GroupSuffix(std::size_t size) {
    return u"*" + PadWithZeros(FormatInteger(static_cast<std::int64_t>(size)), 2);
}

}  // namespace

std::size_t CAcquisitionSequencer::AddToGroup(std::int64_t groupId, std::int64_t recordId) {
    std::vector<std::int64_t>& ids = repeatGroups[groupId];
    ids.push_back(recordId);
    return ids.size();
}

std::optional<std::int64_t> CAcquisitionSequencer::FindGroupOf(std::int64_t recordId) const {
    for (const auto& [key, ids] : repeatGroups)
        for (std::int64_t id : ids)
            if (id == recordId)
                return key;
    return std::nullopt;
}

CGreat CAcquisitionSequencer::GroupValue(const CMeasurement& record) const {
    if (repeatGroups.empty())
        return record.correctedValue;
    const std::optional<std::int64_t> key = FindGroupOf(record.recordId);
    if (!key)
        return record.correctedValue;
    CGreat sum;
    std::int64_t count = 0;
    for (std::int64_t id : repeatGroups.at(*key)) {
        CMeasurement member;
        if (document.store.GetRecord(id, member) != kStoreOk)
            continue;
        sum = count == 0 ? member.correctedValue : sum + member.correctedValue;
        ++count;
    }
    if (count == 0)
        return record.correctedValue;
    return sum / CGreat(count);
}

std::int64_t CAcquisitionSequencer::CountSelectedGroups() const {
    std::int64_t groups = 0;
    for (const auto& [key, ids] : repeatGroups) {
        if (ids.size() < 2)
            continue;
        for (std::int64_t id : ids) {
            CMeasurement member;
            if (document.store.GetRecord(id, member) == kStoreOk && member.selected != 0) {
                ++groups;
                break;
            }
        }
    }
    return groups;
}

void CAcquisitionSequencer::ResolveRepeats(bool endOfProgram) {
    // At the end of the program there is nothing left to postpone to, so the box is off.
    const bool ticked = operator_.ResolveRepeatsNotice(kResolveMessage, !endOfProgram);
    document.resolveRepeatsAtEnd = (ticked && !endOfProgram) ? 1 : 0;
}

void CAcquisitionSequencer::MergeGroup(std::int64_t groupKey) {
    const auto found = repeatGroups.find(groupKey);
    if (found == repeatGroups.end())
        return;
    const std::vector<std::int64_t> ids = found->second;
    CMeasurementStore& store = document.store;

    CGreat sum;
    std::int64_t count = 0;
    std::int64_t keptId = -1;
    for (std::int64_t id : ids) {
        CMeasurement member;
        if (store.GetRecord(id, member) != kStoreOk)
            continue;
        sum = count == 0 ? member.measuredValue : sum + member.measuredValue;
        ++count;
        // The mean goes to the group's first record; if that one was deleted, to the first
        // that is left, so that a merge never removes every reading of the group.
        if (keptId == -1)
            keptId = id;
    }

    if (keptId != -1) {
        CMeasurement kept;
        store.GetRecord(keptId, kept);
        const CGreat mean = sum / CGreat(count);
        kept.SetValue(mean, kept.measurementType, kept.unitCode, kept.completeFlag);
        kept.groupId = -1;
        store.Replace(kept, keptId);
        // The cycle in progress writes its pending copies back at its end; the copy of the
        // kept record must already hold the mean or the first reading would come back.
        for (CMeasurement& pending : pendingGroup) {
            if (pending.recordId == keptId) {
                pending.SetValue(mean, pending.measurementType, pending.unitCode,
                                 pending.completeFlag);
                pending.time = kept.time;
                pending.groupId = -1;
            }
        }
        if (lastMeasurement.recordId == keptId)
            lastMeasurement.groupId = -1;
        if (nextTemplate.recordId == keptId)
            nextTemplate.groupId = -1;
    }
    for (std::int64_t id : ids)
        if (id != keptId)
            store.Remove(id);
    document.SetModifiedFlag(true);
    RefreshKeptRecords();
}

void CAcquisitionSequencer::RemoveExtreme(std::int64_t groupKey, bool largest) {
    const auto found = repeatGroups.find(groupKey);
    if (found == repeatGroups.end())
        return;
    std::optional<CMeasurement> smallestRecord;
    std::optional<CMeasurement> largestRecord;
    for (std::int64_t id : found->second) {
        CMeasurement member;
        if (document.store.GetRecord(id, member) != kStoreOk)
            continue;
        // Both extremes start at the first record still stored (not at a stand-in zero,
        // which could never be beaten by readings all on one side of it); ties keep the
        // earlier reading.
        if (!smallestRecord || smallestRecord->measuredValue > member.measuredValue)
            smallestRecord = member;
        if (!largestRecord || member.measuredValue > largestRecord->measuredValue)
            largestRecord = member;
    }
    const std::optional<CMeasurement>& target = largest ? largestRecord : smallestRecord;
    if (!target || target->recordId == -1)
        return;
    if (document.store.Remove(target->recordId) == kStoreOk)
        document.SetModifiedFlag(true);
}

void CAcquisitionSequencer::CleanGroups() {
    CMeasurementStore& store = document.store;
    for (auto group = repeatGroups.begin(); group != repeatGroups.end();) {
        std::vector<std::int64_t>& ids = group->second;
        std::erase_if(ids, [&](std::int64_t id) { return !store.Contains(id); });
        if (ids.size() == 1) {
            // A group of one is no group: its record leaves it and keeps its "*" name.
            const std::int64_t id = ids.front();
            CMeasurement member;
            if (store.GetRecord(id, member) == kStoreOk) {
                member.groupId = -1;
                store.UpdateField(kFieldRecordOnly, member, id);
                document.SetModifiedFlag(true);
            }
            for (CMeasurement& pending : pendingGroup)
                if (pending.recordId == id)
                    pending.groupId = -1;
            if (lastMeasurement.recordId == id)
                lastMeasurement.groupId = -1;
            if (nextTemplate.recordId == id)
                nextTemplate.groupId = -1;
        }
        if (ids.size() <= 1)
            group = repeatGroups.erase(group);
        else
            ++group;
    }
}

void CAcquisitionSequencer::RefreshKeptRecords() {
    const CMeasurementStore& store = document.store;
    for (CMeasurement* kept : {&lastMeasurement, &nextTemplate}) {
        // Only a record that was stored and has gone is replaced; a blank, which is never
        // stored, stays what it is.
        if (kept->recordId <= 0 || store.Contains(kept->recordId))
            continue;
        CMeasurement replacement;
        if (store.GetRecord(store.Count(), replacement) != kStoreOk)
            replacement = CMeasurement();
        *kept = replacement;
    }
}

void CAcquisitionSequencer::RebuildRepeatGroups() {
    repeatGroups.clear();
    for (const auto& [id, record] : document.store.Records())
        if (record.groupId > 0)
            AddToGroup(record.groupId, id);
}

void CAcquisitionSequencer::OpenRepeatGroupForLast() {
    const std::int64_t id = lastMeasurement.recordId;
    if (!IsSampleKind(lastMeasurement.kind) || id <= 0)
        return;
    // A record already in a group (a repeat of a repeat) stays in that group.
    if (lastMeasurement.groupId > 0 && FindGroupOf(id))
        return;
    CMeasurementStore& store = document.store;
    const std::size_t size = AddToGroup(id, id);
    std::u16string name = lastMeasurement.name;
    if (name.find(u'*') == std::u16string::npos)
        name += GroupSuffix(size);

    const auto adopt = [&](CMeasurement& record) {
        record.groupId = id;
        record.SetName(name);
    };
    adopt(lastMeasurement);
    if (nextTemplate.recordId == id)
        adopt(nextTemplate);
    for (CMeasurement& pending : pendingGroup)
        if (pending.recordId == id)
            adopt(pending);
    CMeasurement stored;
    if (store.GetRecord(id, stored) == kStoreOk) {
        adopt(stored);
        store.Replace(stored, id);
        document.SetModifiedFlag(true);
    }
}

void CAcquisitionSequencer::MergePointedGroup(std::int64_t recordId) {
    const std::optional<std::int64_t> key = FindGroupOf(recordId);
    if (key && repeatGroups[*key].size() > 1) {
        MergeGroup(*key);
        repeatGroups.erase(*key);
    }
    view_.Refresh();
    ShowResumeNotice();
}

void CAcquisitionSequencer::MergeAllGroups() {
    // Dropping the records that are gone first dissolves the groups of one, whose record
    // must leave its group too; every group left is then averaged.
    CleanGroups();
    std::vector<std::int64_t> keys;
    for (const auto& entry : repeatGroups) keys.push_back(entry.first);
    for (std::int64_t key : keys) {
        MergeGroup(key);
        repeatGroups.erase(key);
    }
    view_.Refresh();
    ShowResumeNotice();
}

void CAcquisitionSequencer::ShowResumeNotice() {
    // A run that stopped at the resolve prompt keeps its position (it was not reset for a
    // new group) and resumes at the next start; a finished run has been reset.
    if (position.stepKind != -1 && position.cyclesLeft > 0) {
        operator_.ShowMessage(
            u"To resume with the program of measurements, click 'Start Measurement'.",
            u"RESUME MEASUREMENT", MessageIcon::Information, MessageButtons::OkCancel);
    }
}

void CAcquisitionSequencer::RemovePointedExtreme(std::int64_t recordId, bool largest) {
    if (const std::optional<std::int64_t> key = FindGroupOf(recordId))
        RemoveExtreme(*key, largest);
    CleanGroups();
    RefreshKeptRecords();
    view_.Refresh();
}

void CAcquisitionSequencer::RemoveAllExtremes(bool largest) {
    for (const auto& entry : repeatGroups) RemoveExtreme(entry.first, largest);
    CleanGroups();
    RefreshKeptRecords();
    view_.Refresh();
}

}  // namespace kestrion
