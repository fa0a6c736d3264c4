/*
 * Plays the second-generation meter's binary packet protocol. A command frame is the code, a zero
 * byte, a length byte (data bytes plus one, or 0 for no data), the data and an 8-bit sum of the
 * data. OnByte collects frames by phase, and Dispatch checks and executes them. Answer queues a
 * three-byte acknowledgement (negated code, status, flags) and, for commands that return data, a
 * later data frame in the same layout. After that frame the host is expected to send its own
 * three-byte acknowledgement starting with the negated code.
 */
#include "meter-sim/SimTq6Protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace kestrion::metersim {

namespace {

// Truncation to a byte makes this the sum modulo 256, e.g. 0xF0 + 0x20 gives 0x10.
std::uint8_t Sum8(const std::uint8_t* data, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += data[i];
    }
    return static_cast<std::uint8_t>(sum);
}

// Two's complement of the code, e.g. 0x05 gives 0xFB; a code of 0 gives 0.
std::uint8_t Negate(std::uint8_t code) {
    return static_cast<std::uint8_t>(0x100 - code);
}

// Command data arrives little-endian, while AppendBe32 writes the reply words big-endian.
std::uint32_t ReadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void AppendBe32(std::vector<std::uint8_t>& out, std::uint32_t word) {
    out.push_back(static_cast<std::uint8_t>(word >> 24));
    out.push_back(static_cast<std::uint8_t>(word >> 16));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
    out.push_back(static_cast<std::uint8_t>(word));
}

// Length byte each command must carry: data bytes plus one, 0 without data.
std::optional<std::size_t> ExpectedLength(std::uint8_t code) {
    switch (code) {
        case kTq6Ping:
        case kTq6ReadTexts:
        case kTq6ReadStatus:
        case kTq6ReadPortLetter:
            return 0;
        case kTq6Measure:
            return kTq6MeasureData + 1;
        case kTq6WriteTexts:
            return kTq6TextsWrite + 1;
        case kTq6WritePortLetter:
            // One port-letter byte plus one.
            return 2;
        default:
            return std::nullopt;
    }
}

std::string CommandName(std::uint8_t code) {
    switch (code) {
        case kTq6Ping:
            return "ping";
        case kTq6ReadTexts:
            return "read device texts";
        case kTq6ReadStatus:
            return "read status";
        case kTq6Measure:
            return "measure";
        case kTq6WriteTexts:
            return "write device texts";
        case kTq6ReadPortLetter:
            return "read port letter";
        case kTq6WritePortLetter:
            return "write port letter";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "unknown command 0x%02X", code);
            return text;
        }
    }
}

// Each field takes exactly kTq6TextField bytes: longer text is cut, shorter is padded with zero
// bytes, and a text that fills the field carries no terminating zero.
void PutField(std::vector<std::uint8_t>& out, const std::string& text) {
    const std::size_t used = std::min(text.size(), kTq6TextField);
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(used));
    out.insert(out.end(), kTq6TextField - used, 0);
}

// Stops at the first zero byte or at the field's end, so a full field yields a text of the field's
// whole width.
std::string TakeField(const std::uint8_t* field) {
    const std::uint8_t* end = std::find(field, field + kTq6TextField, 0);
    return std::string(field, end);
}

bool IsPortLetter(std::uint8_t letter) {
    return letter == 'A' || letter == 'B' || letter == 'C';
}

}  // namespace

