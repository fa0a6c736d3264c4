// The second-generation meter's packets: the seven commands with their data, reply lengths
// and durations, the framing of a transaction that both transports (serial and USB) follow,
// and the decoding of the replies (readings, device texts, port-setting letter). Pure
// functions over byte buffers, so that the meter thread, the transports and their tests (and
// the fuzzer) share them; they never read or write outside the buffers they are given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/Great.h"
#include "meters/DeviceSettings.h"
#include "meters/MeterInfo.h"
#include "meters/MeterRequest.h"
#include "meters/transport/MeterPacket.h"

namespace kestrion {

// The meter thread's transaction types (not sent; they choose the command).
enum class Tq6Transaction : int {
    Ping = 1,
    ReadTexts = 2,
    ReadStatus = 3,
    Measure = 4,
    WriteTexts = 5,
    ReadPortLetter = 6,
    WritePortLetter = 7,
};

inline constexpr std::uint8_t kTq6CodePing = 0x55;
inline constexpr std::uint8_t kTq6CodeReadTexts = 0x01;
inline constexpr std::uint8_t kTq6CodeReadStatus = 0x02;
inline constexpr std::uint8_t kTq6CodeMeasure = 0x03;
inline constexpr std::uint8_t kTq6CodeWriteTexts = 0x05;
inline constexpr std::uint8_t kTq6CodeReadPortLetter = 0x06;
inline constexpr std::uint8_t kTq6CodeWritePortLetter = 0x07;

inline constexpr std::size_t kTq6TextField = 40;  // bytes per device-text record
inline constexpr std::size_t kTq6TextsReplyLength = 6 * kTq6TextField;
inline constexpr std::size_t kTq6TextsWriteLength = 4 * kTq6TextField;
inline constexpr std::size_t kTq6MeasureDataLength = 20;
inline constexpr std::size_t kTq6MeasureReplyLength = 28;
inline constexpr std::size_t kTq6PortLetterReplyLength = 1;

struct Tq6CommandLayout {
    std::uint8_t code = 0;
    std::uint32_t commandLength = 0;  // bytes sent
    std::uint32_t replyLength = 0;    // data bytes expected after the acknowledgement
    std::uint32_t durationMs = 0;     // 0 for a measure: the request's duration
};

// Nothing for a number that names no transaction.
std::optional<Tq6CommandLayout> Tq6Command(int type);

// The 8-bit sum of `count` bytes.
std::uint8_t Tq6Checksum(const std::uint8_t* bytes, std::size_t count);

// --- framing --------------------------------------------------------------------------------
// One transaction on either transport: the host sends the command; the meter answers with a
// three-byte acknowledgement (0x100 - code, its status byte, its flag byte). A command with a
// data reply then gets a frame: three header bytes, the data, and the data's 8-bit sum. The
// host answers the frame with its own acknowledgement: 0x100 - the frame's first byte, 0, and
// 0 (good) or 0x82 (checksum failed).

inline constexpr std::size_t kTq6AckLength = 3;
inline constexpr std::size_t kTq6FrameHeaderLength = 3;
// Header and checksum around the data of a reply frame.
inline constexpr std::size_t kTq6FrameOverhead = kTq6FrameHeaderLength + 1;
// Flag byte of a host acknowledgement of a frame whose checksum failed; the packet's
// acknowledgement flags show it too.
inline constexpr std::uint8_t kTq6ChecksumFailedFlags = 0x82;
// Flag bits of the meter's acknowledgement that report a condition (status 50).
inline constexpr std::uint8_t kTq6ConditionFlags = 0x03;

using Tq6Acknowledgement = std::array<std::uint8_t, kTq6AckLength>;

// The first byte of the meter's acknowledgement of command `code` (and of the host's
// acknowledgement of a frame whose first byte is `code`): 0x100 - code, in 8 bits.
constexpr std::uint8_t Tq6AckCode(std::uint8_t code) {
    return static_cast<std::uint8_t>(0x100 - code);
}

struct structTq6Ack {
    std::uint8_t meterStatus = 0;  // second byte
    std::uint8_t flags = 0;        // third byte
    // kConnectionNoError, or kStatusMeterFlagged when a condition flag is set.
    std::int32_t status = -1;
};

// The meter's acknowledgement of command `code` in the first three bytes of `bytes`.
// Nothing when fewer than three came or the first is not Tq6AckCode(code).
std::optional<structTq6Ack> ParseTq6Ack(std::uint8_t code, std::span<const std::uint8_t> bytes);

struct structTq6Frame {
    // The data bytes, inside the span that was parsed.
    std::span<const std::uint8_t> data;
    bool checksumValid = false;
    // What the host sends back.
    Tq6Acknowledgement hostAck{};
};

// The reply frame of `dataLength` data bytes in the first dataLength + 4 bytes of `frame`.
// Nothing when fewer came. The header's bytes are not checked: the host acknowledges
// whatever first byte came; only the checksum decides whether the data are good.
std::optional<structTq6Frame> ParseTq6Frame(std::span<const std::uint8_t> frame,
                                            std::size_t dataLength);

// The host's acknowledgement of a frame whose first byte is `header`.
Tq6Acknowledgement Tq6HostAck(std::uint8_t header, bool checksumValid);

// The packet's own lengths checked against its buffers before anything is sent: nothing
// when usable, else the code the transaction ends with (13 for a command length of 0 or
// beyond the buffer, 14 for a reply that would not fit).
std::optional<int> CheckTq6PacketLengths(const structMeterPacket& packet);

// Takes the meter's acknowledgement of the packet's command into the packet (its
// acknowledgement status and flags, and status -1 or 50). False, and the packet untouched,
// when `bytes` holds no such acknowledgement.
bool TakeTq6Ack(std::span<const std::uint8_t> bytes, structMeterPacket& packet);

// Takes the data of the packet's reply frame into its reply buffer, also when the checksum
// failed, which sets its acknowledgement flags to 0x82, its status to 50 and its
// checksumFailed mark. Answers the
// host acknowledgement to send; nothing (packet untouched) when `frame` is shorter than the
// packet's reply length plus 4 or the reply length exceeds the packet's buffer.
std::optional<Tq6Acknowledgement> TakeTq6Frame(std::span<const std::uint8_t> frame,
                                               structMeterPacket& packet);

// Fills the packet's command bytes, command length, reply length and duration for the
// transaction. A measure takes its words from `request`, a texts write from `settings`, a
// letter write from `portSetting`. False (packet unusable) when the transaction is unknown,
// its record is missing, or a text does not fit its 40-byte field.
bool BuildTq6Command(int type, const structMeterRequest* request,
                     const structDeviceSettings* settings, const structPortSetting* portSetting,
                     structMeterPacket& packet);

// The reading of a 28-byte measure reply: seven big-endian words w0..w6,
// (w4 + w5 x 10^-7 + w6 x 10^-14) x 10^w3 in CGreat arithmetic; w3 and w4 signed.
CGreat Tq6ReadingFromReply(const std::uint8_t* reply);

// Takes the six 40-byte records of a device-texts reply into `texts` (meter text order);
// a record whose first byte is 0 or 0x80 and above leaves its text unchanged.
void ApplyTq6DeviceTexts(const std::uint8_t* reply,
                         std::array<std::u16string, kMeterTextCount>& texts);

// The port-setting letter of a reply byte: 'A', 'B' or 'C', otherwise '0'.
char Tq6PortLetter(std::uint8_t byte);

// The meter's texts as their ANSI (Windows-1252) bytes and back; characters without a byte
// become '?'.
std::string ToAnsi(std::u16string_view text);
std::u16string FromAnsi(std::string_view bytes);

}  // namespace kestrion
