#include "acquisition/PeriodChoices.h"

#include <cfloat>
#include <charconv>
#include <string>

#include "platform/Text.h"
#include "report/Command.h"

namespace kestrion {

namespace {

// Milliseconds must stay below 2^31 so that any 32-bit holder, signed or unsigned, takes them
// and so that the single-precision period a command stores is a whole number of them.
constexpr float kPeriodLimit = 2147483648.0f;

struct structLeadingNumber {
    bool overflow = false;
    double value = 0.0;
};

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Reads the longest prefix of `text` that forms a decimal number (sign, digits, ".",
// digits, exponent) without consulting the process locale: an operator's "2.5" must not
// read as 2 on a machine whose locale writes "2,5". Infinity, NaN and hexadecimal forms
// are not numbers here.
structLeadingNumber ReadLeadingNumber(std::u16string_view text) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    std::string integerDigits;
    while (pos < text.size() && IsDigit(text[pos])) {
        integerDigits.push_back(static_cast<char>(text[pos++]));
    }
    std::string fractionDigits;
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        while (pos < text.size() && IsDigit(text[pos])) {
            fractionDigits.push_back(static_cast<char>(text[pos++]));
        }
    }
    if (integerDigits.empty() && fractionDigits.empty()) {
        return {};
    }

    // The exponent only counts when a digit follows the "e" (and its sign).
    std::int64_t exponent = 0;
    if (pos < text.size() && (text[pos] == u'e' || text[pos] == u'E')) {
        std::size_t at = pos + 1;
        bool exponentNegative = false;
        if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
            exponentNegative = text[at] == u'-';
            ++at;
        }
        if (at < text.size() && IsDigit(text[at])) {
            while (at < text.size() && IsDigit(text[at])) {
                // Capped far beyond any meaningful period, so the sum cannot overflow.
                if (exponent < 1000000) {
                    exponent = exponent * 10 + (text[at] - u'0');
                }
                ++at;
            }
            if (exponentNegative) {
                exponent = -exponent;
            }
        }
    }

    // The decimal order of magnitude decides overflow and underflow before any conversion,
    // so the converter never meets a value outside its range.
    const std::string digits = integerDigits + fractionDigits;
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos) {
        return {};
    }
    const std::int64_t magnitude = exponent + static_cast<std::int64_t>(integerDigits.size()) - 1 -
                                   static_cast<std::int64_t>(firstNonZero);
    if (magnitude > 40) {
        return {true, 0.0};
    }
    if (magnitude < -60) {
        return {};  // far below a millisecond: reads as 0
    }

    std::string token = integerDigits.empty() ? "0" : integerDigits;
    if (!fractionDigits.empty()) {
        token += "." + fractionDigits;
    }
    token += "e" + std::to_string(exponent);
    double value = 0.0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value,
                                              std::chars_format::scientific);
    if (error != std::errc{} || end != token.data() + token.size()) {
        return {true, 0.0};  // not reached for a token of this shape; refuse rather than guess
    }
    return {false, negative ? -value : value};
}

std::u16string LowerAscii(std::u16string_view text) {
    std::u16string lower(text);
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return lower;
}

}  // namespace

std::vector<structPeriodChoice> LongPeriodList() {
    return {
        {u"0.1 sec", 100, false},
        {u"0.5 sec", 500, false},
        {u"1   sec", 1000, false},
        {u"2   sec", 2000, false},
        {u"5   sec", 5000, false},
        {u"10  sec", 10000, false},
        {u"30  sec", 30000, false},
        {u"1  min", 60000, false},
        {u"2  min", 120000, false},
        {u"5  min", 300000, false},
        {std::u16string(kManualEntryText), 0, true},
    };
}

std::vector<structPeriodChoice> ShortPeriodList() {
    return {{u"1   sec", 1000, false}, {u"10  sec", 10000, false}};
}

std::vector<structPeriodChoice> PeriodListFor(bool firstGenerationMeter, std::int64_t kind) {
    if (firstGenerationMeter && kind != CMD_DELAY) {
        return ShortPeriodList();
    }
    return LongPeriodList();
}

structManualPeriod ParseManualPeriod(std::u16string_view answer) {
    structManualPeriod result;
    if (answer.size() < 2) {
        return result;
    }
    const std::u16string lower = LowerAscii(answer);

    // "s" is looked for first anywhere in the answer, so "2 hours" means 2 seconds.
    std::size_t letter = lower.find(u's');
    float factor = 1000.0f;
    if (letter == std::u16string::npos) {
        letter = lower.find(u'm');
        factor = 60000.0f;
    }
    if (letter == std::u16string::npos) {
        letter = lower.find(u'h');
        factor = 3600000.0f;
    }
    if (letter == std::u16string::npos) {
        return result;
    }

    const std::u16string count = Trim(std::u16string_view(lower).substr(0, letter), u" \t\r\n\v\f");
    const structLeadingNumber number = ReadLeadingNumber(count);
    if (number.overflow || number.value < 0.0 || number.value > FLT_MAX) {
        return result;
    }
    const float product = static_cast<float>(number.value) * factor;
    if (!(product < kPeriodLimit)) {
        return result;
    }
    result.accepted = true;
    result.text = lower;
    result.milliseconds = static_cast<std::uint32_t>(product);
    return result;
}

structManualPeriod AskManualPeriod(IOperatorMessages& owner) {
    structTextQuestion question;
    question.question = std::u16string(kManualPeriodQuestion);
    question.requireAnswer = false;
    if (!owner.AskText(question)) {
        return {};
    }
    return ParseManualPeriod(question.answer);
}

std::size_t InsertManualPeriod(std::vector<structPeriodChoice>& list,
                               const structManualPeriod& period) {
    std::size_t at = 0;
    while (at < list.size() && !list[at].manualEntry) {
        ++at;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at),
                structPeriodChoice{period.text, period.milliseconds, false});
    return at;
}

}  // namespace kestrion