// Splits the value into a power of ten, a whole part and a fraction in units of 1e-14 held as two
// seven-digit halves. Example: 1.234e-5 gives exponent -5, mantissa 1.234, whole 1 and fraction
// 23400000000000, so fraction1 is 2340000 and fraction2 is 0.
Tq6ReadingWords EncodeTq6Reading(double value) {
    Tq6ReadingWords words;
    // Zero and non-finite values have no logarithm, so they keep the words' default values.
    if (!std::isfinite(value) || value == 0) {
        return words;
    }
    int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    // Scale by an exact power of ten in one step so the digits survive.
    double mantissa =
        exponent >= 0 ? value / std::pow(10.0, exponent) : value * std::pow(10.0, -exponent);
    // log10 can round across a power of ten, leaving the mantissa just outside [1, 10); one step
    // either way puts it back.
    if (std::fabs(mantissa) >= 10) {
        mantissa /= 10;
        ++exponent;
    } else if (std::fabs(mantissa) < 1) {
        mantissa *= 10;
        --exponent;
    }
    // The whole part is the floor, so the fraction stays non-negative even for negative values:
    // -1.234 becomes whole -2 with fraction 0.766.
    double whole = std::floor(mantissa);
    constexpr std::uint64_t kScale = 100000000000000ull;  // 1e14
    std::uint64_t fraction = static_cast<std::uint64_t>(std::llround((mantissa - whole) * 1e14));
    // Rounding can give exactly 1e14, which is carried into the whole part.
    if (fraction >= kScale) {
        fraction -= kScale;
        whole += 1;
    }
    words.exponent = exponent;
    words.mantissa = static_cast<std::int32_t>(whole);
    words.fraction1 = static_cast<std::uint32_t>(fraction / 10000000ull);
    words.fraction2 = static_cast<std::uint32_t>(fraction % 10000000ull);
    return words;
}

// Answers already queued are not cancelled here; only the packet being received and the expected
// host acknowledgement are dropped.
void CSimTq6Protocol::Reset() {
    phase_ = Phase::Idle;
    packet_.clear();
    awaitedHostAck_.reset();
}

void CSimTq6Protocol::OnByte(std::uint8_t byte, ISimDeviceContext& context) {
    const std::uint64_t now = context.NowMs();
    // An idle protocol has no partial packet to lose, so the timeout only matters mid-packet.
    if (phase_ != Phase::Idle && now - lastByteMs_ > context.Timing().interByteTimeoutMs) {
        context.Log("dropped an unfinished packet of " + std::to_string(packet_.size()) + " bytes");
        packet_.clear();
        phase_ = Phase::Idle;
    }
    lastByteMs_ = now;

    switch (phase_) {
        case Phase::Idle:
            packet_.assign(1, byte);
            // While a data frame awaits acknowledgement, a first byte equal to its negated code is
            // read as the host's acknowledgement rather than as a command.
            phase_ = awaitedHostAck_ && byte == *awaitedHostAck_ ? Phase::HostAck : Phase::Command;
            return;

        case Phase::HostAck:
            packet_.push_back(byte);
            if (packet_.size() == 3) {
                SimDeviceState& state = context.State();
                // Any nonzero third byte counts as a bad packet.
                if (packet_[2] == 0) {
                    ++state.hostAcksGood;
                    context.Log("host acknowledged the data packet");
                } else {
                    ++state.hostAcksBad;
                    context.Log("host reported a bad data packet");
                }
                awaitedHostAck_.reset();
                packet_.clear();
                phase_ = Phase::Idle;
            }
            return;

        case Phase::Command:
            packet_.push_back(byte);
            if (packet_.size() == 2 && byte != 0) {
                // Byte 1 of every command is 0, so the byte before was no command start;
                // this one may be.
                context.Log("skipped a stray byte");
                packet_.assign(1, byte);
                if (awaitedHostAck_ && byte == *awaitedHostAck_) {
                    phase_ = Phase::HostAck;
                }
                return;
            }
            // Complete at three header bytes plus the length byte's count: 3 bytes for a command
            // without data, and for length n the n-1 data bytes and the checksum.
            if (packet_.size() >= 3 && packet_.size() == 3u + packet_[2]) {
                Dispatch(context);
            }
            return;
    }
}

