// The POSIX layer's windows, message queue and timers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/processes/run_signals.h"
#include "platform/posix/seams.h"
#include "tests/support/test_support.h"

namespace {

using namespace platform;
namespace seams = platform::seams;

// The log shared by RecordingProc and the tests, in the order the window procedure was called.
// SetUp empties it for each test.
std::vector<std::string> gEvents;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            gEvents.push_back("create");
            // Each window thus starts with WM_USER + 1 in the queue. Tests must take it, often
            // with Pump(1), before they see anything posted later.
            PostMessage(window, WM_USER + 1, 0, 0);
            return 0;
        case WM_DESTROY:
            gEvents.push_back("destroy");
            // Destroying a window therefore also ends the message loop: GetMessage returns 0 once
            // it reaches this quit.
            PostQuitMessage(0);
            return 0;
        case WM_TIMER:
            gEvents.push_back("timer " + std::to_string(wParam));
            return 0;
        default:
            if (message >= WM_USER) {
                // The number is relative to WM_USER: WM_USER + 1 with wParam 0 is logged as "user
                // 1 0".
                gEvents.push_back("user " + std::to_string(message - WM_USER) + " " + std::to_string(wParam));
                return 0;
            }
            return DefWindowProc(window, message, wParam, lParam);
    }
}

class MessageLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registering a name twice fails, so the class of an earlier test in the same process has
        // to be gone before "Recording" is registered again.
        seams::Reset();
        gEvents.clear();
        WNDCLASS wc = {};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "Recording";
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    void TearDown() override { seams::Reset(); }

    HWND Create() {
        return CreateWindow("Recording", nullptr, WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    // Dispatches until the quit message or `count` messages.
    int Pump(int count) {
        MSG msg;
        int n = 0;
        // The count is tested first, so that after the last wanted message GetMessage is not
        // called again, where it could block. A result below `count` means the quit message came.
        while (n < count && GetMessage(&msg, nullptr, 0, 0)) {
            DispatchMessage(&msg);
            ++n;
        }
        return n;
    }
};

TEST_F(MessageLoopTest, ClassesAndWindows) {
    WNDCLASS again = {};
    again.lpfnWndProc = RecordingProc;
    again.lpszClassName = "RECORDING";  // names ignore case
    EXPECT_EQ(RegisterClass(&again), 0);
    EXPECT_EQ(CreateWindow("NoSuchClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);

    HWND window = Create();
    ASSERT_NE(window, nullptr);
    // The message posted during WM_CREATE is not in the log yet, since nothing has dispatched it.
    EXPECT_EQ(gEvents, std::vector<std::string>{"create"});  // before CreateWindow returned
    EXPECT_NE(LoadCursor(nullptr, IDC_ARROW), nullptr);
    EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
}

TEST_F(MessageLoopTest, PostedInOrderThenQuitAfterThem) {
    HWND window = Create();
    PostMessage(window, WM_USER + 2, 7, 0);
    PostMessage(window, WM_USER + 3, 8, 0);
    EXPECT_EQ(PostMessage(reinterpret_cast<HWND>(9999), WM_USER, 0, 0), 0);  // no such window
    PostQuitMessage(0);
    PostMessage(window, WM_USER + 4, 9, 0);
    MSG msg;
    std::vector<UINT> got;
    while (GetMessage(&msg, nullptr, 0, 0)) got.push_back(msg.message);
    // The quit was requested before WM_USER + 4 was posted, yet that message is still delivered
    // ahead of it. WM_USER + 1 comes from the window's creation.
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4}));
    EXPECT_EQ(msg.message, WM_QUIT);
}

TEST_F(MessageLoopTest, DestroyWindowSendsDestroyAndDropsWhatWasPostedAndItsTimers) {
    seams::UseTestClock();
    HWND window = Create();
    SetTimer(window, 5, 100);
    PostMessage(window, WM_USER + 2, 0, 0);
    EXPECT_TRUE(DestroyWindow(window));
    // Neither "user 1 0" nor "user 2 0" shows up, although both messages were in the queue.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"create", "destroy"}));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(DestroyWindow(window));
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));  // only the quit was left
    EXPECT_FALSE(KillTimer(window, 5));
}

