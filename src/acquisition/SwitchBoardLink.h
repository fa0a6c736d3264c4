// The switchboard as a measurement run sees it: IMeterLink over a running CSwitchBoard, for
// every front end that plays the main frame (the desktop, the command line).
#pragma once

#include <cstdint>
#include <optional>

#include "acquisition/AcquisitionHost.h"

namespace kestrion {

class CSwitchBoard;

class CSwitchBoardLink final : public IMeterLink {
public:
    // The switchboard must outlive the link.
    explicit CSwitchBoardLink(CSwitchBoard& board) : board_(board) {}

    int SwitchboardState() const override;
    std::int64_t MeterCount() const override;
    // The meter's current description, read from the meter itself rather than from the
    // list the switchboard last announced: the owner a start checks changes with every
    // reservation and release, and the announced list is only rebuilt on scans and status
    // changes.
    std::optional<structMeterInfo> DescriptionAt(std::int64_t index) const override;
    bool PostToSwitchboard(Message message) override;
    bool WaitMeterReady(std::int64_t index) override;

private:
    CSwitchBoard& board_;
};

}  // namespace kestrion