void CSimTq6Protocol::Dispatch(ISimDeviceContext& context) {
    // Receiving state is reset first, so every return below leaves the protocol idle.
    const std::vector<std::uint8_t> packet = std::move(packet_);
    packet_.clear();
    phase_ = Phase::Idle;

    const std::uint8_t code = packet[0];
    const std::size_t length = packet[2];
    // A command the device stays silent about leaves earlier pending answers and the awaited host
    // acknowledgement untouched.
    if (!context.BeginCommand(CommandName(code))) {
        return;
    }
    // A new command ends whatever the meter was still doing for an earlier one, so a
    // host that gave up waiting is not answered late into its next exchange.
    context.CancelPending();
    // The host's acknowledgement for an earlier data frame is no longer expected once a new
    // command arrives.
    awaitedHostAck_.reset();

    const std::optional<std::size_t> expected = ExpectedLength(code);
    if (!expected) {
        Answer(context, code, kTq6StatusUnknownCommand, kTq6FlagsCommandError, std::nullopt, {});
        return;
    }
    if (length != *expected) {
        Answer(context, code, kTq6StatusBadLength, kTq6FlagsCommandError, std::nullopt, {});
        return;
    }
    const std::uint8_t* data = packet.data() + 3;
    const std::size_t dataCount = length == 0 ? 0 : length - 1;
    // Commands without data carry no checksum; otherwise it is the last byte, packet[2 + length].
    if (length > 0 && Sum8(data, dataCount) != packet[2 + length]) {
        context.Log(CommandName(code) + ": command checksum mismatch");
        Answer(context, code, kTq6StatusBadChecksum, kTq6FlagsCommandError, std::nullopt, {});
        return;
    }

    const std::uint8_t flags = context.StatusFlags();
    SimDeviceState& state = context.State();
    const SimTiming& timing = context.Timing();
    switch (code) {
        case kTq6Ping:
        case kTq6ReadStatus:
            Answer(context, code, 0, flags, std::nullopt, {});
            return;

        // The texts are read when the reply is produced, after replyDelayMs, and sent as six
        // fixed-width fields.
        case kTq6ReadTexts:
            Answer(context, code, 0, flags, timing.replyDelayMs,
                   [](std::uint64_t, ISimDeviceContext& ctx) {
                       const SimDeviceTexts& texts = ctx.State().texts;
                       std::vector<std::uint8_t> out;
                       out.reserve(kTq6TextsReply);
                       PutField(out, texts.serialNumber);
                       PutField(out, texts.hardwareVersion);
                       PutField(out, texts.loaderVersion);
                       PutField(out, texts.technicianName);
                       PutField(out, texts.model);
                       PutField(out, texts.softwareVersion);
                       return out;
                   });
            return;

        case kTq6Measure: {
            // Only kind and duration shape the reply; count, word4 and word5 just appear in the
            // log.
            const std::uint32_t kind = ReadLe32(data);
            const std::uint32_t duration = ReadLe32(data + 4);
            const std::uint32_t count = ReadLe32(data + 8);
            const std::uint32_t word4 = ReadLe32(data + 12);
            const std::uint32_t word5 = ReadLe32(data + 16);
            const SimFrequency frequency = context.Model().FrequencyFor(kind);
            const bool notNumber = context.TakeFault(SimFault::BadReading);
            char line[160];
            std::snprintf(line, sizeof line, "measure kind %u, %u ms, count %u, words %u %u, %s",
                          kind, duration, count, word4, word5,
                          frequency == SimFrequency::HF ? "HF" : "LF");
            context.Log(line);
            // One reading per transaction, taken over the requested duration.
            Answer(
                context, code, 0, flags, duration, [=](std::uint64_t at, ISimDeviceContext& ctx) {
                    SimDeviceState& st = ctx.State();
                    // Post-increment: the first reading after start-up carries serial 0.
                    const std::uint32_t serial = st.measureCount++;
                    // Kind 2 returns the oscillator period in ms, and every other kind returns the
                    // susceptibility, both averaged over the requested duration.
                    const double value = kind == 2
                                             ? ctx.Model().TimePeriodMs(at, frequency, duration)
                                             : ctx.Model().Susceptibility(at, frequency, duration);
                    Tq6ReadingWords words = EncodeTq6Reading(value);
                    if (notNumber) {
                        words.exponent = 127;  // far beyond any value the host can hold
                    }
                    char text[80];
                    std::snprintf(text, sizeof text, "measure -> %.6e%s", value,
                                  notNumber ? " (sent as an unusable number)" : "");
                    ctx.Log(text);
                    std::vector<std::uint8_t> out;
                    out.reserve(kTq6MeasureReply);
                    // Seven big-endian words: kind, duration, serial, exponent, mantissa and the
                    // two fraction halves.
                    AppendBe32(out, kind);
                    AppendBe32(out, duration);
                    AppendBe32(out, serial);
                    AppendBe32(out, static_cast<std::uint32_t>(words.exponent));
                    AppendBe32(out, static_cast<std::uint32_t>(words.mantissa));
                    AppendBe32(out, words.fraction1);
                    AppendBe32(out, words.fraction2);
                    return out;
                });
            return;
        }

        // Four of the six fields the read returns are written; the model and software version keep
        // their values.
        case kTq6WriteTexts:
            state.texts.serialNumber = TakeField(data);
            state.texts.hardwareVersion = TakeField(data + kTq6TextField);
            state.texts.loaderVersion = TakeField(data + 2 * kTq6TextField);
            state.texts.technicianName = TakeField(data + 3 * kTq6TextField);
            context.Log("device texts written: serial number \"" + state.texts.serialNumber + "\"");
            Answer(context, code, 0, flags, std::nullopt, {});
            return;

        case kTq6ReadPortLetter:
            Answer(context, code, 0, flags, timing.replyDelayMs,
                   [](std::uint64_t, ISimDeviceContext& ctx) {
                       return std::vector<std::uint8_t>{
                           static_cast<std::uint8_t>(ctx.State().portLetter)};
                   });
            return;

        case kTq6WritePortLetter:
            if (!IsPortLetter(data[0])) {
                context.Log("port letter refused");
                // The argument-error bit is added to the device's flags rather than replacing
                // them.
                Answer(context, code, kTq6StatusBadArgument,
                       static_cast<std::uint8_t>(flags | kTq6FlagsArgumentError), std::nullopt, {});
                return;
            }
            state.portLetter = static_cast<char>(data[0]);
            context.Log(std::string("port letter set to ") + state.portLetter);
            Answer(context, code, 0, flags, std::nullopt, {});
            return;

        // Unreachable: every code without an expected length was answered above.
        default:
            return;
    }
}