TEST_F(MessageLoopTest, TimersTickWhenNothingIsPostedAndSettingAgainRestartsThePeriod) {
    seams::UseTestClock();
    HWND window = Create();
    std::vector<int64_t> at;
    SetTimer(window, 666, 2000);
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));  // the posted message comes first
    EXPECT_EQ(msg.message, WM_USER + 1);
    // Taking a posted message moves the test clock by nothing; below, it jumps to the due time of
    // the next timer instead of sleeping.
    EXPECT_EQ(seams::TestClockMilliseconds(), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        EXPECT_EQ(msg.message, WM_TIMER);
        EXPECT_EQ(msg.wParam, 666);
        at.push_back(seams::TestClockMilliseconds());
    }
    EXPECT_EQ(at, (std::vector<int64_t>{2000, 4000, 6000}));
    // A new period counts from the moment it is set.
    SetTimer(window, 666, 30000);
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    // The last tick was at 6000, so the new period ends at 6000 + 30000 = 36000.
    EXPECT_EQ(seams::TestClockMilliseconds(), 36000);
    // Two timers: each at its own period, in time order.
    SetTimer(window, 7, 10000);
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        order.push_back(std::to_string(msg.wParam) + "@" + std::to_string(seams::TestClockMilliseconds()));
    }
    // Timer 7 is set at 36000 and falls due at 46000, 56000 and 66000. Timer 666 is due at 36000 +
    // 30000 = 66000 as well, and at that tie it comes first.
    EXPECT_EQ(order, (std::vector<std::string>{"7@46000", "7@56000", "666@66000", "7@66000"}));
    EXPECT_TRUE(KillTimer(window, 7));
    EXPECT_FALSE(KillTimer(window, 7));  // harmless when not set
}

TEST_F(MessageLoopTest, MissedPeriodsAreNotMadeUp) {
    HWND window = Create();
    // Takes the message posted at creation, so that the next one can only be a timer tick. This
    // test runs on the real clock.
    Pump(1);
    SetTimer(window, 1, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // six periods pass
    MSG msg;
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    // The next tick is a whole period after the one just taken (which came
    // after `before`), not due at once.
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    // If the missed periods were made up, the second tick would follow at once and the time since
    // `before` could be close to 0 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(10));
}

TEST_F(MessageLoopTest, EndingSignalWakesABlockedLoopAndDestroysTheWindow) {
    // The handlers must be in place before the sender starts, or SIGTERM would end the whole test
    // program.
    platform::posix::InstallEndSignals();
    HWND window = Create();
    Pump(1);
    SetTimer(window, 666, 3600 * 1000);  // nothing due for an hour
    // The id of this thread, not of the process, because the sender has to watch the one thread
    // that runs the loop.
    const pid_t loop = static_cast<pid_t>(syscall(SYS_gettid));
    bool sentToASleepingLoop = false;
    std::thread sender([loop, &sentToASleepingLoop] {
        // Sent once the loop sleeps in the kernel.
        sentToASleepingLoop = testing_support::WaitUntil(
            [loop] { return testing_support::BlockedInSystemCall(getpid(), loop) == SYS_ppoll; });
        // Sent even when the wait above gave up; otherwise GetMessage would stay blocked and the
        // join below would never be reached.
        kill(getpid(), SIGTERM);
    });
    MSG msg;
    BOOL got = GetMessage(&msg, nullptr, 0, 0);
    // The join comes before the flag is read, so the sender's write to it is finished and visible
    // here.
    sender.join();
    EXPECT_TRUE(sentToASleepingLoop);
    EXPECT_FALSE(got);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_FALSE(IsWindow(window));
    // The window was destroyed through its own procedure, within GetMessage: the test itself calls
    // neither DestroyWindow nor DispatchMessage after Pump(1).
    EXPECT_EQ(gEvents, (std::vector<std::string>{"create", "user 1 0", "destroy"}));
}

}  // namespace
