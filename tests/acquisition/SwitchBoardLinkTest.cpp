// The switchboard as a run sees it: what the link reports and where its posts go, before
// the switchboard runs and once it does.
#include <gtest/gtest.h>

#include <memory>

#include "acquisition/SwitchBoardLink.h"
#include "meters/MeterMessages.h"
#include "meters/SwitchBoard.h"
#include "platform/MessageProbe.h"

namespace kestrion {
namespace {

constexpr std::int64_t kPatienceMs = 5000;

// Sets its flag when destroyed, to see what becomes of a payload that is not delivered.
struct CDestroyWatch {
    explicit CDestroyWatch(bool& destroyed) : destroyed_(destroyed) {}
    ~CDestroyWatch() { destroyed_ = true; }
    bool& destroyed_;
};

TEST(SwitchBoardLinkTest, BeforeTheSwitchboardRunsNothingIsPostedOrListed) {
    CSwitchBoard board;
    CSwitchBoardLink link(board);
    EXPECT_EQ(link.SwitchboardState(), CSwitchBoard::kStateNeverScanned);
    EXPECT_EQ(link.MeterCount(), 0);
    EXPECT_FALSE(link.DescriptionAt(0));
    EXPECT_FALSE(link.DescriptionAt(-1));
    EXPECT_FALSE(link.WaitMeterReady(0));

    bool destroyed = false;
    EXPECT_FALSE(link.PostToSwitchboard(
        MakeMessage(WM_METER_MEASURE, 0, 0, Payload::Make<CDestroyWatch>(destroyed))));
    EXPECT_TRUE(destroyed);
}

TEST(SwitchBoardLinkTest, PostsReachTheSwitchboardThreadAndItsStateShows) {
    CSwitchBoard board;
    board.includeUsb = false;
    board.includeSerial = false;
    ASSERT_TRUE(board.Start());
    CSwitchBoardLink link(board);
    CMessageProbe view;

    ASSERT_TRUE(link.PostToSwitchboard(
        MakeMessage(WM_SB_REGISTER, 0, static_cast<std::int64_t>(view.Id()))));
    const auto registered = view.WaitFor(WM_SB_STATE, kPatienceMs);
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->message.wParam, 0u);

    // A scan that searches nothing is ready at once.
    ASSERT_TRUE(
        link.PostToSwitchboard(MakeMessage(WM_SB_SCAN, 0, static_cast<std::int64_t>(view.Id()))));
    std::optional<ProbeMessage> state;
    do {
        state = view.WaitFor(WM_SB_STATE, kPatienceMs);
    } while (state && state->message.wParam != CSwitchBoard::kStateReady);
    ASSERT_TRUE(state);
    EXPECT_EQ(link.SwitchboardState(), CSwitchBoard::kStateReady);
    EXPECT_EQ(link.MeterCount(), 0);
    EXPECT_FALSE(link.DescriptionAt(0));

    board.Exit();
    EXPECT_FALSE(link.PostToSwitchboard(MakeMessage(WM_SB_TICK)));
}

}  // namespace
}  // namespace kestrion