// Schedules the acknowledgement ackDelayMs from now and, when both a delay and a producer are
// given, a data frame after it. The data frame is code, 0, payload size plus one, the payload and
// the payload's sum; e.g. port letter 'C' goes out as code, 0, 2, 'C', 'C'.
void CSimTq6Protocol::Answer(ISimDeviceContext& context, std::uint8_t code, std::uint8_t status,
                             std::uint8_t flags, std::optional<std::uint64_t> dataDelayMs,
                             SimProducer data) {
    const std::uint64_t ackDue = context.NowMs() + context.Timing().ackDelayMs;
    const bool hasData = dataDelayMs.has_value() && data;
    // WrongAck sends the code itself instead of its negation.
    std::vector<std::uint8_t> ack{context.TakeFault(SimFault::WrongAck) ? code : Negate(code),
                                  status, flags};
    // ShortReply cuts the acknowledgement only when no data frame follows; otherwise the fault is
    // not drawn here and is left for the data frame below.
    if (!hasData && context.TakeFault(SimFault::ShortReply)) {
        ack.pop_back();
    }
    context.Send(ackDue, [ack](std::uint64_t, ISimDeviceContext&) { return ack; });
    if (!hasData) {
        return;
    }
    const bool badChecksum = context.TakeFault(SimFault::BadChecksum);
    const bool cut = context.TakeFault(SimFault::ShortReply);
    // From here on, OnByte treats a first byte equal to the negated code as the host's
    // acknowledgement of this data frame.
    awaitedHostAck_ = Negate(code);
    // Never at the same moment as the acknowledgement, so the two keep their order even
    // for a zero duration.
    const std::uint64_t dataDue = ackDue + std::max<std::uint64_t>(*dataDelayMs, 1);
    context.Send(dataDue, [code, badChecksum, cut, data](std::uint64_t at, ISimDeviceContext& ctx) {
        // The payload is built when the frame is due, so it reflects the state and readings at
        // that moment.
        const std::vector<std::uint8_t> payload = data(at, ctx);
        std::vector<std::uint8_t> out(payload.size() + 4);
        out[0] = code;
        out[1] = 0;
        out[2] = static_cast<std::uint8_t>(payload.size() + 1);
        std::copy(payload.begin(), payload.end(), out.begin() + 3);
        std::uint8_t checksum = Sum8(payload.data(), payload.size());
        if (badChecksum) {
            checksum = static_cast<std::uint8_t>(checksum + 1);
        }
        out.back() = checksum;
        if (cut) {
            out.pop_back();
        }
        return out;
    });
}

}  // namespace kestrion::metersim
