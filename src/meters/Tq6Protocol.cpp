/*
 * Builds the second-generation meter's command packets and decodes its acknowledgements, reply
 * frames and reply data. BuildTq6Command fills a packet from the layout Tq6Command gives and from
 * the request, settings or port record, and CheckTq6PacketLengths vets that packet before anything
 * is sent. TakeTq6Ack and TakeTq6Frame copy the meter's answer into the packet, and TakeTq6Frame
 * also returns the host acknowledgement to send back. Tq6ReadingFromReply, ApplyTq6DeviceTexts and
 * Tq6PortLetter decode the reply buffer. ToAnsi and FromAnsi map texts both ways through one
 * Windows-1252 table.
 */
#include "meters/Tq6Protocol.h"

#include <algorithm>
#include <cstring>

#include "meters/transport/ConnectionErrors.h"

namespace kestrion {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five bytes without a character keep their C1 code.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Code points below 0x80 and from 0xA0 to 0xFF are their own byte; any other code point is looked
// up by a linear search of the table, and one not found, such as a surrogate, becomes '?'.
std::uint8_t AnsiByte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<std::uint8_t>(c);
    for (std::size_t i = 0; i < 32; ++i) {
        if (kCp1252High[i] == c)
            return static_cast<std::uint8_t>(0x80 + i);
    }
    return '?';
}

