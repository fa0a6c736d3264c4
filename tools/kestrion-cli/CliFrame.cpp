#include "CliFrame.h"

#include <algorithm>
#include <utility>

#include "meters/MeterMessages.h"
#include "platform/Messages.h"

namespace kestrion {

namespace {

// How often a wait for a meter's owner looks at the meter again.
constexpr std::int64_t kOwnerPollMs = 20;

}  // namespace

CCliFrame::CCliFrame(const structSearchOptions& search, std::FILE* err)
    : previousPorts_(ActivePortMap()), messages_(err), frame_(loop_, messages_) {
    ApplySearchOptions(search, frame_.Board());
}

CCliFrame::~CCliFrame() {
    End();
}

void CCliFrame::End() {
    if (ended_)
        return;
    ended_ = true;
    // Every thread ends before the windows it answers and the port map go.
    frame_.Controller().Exit();
    SetActivePortMap(previousPorts_);
}

bool CCliFrame::Start() {
    return frame_.Start(false);
}

std::optional<MeterDescriptions> CCliFrame::Scan(const std::function<bool()>& stop) {
    CSwitchBoard& board = frame_.Board();
    if (!board.includeSerial.load() && !board.includeUsb.load()) {
        // A search of no port and no bus finds nothing. "Find Meters" refuses it with the
        // desktop's warning; here the switchboard itself is asked, which has nothing to probe
        // and is ready at once, so that it answers later requests as after any scan.
        PostThreadMessage(board.ThreadId(), WM_SB_SCAN);
        return MeterDescriptions{};
    }
    return frame_.Scan(kScanTimeoutMs, stop);
}

void CCliFrame::AwaitOwner(std::int64_t index, std::uint64_t owner) {
    const std::int64_t deadline = CHeadlessLoop::NowMs() + kOwnerChangeTimeoutMs;
    while (true) {
        const std::int64_t now = CHeadlessLoop::NowMs();
        const auto info = frame_.Board().MeterInfoAt(static_cast<std::size_t>(index));
        if (now >= deadline || !info || info->owner == owner)
            return;
        loop_.PumpOnce(std::min(deadline, now + kOwnerPollMs));
    }
}

// --- report view ----------------------------------------------------------------------------

CLoopReportView::CLoopReportView(CHeadlessLoop& loop, IWindowHandler& handler)
    : loop_(loop), window_(loop.Dispatcher().Open(handler)) {}

CLoopReportView::~CLoopReportView() {
    loop_.RemoveTimers(this);
    loop_.Dispatcher().Close(window_);
}

void CLoopReportView::OnTimer(CHeadlessLoop::TimerHandler handler) {
    loop_.SetTimerHandler(this, std::move(handler));
}

void CLoopReportView::Subscribe(CSwitchBoard& board) const {
    PostThreadMessage(board.ThreadId(), WM_SB_SUBSCRIBE, 0, static_cast<std::int64_t>(window_));
}

void CLoopReportView::SetTimer(int id, std::int64_t milliseconds) {
    loop_.SetTimer(this, id, milliseconds);
}

void CLoopReportView::KillTimer(int id) {
    loop_.KillTimer(this, id);
}

}  // namespace kestrion
