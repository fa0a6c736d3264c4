// The second-generation meter's packets: the seven commands with their data, reply lengths
// and durations, and the decoding of their replies (readings, device texts, port-setting
// letter). Pure functions over byte buffers, so that the meter thread and its tests (and the
// fuzzer) share them; they never read or write outside the buffers they are given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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