// Most significant byte first: the bytes 00 00 01 02 give 258.
std::uint32_t BigEndianWord(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) |
           (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

void PutLittleEndian(std::uint8_t* out, std::int64_t value) {
    // Only the low 32 bits go out, least significant byte first: 0x01020304 becomes 04 03 02 01,
    // and a negative value goes out as its two's-complement word.
    const auto word = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

CGreat PowerOfTen(std::int64_t exponent) {
    CGreat power(std::int64_t{1});
    power.exponent = exponent;
    power.Normalise();  // beyond +-60 the power is invalid, and so is any product with it
    return power;
}

// One 40-byte field of a texts write: the text's bytes and a NUL within the field.
bool PutTextField(std::uint8_t* field, std::u16string_view text) {
    const std::string bytes = ToAnsi(text);
    // find gives npos when there is no NUL, so min yields the whole size; a text is cut at its
    // first NUL, and at most 39 bytes fit, leaving room for the terminating zero.
    const std::size_t length = std::min(bytes.find('\0'), bytes.size());
    if (length > kTq6TextField - 1)
        return false;
    // Zeroing the whole field supplies the terminating NUL and pads the rest of the 40 bytes.
    std::memset(field, 0, kTq6TextField);
    std::memcpy(field, bytes.data(), length);
    return true;
}

}  // namespace

std::optional<Tq6CommandLayout> Tq6Command(int type) {
    // Any int outside 1 to 7 matches no case and reaches the nullopt below.
    switch (static_cast<Tq6Transaction>(type)) {
        case Tq6Transaction::Ping:
            return Tq6CommandLayout{kTq6CodePing, 3, 0, 200};
        case Tq6Transaction::ReadTexts:
            return Tq6CommandLayout{kTq6CodeReadTexts, 3, kTq6TextsReplyLength, 400};
        case Tq6Transaction::ReadStatus:
            return Tq6CommandLayout{kTq6CodeReadStatus, 3, 0, 200};
        case Tq6Transaction::Measure:
            // 3 header bytes, 20 data bytes and one checksum byte make 24; the duration of 0 is
            // replaced by the request's in BuildTq6Command.
            return Tq6CommandLayout{kTq6CodeMeasure, 4 + kTq6MeasureDataLength,
                                    kTq6MeasureReplyLength, 0};
        case Tq6Transaction::WriteTexts:
            return Tq6CommandLayout{kTq6CodeWriteTexts, 4 + kTq6TextsWriteLength, 0, 250};
        case Tq6Transaction::ReadPortLetter:
            return Tq6CommandLayout{kTq6CodeReadPortLetter, 3, kTq6PortLetterReplyLength, 450};
        case Tq6Transaction::WritePortLetter:
            return Tq6CommandLayout{kTq6CodeWritePortLetter, 5, 0, 450};
    }
    return std::nullopt;
}

std::uint8_t Tq6Checksum(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t sum = 0;
    // The sum wraps modulo 256: the bytes 0xF0 and 0x20 give 0x10.
    for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

std::optional<structTq6Ack> ParseTq6Ack(std::uint8_t code, std::span<const std::uint8_t> bytes) {
    // Example: the measure command 0x03 expects 0xFD as the first byte.
    if (bytes.size() < kTq6AckLength || bytes[0] != Tq6AckCode(code))
        return std::nullopt;
    structTq6Ack ack;
    ack.meterStatus = bytes[1];
    ack.flags = bytes[2];
    // Only bits 0 and 1 decide the status; other set bits are kept in flags but leave the status
    // at -1.
    ack.status = (ack.flags & kTq6ConditionFlags) != 0 ? kStatusMeterFlagged : kConnectionNoError;
    return ack;
}

std::optional<structTq6Frame> ParseTq6Frame(std::span<const std::uint8_t> frame,
                                            std::size_t dataLength) {
    // The first test keeps the subtraction from wrapping, so a dataLength larger than the frame is
    // refused rather than read past the span.
    if (frame.size() < kTq6FrameOverhead || frame.size() - kTq6FrameOverhead < dataLength)
        return std::nullopt;
    structTq6Frame parsed;
    parsed.data = frame.subspan(kTq6FrameHeaderLength, dataLength);
    parsed.checksumValid =
        Tq6Checksum(parsed.data.data(), dataLength) == frame[kTq6FrameHeaderLength + dataLength];
    parsed.hostAck = Tq6HostAck(frame[0], parsed.checksumValid);
    return parsed;
}

Tq6Acknowledgement Tq6HostAck(std::uint8_t header, bool checksumValid) {
    // Example: a header of 0x10 gives {0xF0, 0, 0} when the checksum is good and {0xF0, 0, 0x82}
    // when it failed.
    return {Tq6AckCode(header), 0, checksumValid ? std::uint8_t{0} : kTq6ChecksumFailedFlags};
}

std::optional<int> CheckTq6PacketLengths(const structMeterPacket& packet) {
    // A length of 0 would send nothing, and one beyond the buffer would read past it, so both end
    // as a transmission error before any send.
    if (packet.commandLength == 0 || packet.commandLength > structMeterPacket::kBufferSize)
        return kErrorTransmission;
    if (packet.replyLength > structMeterPacket::kBufferSize)
        return kErrorReceivedBuffer;
    return std::nullopt;
}

bool TakeTq6Ack(std::span<const std::uint8_t> bytes, structMeterPacket& packet) {
    // The expected acknowledgement comes from the command byte held in the packet, so the packet
    // must already be built.
    const auto ack = ParseTq6Ack(packet.command[0], bytes);
    if (!ack)
        return false;
    packet.ackStatus.store(ack->meterStatus);
    packet.ackFlags.store(ack->flags);
    packet.status.store(ack->status);
    return true;
}

std::optional<Tq6Acknowledgement> TakeTq6Frame(std::span<const std::uint8_t> frame,
                                               structMeterPacket& packet) {
    // ParseTq6Frame checks only the frame's length; this check keeps the copy inside replyData.
    if (packet.replyLength > packet.replyData.size())
        return std::nullopt;
    const auto parsed = ParseTq6Frame(frame, packet.replyLength);
    if (!parsed)
        return std::nullopt;
    std::copy(parsed->data.begin(), parsed->data.end(), packet.replyData.begin());
    // With a good checksum the status set from the acknowledgement stays; a bad one still leaves
    // the data in place, and callers tell it by the flags, the status of 50 and the checksumFailed
    // mark.
    if (!parsed->checksumValid) {
        packet.ackFlags.store(kTq6ChecksumFailedFlags);
        packet.status.store(kStatusMeterFlagged);
        packet.checksumFailed.store(true);
    }
    return parsed->hostAck;
}

bool BuildTq6Command(int type, const structMeterRequest* request,
                     const structDeviceSettings* settings, const structPortSetting* portSetting,
                     structMeterPacket& packet) {
    const auto layout = Tq6Command(type);
    if (!layout)
        return false;
    auto& command = packet.command;
    // Starting from zeros, a command without data goes out as its code followed by 0, 0.
    command.fill(0);
    command[0] = layout->code;
    command[1] = 0;
    command[2] = 0;
    packet.commandLength = layout->commandLength;
    packet.replyLength = layout->replyLength;
    packet.duration = layout->durationMs;
    std::size_t dataLength = 0;
    switch (static_cast<Tq6Transaction>(type)) {
        case Tq6Transaction::Measure: {
            if (request == nullptr)
                return false;
            dataLength = kTq6MeasureDataLength;
            std::uint8_t* data = &command[3];
            // Each of the five request words takes 4 little-endian bytes, filling data bytes 0 to
            // 19.
            PutLittleEndian(data + 0, request->kind);
            PutLittleEndian(data + 4, request->duration);
            PutLittleEndian(data + 8, request->count);
            PutLittleEndian(data + 12, request->word4);
            PutLittleEndian(data + 16, request->word5);
            // The packet waits as long as the request measures, clamped into the uint32 range, so
            // a negative duration becomes 0.
            packet.duration = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(request->duration, 0, UINT32_MAX));
            break;
        }
        case Tq6Transaction::WriteTexts: {
            if (settings == nullptr)
                return false;
            dataLength = kTq6TextsWriteLength;
            std::uint8_t* data = &command[3];
            // Evaluation stops at the first text that does not fit, and the false result marks the
            // partly filled packet as unusable.
            if (!PutTextField(data + 0 * kTq6TextField, settings->serialNumber) ||
                !PutTextField(data + 1 * kTq6TextField, settings->hardwareVersion) ||
                !PutTextField(data + 2 * kTq6TextField, settings->loaderVersion) ||
                !PutTextField(data + 3 * kTq6TextField, settings->technicianName))
                return false;
            break;
        }
        case Tq6Transaction::WritePortLetter:
            if (portSetting == nullptr)
                return false;
            dataLength = 1;
            command[3] = static_cast<std::uint8_t>(portSetting->letter);
            break;
        default:
            break;
    }
    if (dataLength > 0) {
        // Byte 2 counts the data plus its checksum: a port-letter write of 'B' gives {0x07, 0, 2,
        // 'B', 'B'}, because the sum of one byte is that byte.
        command[2] = static_cast<std::uint8_t>(dataLength + 1);
        command[3 + dataLength] = Tq6Checksum(&command[3], dataLength);
    }
    return true;
}

CGreat Tq6ReadingFromReply(const std::uint8_t* reply) {
    // Bytes 0 to 11 (w0 to w2) are not read here; w3 and w4 are taken as signed.
    const auto w3 = static_cast<std::int32_t>(BigEndianWord(reply + 12));
    const auto w4 = static_cast<std::int32_t>(BigEndianWord(reply + 16));
    const std::uint32_t w5 = BigEndianWord(reply + 20);
    const std::uint32_t w6 = BigEndianWord(reply + 24);
    CGreat whole(static_cast<std::int64_t>(w4));
    // Example: w3 = -2, w4 = 12, w5 = 5000000 and w6 = 0 give (12 + 0.5) x 10^-2 = 0.125.
    CGreat fraction = CGreat(w5) * PowerOfTen(-7);
    CGreat fine = CGreat(w6) * PowerOfTen(-14);
    CGreat sum = whole + fraction;
    sum = sum + fine;
    // An exponent too large for PowerOfTen makes the whole reading invalid instead of a wrong
    // number.
    return sum * PowerOfTen(w3);
}

void ApplyTq6DeviceTexts(const std::uint8_t* reply,
                         std::array<std::u16string, kMeterTextCount>& texts) {
    // Reply record r fills meter text kTargets[r].
    static constexpr std::size_t kTargets[6] = {
        kMeterTextSerialNumber, kMeterTextHardwareVersion, kMeterTextLoaderVersion,
        kMeterTextTechnician,   kMeterTextModel,           kMeterTextSoftwareVersion,
    };
    for (std::size_t record = 0; record < 6; ++record) {
        const std::uint8_t* field = reply + record * kTq6TextField;
        if (field[0] == 0 || field[0] >= 0x80)
            continue;
        // The NUL search stays within the 40-byte field, so a record with no NUL takes all 40
        // bytes as its text.
        const auto* end = std::find(field, field + kTq6TextField, std::uint8_t{0});
        texts[kTargets[record]] = FromAnsi(std::string_view(reinterpret_cast<const char*>(field),
                                                            static_cast<std::size_t>(end - field)));
    }
}

char Tq6PortLetter(std::uint8_t byte) {
    // Only the upper-case letters count; 'a' or any other byte gives kPortLetterUnknown.
    return byte == 'A' || byte == 'B' || byte == 'C' ? static_cast<char>(byte) : kPortLetterUnknown;
}

std::string ToAnsi(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A character outside the basic plane has no byte either: one '?' for the pair.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            ++i;
        // After a pair, c is still the high surrogate, which AnsiByte turns into the single '?'.
        bytes.push_back(static_cast<char>(AnsiByte(c)));
    }
    return bytes;
}

std::u16string FromAnsi(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (const char b : bytes) {
        const auto byte = static_cast<std::uint8_t>(b);
        // Bytes 0x80 to 0x9F take their character from the same table that AnsiByte searches;
        // every other byte is its own code point.
        text.push_back(byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80]
                                                   : static_cast<char16_t>(byte));
    }
    return text;
}

}  // namespace kestrion
