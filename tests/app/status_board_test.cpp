// The StatusBoard's wake-up, which lets the headless runner notice the end of a run at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/status_board.h"
#include "recording_view.h"

namespace gw::test {
namespace {

constexpr std::chrono::seconds kWakeBound{30};
constexpr std::chrono::milliseconds kNoWait{1};

TEST(StatusBoardWake, AWakeFromAnotherThreadEndsTheWaitAndIsTakenOnce) {
    StatusBoard board;
    std::thread engine([&board] { board.Wake(); });
    EXPECT_TRUE(board.WaitForWake(kWakeBound));
    engine.join();
    EXPECT_FALSE(board.WaitForWake(kNoWait)) << "one wake, one wait";
}

TEST(StatusBoardWake, APostedCommandWakesAndWaitsToBeDrained) {
    StatusBoard board;
    int handled = 0;
    board.SetWakeHandler([&handled] { ++handled; });
    board.PostCommand(104);
    EXPECT_EQ(handled, 1) << "a front end with an event loop hears of it too";
    EXPECT_TRUE(board.WaitForWake(kWakeBound));
    RecordingView view;
    EXPECT_EQ(board.DrainInto(view), std::vector<int>{104});
}

}  // namespace
}  // namespace gw::test
