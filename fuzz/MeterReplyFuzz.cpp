// Feeds arbitrary finished transactions to the second-generation meter's reply parser:
// any command code, status, acknowledgement flags and reply bytes. The parser must never
// read outside the packet, and a measure may append at most one record, always a valid
// reading. The same bytes then go through the framing both transports apply to what the
// meter sends (its acknowledgement, then a reply frame of a length the input chooses, also
// beyond the packet's buffer): it must never read outside the bytes it is given nor write
// outside the packet, take exactly what a whole frame holds, and answer the host
// acknowledgement that the bytes call for. Run: meter_reply_fuzz -max_total_time=300
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "meters/TQ6Meter.h"
#include "meters/Tq6Protocol.h"
#include "meters/transport/ConnectionErrors.h"

namespace {

// The codes the meter sends, plus whatever the input names.
constexpr std::uint8_t kCodes[] = {0x55, 0x01, 0x02, 0x03, 0x05, 0x06, 0x07};

// The acknowledgement, then the frame that follows it, checked against what they must do.
void CheckFraming(std::uint8_t code, std::uint32_t replyLength,
                  std::span<const std::uint8_t> bytes) {
    using namespace kestrion;
    structMeterPacket packet;
    packet.command[0] = code;
    packet.replyLength = replyLength;
    packet.status.store(kErrorNotResponding);  // no acknowledgement gives this
    const bool acked = TakeTq6Ack(bytes, packet);
    if (acked != (bytes.size() >= kTq6AckLength && bytes[0] == Tq6AckCode(code)))
        __builtin_trap();
    if (acked) {
        const bool flagged = (bytes[2] & kTq6ConditionFlags) != 0;
        if (packet.ackStatus.load() != bytes[1] || packet.ackFlags.load() != bytes[2] ||
            packet.status.load() != (flagged ? kStatusMeterFlagged : kConnectionNoError))
            __builtin_trap();
    } else if (packet.status.load() != kErrorNotResponding || packet.ackStatus.load() != -1) {
        __builtin_trap();
    }

    const auto frame = bytes.subspan(std::min(bytes.size(), kTq6AckLength));
    const std::int32_t statusBefore = packet.status.load();
    const auto hostAck = TakeTq6Frame(frame, packet);
    const bool whole = replyLength <= structMeterPacket::kBufferSize &&
                       frame.size() >= replyLength + kTq6FrameOverhead;
    if (hostAck.has_value() != whole)
        __builtin_trap();
    if (!hostAck) {
        if (packet.status.load() != statusBefore)
            __builtin_trap();
        return;
    }
    const auto data = frame.subspan(kTq6FrameHeaderLength, replyLength);
    if (!std::equal(data.begin(), data.end(), packet.replyData.begin()))
        __builtin_trap();
    const bool valid = Tq6Checksum(data.data(), data.size()) == frame[3 + replyLength];
    const std::uint8_t answerFlags = valid ? 0 : kTq6ChecksumFailedFlags;
    if ((*hostAck)[0] != Tq6AckCode(frame[0]) || (*hostAck)[1] != 0 || (*hostAck)[2] != answerFlags)
        __builtin_trap();
    if (!valid && (packet.status.load() != kStatusMeterFlagged ||
                   packet.ackFlags.load() != kTq6ChecksumFailedFlags))
        __builtin_trap();
    if (valid && packet.status.load() != statusBefore)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrion;
    if (size < 4)
        return 0;
    static CTQ6Meter meter(nullptr);  // no transport, no thread: parsing only
    structMeterPacket packet;
    const std::uint8_t selector = data[0];
    packet.command[0] = selector < 0xF0 ? kCodes[selector % 7] : data[1];
    // Status: no error, a flagged condition, or any connection error code.
    const int statuses[] = {-1, 50, 13, 14, 17, 23, static_cast<std::int8_t>(data[1])};
    packet.status.store(statuses[data[2] % 7]);
    packet.ackFlags.store(data[3]);
    const std::size_t replyBytes = std::min(size - 4, structMeterPacket::kBufferSize);
    std::copy(data + 4, data + 4 + replyBytes, packet.replyData.begin());

    structMeterRequest request;
    request.kind = 1;
    structDeviceSettings settings;
    structTransactionTarget target;
    if ((selector & 0x01) != 0)
        target.request = &request;
    if ((selector & 0x02) != 0)
        target.settings = &settings;
    meter.ParseReply(packet, target);

    if (request.results.size() > 1)
        __builtin_trap();
    for (const CMeasurement& record : request.results) {
        if (!record.measuredValue.IsValid())
            __builtin_trap();
    }

    // Reply lengths up to a little beyond the packet's buffer.
    const auto replyLength = static_cast<std::uint32_t>(((data[1] << 8) | data[3]) % 600);
    CheckFraming(packet.command[0], replyLength, std::span<const std::uint8_t>(data + 4, size - 4));
    return 0;
}
