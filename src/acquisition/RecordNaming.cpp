#include <cstdint>
#include <limits>

#include "acquisition/Sequencer.h"
#include "core/TextFormat.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

// Temporary names are "Temp~<number>~<record ID>" (BuildRecordName).
constexpr char16_t kTemporaryPrefix[] = u"Temp~";
constexpr std::size_t kTemporaryPrefixLength = 5;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

}  // namespace

std::u16string FinalRecordName(const std::u16string& name) {
    // Only a name built as a temporary one is unwrapped: an operator's own name that merely
    // contains "Temp" (a repeat continues a final name) must come through unchanged.
    if (name.compare(0, kTemporaryPrefixLength, kTemporaryPrefix) != 0)
        return name;
    const std::u16string rest = name.substr(kTemporaryPrefixLength);
    const std::size_t tilde = rest.find(u'~');
    if (tilde == std::u16string::npos)
        return rest;
    std::u16string after = rest.substr(tilde + 1);
    return after.empty() ? rest.substr(0, tilde) : after;
}

bool NameExists(const CMeasurementStore& store, const std::u16string& text) {
    // Every name contains the empty text; an empty ID is not a name that could clash.
    if (text.empty())
        return false;
    for (const auto& entry : store.Records())
        if (entry.second.name.find(text) != std::u16string::npos)
            return true;
    return false;
}

std::optional<std::int64_t> NameNumber(std::u16string_view text) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        value = value * 10 + (text[at] - u'0');
        if (value > kMax + 1)
            value = kMax + 1;  // clamped below; more digits cannot bring it back
    }
    if (negative)
        value = -value;
    if (value > kMax)
        value = kMax;
    if (value < kMin)
        value = kMin;
    // 0 is also what a text without digits reads as; the clamped extremes are overflows.
    if (value <= 0 || value == kMax)
        return std::nullopt;
    return value;
}

std::u16string NextNumberedName(const CMeasurementStore& store, const std::u16string& name) {
    const std::size_t underscore = name.find(u'_');
    const std::u16string head =
        underscore == std::u16string::npos ? name : name.substr(0, underscore);
    std::int64_t highest = 0;
    for (const auto& entry : store.Records()) {
        const std::u16string& stored = entry.second.name;
        const std::size_t at = stored.find(head);
        if (at == std::u16string::npos)
            continue;
        const std::u16string_view rest = std::u16string_view(stored).substr(at);
        const std::size_t split = rest.find(u'_');
        if (split == std::u16string_view::npos || rest.substr(0, split) != head)
            continue;
        const std::optional<std::int64_t> number = NameNumber(rest.substr(split + 1));
        if (number && *number > highest)
            highest = *number;
    }
    return head + u"_" + PadWithZeros(FormatInteger(highest + 1), 4);
}

CMeasurement CAcquisitionSequencer::PreviousRecord() const {
    CMeasurement stored;
    if (lastMeasurement.recordId > 0 &&
        document.store.GetRecord(lastMeasurement.recordId, stored) == kStoreOk)
        return stored;
    return lastMeasurement;
}

std::u16string CAcquisitionSequencer::BuildRecordName() const {
    if ((promptMode & (kPromptModeRepeat | kPromptModeRepeatAgain)) != 0) {
        const std::u16string previous = PreviousRecord().name;
        return previous.substr(0, previous.find(u'*'));
    }
    const auto number = static_cast<double>(document.store.Count() + 1);
    return u"Temp~" + PadWithZeros(FormatReal(number), 4) + u"~" + recordName;
}

}  // namespace kestrion
