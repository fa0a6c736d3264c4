/*
 * Turns a meter's answer to a run's request into a fault, and words that fault for the log and for
 * the operator. ClassifyMeterAnswer reads the result code first and the carried request second.
 * IsTransientFault and KeepsReading let the caller decide whether to retry or keep the reading.
 * MeterFaultText and MeterSilenceText both pass their cause to Compose, which adds the meter's
 * name before it and the kept-records note after it. No state is kept between calls.
 */
#include "acquisition/MeterFaults.h"

#include "acquisition/Sequencer.h"
#include "meters/MeterStatusText.h"
#include "meters/ResultWord.h"
#include "meters/SwitchBoard.h"
#include "meters/transport/ConnectionErrors.h"
#include "platform/Text.h"

namespace kestrion {

namespace {

constexpr char kRunStopped[] = "The run on the meter '%s' has stopped.";
constexpr char16_t kTextNoAnswer[] =
    u"The meter has failed to respond to the last measurement request.\nMake sure that the "
    u"sensor is still connected to the PC.";
// The leading space lets MeterSilenceText append this straight after kTextNoAnswer.
constexpr char kLastStatus[] = " Last reported status: %s (%llX)";
constexpr char16_t kTextDamaged[] =
    u"The meter's answer arrived damaged: it was incomplete, garbled or failed its checksum. "
    u"Please check the cable and its connections.";
constexpr char16_t kTextUnusableReading[] =
    u"The meter sent a reading that is not a usable number.";
constexpr char16_t kTextMeterError[] = u"The meter reports an error.";
constexpr char kMeterErrorStatus[] = "The meter reports an error: %s (%llX).";
constexpr char kMeterWarningStatus[] =
    "The meter reports a warning: %s (%llX). As at the start of a run, measuring goes on only "
    "once the meter reports no warning.";
constexpr char16_t kTextRepeated[] =
    u"The request had already been repeated once after a first fault.";
constexpr char16_t kTextRecordsKept[] = u"The records taken so far are kept.";

// The status flags in words ("Sensor (hardware) error"); empty for flags without a text.
std::u16string FlagsText(std::int64_t flags) {
    // GetMeterStatusText takes a byte, so only flags 0..0xFF are looked up; negative or wider
    // values give an empty text.
    return flags >= 0 && flags <= 0xFF ? Trim(GetMeterStatusText(static_cast<std::uint8_t>(flags)))
                                       : std::u16string();
}

std::u16string StatusSentence(const char* format, std::int64_t flags) {
    std::u16string text = FlagsText(flags);
    // With no words for the flags, the hex stands in: flags 0x1F0 read "status 1F0 (1F0)".
    if (text.empty())
        text = Sprintf("status %llX", static_cast<unsigned long long>(flags));
    // The format takes the words first, then the same flags in hex; Sprintf takes UTF-8 arguments,
    // so the words are converted.
    return Sprintf(format, ToUtf8(text).c_str(), static_cast<unsigned long long>(flags));
}

std::u16string CauseText(const structMeterFault& fault) {
    switch (fault.kind) {
        case MeterFault::NoAnswer:
            return kTextNoAnswer;
        case MeterFault::Gone:
            return MeterAnswerText(static_cast<int>(kResultNotConnected));
        case MeterFault::Damaged:
            return kTextDamaged;
        case MeterFault::UnusableReading:
            return kTextUnusableReading;
        case MeterFault::MeterError:
            // A MeterError can carry flags without error bits (the flagged-status case of
            // ClassifyMeterAnswer); those get the plain sentence without a status.
            return (fault.flags & kMeterErrorFlags) == 0
                       ? std::u16string(kTextMeterError)
                       : StatusSentence(kMeterErrorStatus, fault.flags);
        case MeterFault::MeterWarning:
            return StatusSentence(kMeterWarningStatus, fault.flags);
        case MeterFault::Scanning:
        case MeterFault::Busy:
        case MeterFault::Other:
        case MeterFault::None:
            // These kinds have no sentence of their own and fall back to the text of the raw
            // result code.
            break;
    }
    return MeterAnswerText(fault.code);
}

// The fault an answer's non-zero result code names.
MeterFault FaultOfCode(int code) {
    // Four transport failures all mean the meter is out of reach, so they share Gone; unlisted
    // codes become Other.
    switch (code) {
        case kResultScanning:
            return MeterFault::Scanning;
        case kResultReserved:
            return MeterFault::Busy;
        case kResultNotConnected:
        case kErrorTransmission:
        case kErrorNotOpened:
        case kErrorDeviceLost:
            return MeterFault::Gone;
        case kErrorNotResponding:
            return MeterFault::NoAnswer;
        case kErrorReceivedBuffer:
            return MeterFault::Damaged;
        default:
            return MeterFault::Other;
    }
}

std::u16string Compose(const structMeterInfo& meter, const std::u16string& cause, bool repeated) {
    // The message reads: the stop naming the meter, the cause, the repeat line when asked for, and
    // the records-kept note last, separated by line breaks.
    std::u16string text = Sprintf(kRunStopped, ToUtf8(FormatMeterDescription(meter)).c_str());
    text += u"\n" + cause + u"\n";
    if (repeated)
        text += std::u16string(kTextRepeated) + u"\n";
    return text + kTextRecordsKept;
}

}  // namespace

structMeterFault ClassifyMeterAnswer(int resultCode, const structMeterRequest* request) {
    structMeterFault fault;
    fault.code = resultCode;
    if (request == nullptr) {
        // The switchboard hands back no request: it refused it while scanning, or the meter
        // is no longer listed (unplugged).
        fault.kind = resultCode == kResultScanning ? MeterFault::Scanning : MeterFault::Gone;
        return fault;
    }
    // A failing code is judged before the request's contents, which then hold no reading.
    if (resultCode != kResultSuccess) {
        fault.kind = FaultOfCode(resultCode);
        return fault;
    }
    if (request->kind == kRequestKindDelay)
        return fault;  // a delay brings no reading
    // The order of the checks decides overlaps: error bits win over everything, so flags 0x05 give
    // MeterError and 0x04 gives MeterWarning. An empty result list without error bits is
    // UnusableReading even with warning bits set.
    fault.flags = request->meterFlags;
    if ((request->meterFlags & kMeterErrorFlags) != 0)
        fault.kind = MeterFault::MeterError;
    else if (request->results.empty())
        fault.kind = MeterFault::UnusableReading;
    else if (request->status == kStatusMeterFlagged)
        fault.kind = MeterFault::MeterError;
    else if ((request->meterFlags & kMeterWarningFlags) != 0)
        fault.kind = MeterFault::MeterWarning;
    // Kind stays None when no check matched: a good reading.
    return fault;
}

bool IsTransientFault(MeterFault kind) {
    return kind == MeterFault::NoAnswer || kind == MeterFault::Damaged ||
           kind == MeterFault::UnusableReading;
}

bool KeepsReading(MeterFault kind) {
    return kind == MeterFault::MeterError || kind == MeterFault::MeterWarning;
}

std::string MeterFaultSummary(const structMeterFault& fault) {
    // Only kinds where the transport code says something append it; code 14 gives " (14)".
    const std::string code = " (" + std::to_string(fault.code) + ")";
    switch (fault.kind) {
        case MeterFault::None:
            return "a good reading";
        case MeterFault::NoAnswer:
            return "no answer" + code;
        case MeterFault::Gone:
            return "the meter is gone" + code;
        case MeterFault::Damaged:
            return "a damaged answer" + code;
        case MeterFault::UnusableReading:
            return "a reading that is no usable number";
        case MeterFault::MeterError:
            return "the meter reports an error (flags " + std::to_string(fault.flags) + ")";
        case MeterFault::MeterWarning:
            return "the meter reports a warning (flags " + std::to_string(fault.flags) + ")";
        case MeterFault::Scanning:
            return "a scan began";
        case MeterFault::Busy:
            return "the meter is reserved by another window";
        case MeterFault::Other:
            return "a connection error" + code;
    }
    // Reached only for a value outside the named kinds.
    return {};
}

std::u16string MeterFaultText(const structMeterFault& fault, const structMeterInfo& meter,
                              bool repeated) {
    return Compose(meter, CauseText(fault), repeated);
}

std::u16string MeterSilenceText(const structMeterInfo& meter, bool repeated) {
    // The hex shows the whole state, but only its low byte is looked up for words.
    const auto status = static_cast<std::uint64_t>(meter.state);
    const std::u16string cause =
        kTextNoAnswer +
        Sprintf(kLastStatus, ToUtf8(GetMeterStatusText(static_cast<std::uint8_t>(status))).c_str(),
                static_cast<unsigned long long>(status));
    return Compose(meter, cause, repeated);
}

}  // namespace kestrion
