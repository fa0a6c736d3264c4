// Feeds arbitrary finished transactions to the second-generation meter's reply parser:
// any command code, status, acknowledgement flags and reply bytes. The parser must never
// read outside the packet, and a measure may append at most one record, always a valid
// reading. Run: meter_reply_fuzz -max_total_time=300
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "meters/TQ6Meter.h"

namespace {

// The codes the meter sends, plus whatever the input names.
constexpr std::uint8_t kCodes[] = {0x55, 0x01, 0x02, 0x03, 0x05, 0x06, 0x07};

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
    return 0;
}
