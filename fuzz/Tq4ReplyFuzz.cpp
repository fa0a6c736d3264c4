// Feeds arbitrary replies to the first-generation meter's reply check and number
// conversion. A reply is either refused or becomes a valid reading; it never reads past
// its bytes. Run: tq4_reply_fuzz -max_total_time=120
#include <cstddef>
#include <cstdint>
#include <string>

#include "meters/Tq4Reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrion;
    if (size == 0)
        return 0;
    const bool point = (data[0] & 1) != 0;
    const std::string text = Tq4ReplyText(data + 1, size - 1, point);
    if (!text.empty() && text.size() != (point ? 6u : 5u))
        __builtin_trap();
    if (const auto reading = Tq4Reading(text); reading && !reading->IsValid())
        __builtin_trap();
    // The conversion on its own, on any text.
    if (const auto reading = Tq4Reading(std::string(reinterpret_cast<const char*>(data), size));
        reading && !reading->IsValid())
        __builtin_trap();
    return 0;
}
