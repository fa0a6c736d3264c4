#include "acquisition/SwitchBoardLink.h"

#include <utility>

#include "meters/SwitchBoard.h"

namespace kestrion {

int CSwitchBoardLink::SwitchboardState() const {
    return board_.State();
}

std::int64_t CSwitchBoardLink::MeterCount() const {
    return board_.MeterCount();
}

std::optional<structMeterInfo> CSwitchBoardLink::DescriptionAt(std::int64_t index) const {
    if (index < 0)
        return std::nullopt;
    return board_.MeterInfoAt(static_cast<std::size_t>(index));
}

bool CSwitchBoardLink::PostToSwitchboard(Message message) {
    // Before Start and after Exit the switchboard has no thread: the post fails and the
    // payload is destroyed, as for any endpoint that is gone.
    return PostThreadMessage(board_.ThreadId(), std::move(message));
}

bool CSwitchBoardLink::WaitMeterReady(std::int64_t index) {
    return board_.WaitMeterReady(index);
}

}  // namespace kestrion
