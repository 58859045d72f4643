// The completion monitor on the real message loop, with the test clock:
// its decision table, and whole waits of up to an hour run in
// milliseconds. The setup side is real: "orvane.ini" in a private Windows
// directory, and a setup program started by WinExec that runs until the
// test ends it. Which programs the module lookup sees running is the
// test's (seams::SetRunningPrograms), so that another run's _ZURAD on the
// machine is never taken for this test's deleter; the lookup among the
// machine's processes has its own test (tests/platform_posix).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/monitor.h"
#include "platform/posix/seams.h"
#include "tests/support/process_probe.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

namespace seams = platform::seams;
using testing_support::DriveSandbox;
using testing_support::EnvGuard;

// The deleter as the module lookup sees it: running from Start to Stop,
// beside the setup program.
class Deleter {
public:
    void Start() { seams::SetRunningPrograms({"/bin/sh", "/opt/orvane/_zurad.exe"}); }
    void Stop() { seams::SetRunningPrograms({"/bin/sh"}); }
};

// What the window saw: the test clock at each monitor tick, and when it
// was destroyed.
struct Observed {
    std::vector<int64_t> tickMs;
    int64_t destroyedMs = -1;
    int foreignTicks = 0;
};

Observed* gObserved = nullptr;
std::function<void(int tick)> gBeforeTick;  // tick: 1 for the first monitor tick

// Stands in for the driver's window: timer ticks go to the monitor, and
// WM_DESTROY ends the loop.
LRESULT TestWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == IDT_MONITOR) {
                gObserved->tickMs.push_back(seams::TestClockMilliseconds());
                if (gBeforeTick) gBeforeTick(static_cast<int>(gObserved->tickMs.size()));
            } else {
                ++gObserved->foreignTicks;
            }
            return MonitorTick(hWnd, wParam);
        case WM_DESTROY:
            KillTimer(hWnd, IDT_MONITOR);
            gObserved->destroyedMs = seams::TestClockMilliseconds();
            PostQuitMessage(0);
            return 1;
        default:
            return DefWindowProc(hWnd, message, wParam, lParam);
    }
}

class MonitorTest : public ::testing::Test {
protected:
    MonitorTest() : windir_("LOADER_WINDIR") {}

    void SetUp() override {
        sandbox_.reset(new DriveSandbox());
        zurad_.Stop();  // after the sandbox, which resets every seam
        mkdir(sandbox_->C("windows").c_str(), 0700);
        windir_.Set(sandbox_->C("windows"));
        seams::UseTestClock();
        BeginMonitoring(&gContext);
        gObserved = &observed_;
        gBeforeTick = nullptr;

        WNDCLASS wc = {};
        wc.lpfnWndProc = TestWindowProc;
        wc.lpszClassName = "MonitorTest";
        ASSERT_NE(RegisterClass(&wc), 0);
        window_ = CreateWindow("MonitorTest", nullptr, WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(window_, nullptr);

        // The setup program runs, as after RunSetup.
        process_probe::WriteScript(sandbox_->C("SETUP.SH"), process_probe::WaitForGo(sandbox_->root().path()));
        ASSERT_GE(WinExec("C:\\SETUP.SH", SW_SHOW), 33u);
    }

    void TearDown() override {
        EndSetup();
        gBeforeTick = nullptr;
        gObserved = nullptr;
        sandbox_.reset();
    }

    // The setup side's flag, written as a setup program would write it.
    void SetActive(const std::string& value) {
        testing_support::WriteFile(sandbox_->C("windows/orvane.ini"),
                                   "[Other]\r\nKeep=1\r\n[Loader]\r\nActive=" + value + "\r\n");
    }
    void ClearActive() { SetActive("0"); }
    void RemoveLoaderSection() {
        testing_support::WriteFile(sandbox_->C("windows/orvane.ini"), "[Other]\r\nKeep=1\r\n");
    }

    // The setup program and everything it started end: returns once the
    // platform knows.
    void EndSetup() {
        testing_support::WriteFile(sandbox_->root() / "go", "");
        ASSERT_TRUE(process_probe::WaitUntil([] { return !StartedProgramsRunning(); }));
    }

    // Arms the monitor as RunSetup does, then runs the message loop until
    // the window is destroyed.
    void Run() {
        ASSERT_NE(SetTimer(window_, IDT_MONITOR, kMonitorFirstPeriodMs), 0u);
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    }

    size_t Ticks() const { return observed_.tickMs.size(); }
    // Milliseconds between monitor tick n and the one before it (tick 1:
    // since the timer was armed at 0).
    int64_t PeriodBefore(size_t n) const {
        return observed_.tickMs[n - 1] - (n >= 2 ? observed_.tickMs[n - 2] : 0);
    }

    EnvGuard windir_;
    std::unique_ptr<DriveSandbox> sandbox_;
    Deleter zurad_;
    HWND window_ = nullptr;
    Observed observed_;
};

// ------------------------------------------------------------ one tick

struct TickCase {
    const char* name;
    const char* active;  // null: no Loader section at all
    int16_t seen;
    bool deleterLoaded;
    bool programsEnded;  // the started programs have all ended
    int16_t countdown;
    bool destroyed;
    int16_t countdownAfter;
    int16_t seenAfter;
    int64_t nextTickMs;  // when the timer ticks next, if the window stays
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class MonitorTickTable : public MonitorTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(MonitorTickTable, ActsAsTheDecisionTableSays) {
    const TickCase& c = GetParam();
    if (c.active != nullptr) SetActive(c.active);
    else RemoveLoaderSection();
    if (c.deleterLoaded) zurad_.Start();
    if (c.programsEnded) EndSetup();
    gContext.fSetupSeen = c.seen;
    gContext.nCountdown = c.countdown;
    ASSERT_NE(SetTimer(window_, IDT_MONITOR, kMonitorFirstPeriodMs), 0u);

    EXPECT_EQ(MonitorTick(window_, IDT_MONITOR), 1);

    EXPECT_EQ(IsWindow(window_) == 0, c.destroyed);
    if (c.destroyed) return;
    EXPECT_EQ(gContext.nCountdown, c.countdownAfter);
    EXPECT_EQ(gContext.fSetupSeen, c.seenAfter);
    // The period the timer now has: the next tick is due that long after
    // this one (the test clock still stands at 0).
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(seams::TestClockMilliseconds(), c.nextTickMs);
}

const TickCase kTickCases[] = {
    // Active    seen  _ZURAD ended  count  destroyed  count' seen'  next tick
    {"first_sight", "1", 0, false, false, 5, false, 120, 1, 30000},
    {"first_sight_at_zero", "1", 0, true, false, 0, false, 120, 1, 30000},
    {"value_two_counts", "2", 0, false, false, 1800, false, 120, 1, 30000},
    {"running_again", "7", 1, false, false, 37, false, 37, 1, 2000},
    {"finished_no_deleter", "0", 1, false, false, 50, true, 0, 0, 0},
    {"section_removed", nullptr, 1, false, false, 50, true, 0, 0, 0},
    {"deleter_but_used_up", "0", 1, true, false, 0, true, 0, 0, 0},
    {"deleter_counts_down", "0", 1, true, false, 3, false, 2, 1, 2000},
    // The limit of a setup that never set Active runs out while it still
    // runs: the wait is held, tick by tick at the period it has.
    {"never_seen_used_up", "0", 0, false, false, 0, false, 0, 0, 2000},
    {"never_seen_used_up_deleter", "0", 0, true, false, 0, false, 0, 0, 2000},
    {"ended_deleter_used_up", "0", 1, true, true, 0, true, 0, 0, 0},
    {"never_seen_counts", "0", 0, false, false, 9, false, 8, 0, 2000},
    {"never_seen_counts_deleter", "0", 0, true, false, 9, false, 8, 0, 2000},
    {"unreadable_value_is_zero", "abc", 0, false, false, 9, false, 8, 0, 2000},
    // The started programs have ended: never seen is as finished.
    {"ended_unseen", "0", 0, false, true, 9, true, 0, 0, 0},
    {"ended_unseen_section_removed", nullptr, 0, false, true, 1800, true, 0, 0, 0},
    {"ended_unseen_deleter", "0", 0, true, true, 1800, false, 119, 1, 30000},
    {"ended_unseen_used_up", "0", 0, false, true, 0, true, 0, 0, 0},
    {"ended_unseen_used_up_deleter", "0", 0, true, true, 0, true, 0, 0, 0},
    {"ended_first_sight", "1", 0, false, true, 9, false, 120, 1, 30000},
    {"ended_running_again", "7", 1, false, true, 37, false, 37, 1, 2000},
    {"ended_deleter_counts_down", "0", 1, true, true, 3, false, 2, 1, 2000},
};

INSTANTIATE_TEST_SUITE_P(Cases, MonitorTickTable, ::testing::ValuesIn(kTickCases),
                         [](const ::testing::TestParamInfo<TickCase>& p) { return std::string(p.param.name); });

TEST_F(MonitorTest, ForeignTimerChangesNothing) {
    SetActive("1");
    gContext.fSetupSeen = 0;
    gContext.nCountdown = 77;
    EXPECT_EQ(MonitorTick(window_, 665), 1);
    EXPECT_EQ(gContext.fSetupSeen, 0);
    EXPECT_EQ(gContext.nCountdown, 77);
    EXPECT_TRUE(IsWindow(window_));

    // On the loop, beside the monitor's own timer.
    ClearActive();
    gContext.nCountdown = kCountdownUntilSeen;
    gBeforeTick = [this](int tick) {
        if (tick == 1801) EndSetup();  // the limit then ends the wait
    };
    ASSERT_NE(SetTimer(window_, 7, 500), 0u);
    Run();
    EXPECT_GT(observed_.foreignTicks, 1000);
    EXPECT_EQ(Ticks(), 1801u);  // the foreign ticks took nothing off the countdown
}

// ------------------------------------------------------------ whole waits

// The limit of 1801 ticks ends a wait only once nothing of the setup is
// left: a setup that still runs then keeps its files until it ends, and
// the first tick after that ends the run.
TEST_F(MonitorTest, ActiveNeverSetReachesTheLimitOnTick1801AndWaitsForTheSetupToEnd) {
    zurad_.Start();
    gBeforeTick = [this](int tick) {
        if (tick == 1801 + 250) EndSetup();
    };
    Run();
    ASSERT_EQ(Ticks(), 1801u + 250u);
    EXPECT_EQ(observed_.tickMs.front(), 2000);  // the first tick 2 s after arming
    EXPECT_EQ(PeriodBefore(Ticks()), 2000);     // held tick by tick at the first period
    EXPECT_EQ(observed_.destroyedMs, (1801 + 250) * 2000);
    EXPECT_EQ(gContext.nCountdown, 0);
}

TEST_F(MonitorTest, FirstSeenOnTick1799WaitsWithoutLimitThenEndsWhenCleared) {
    gBeforeTick = [this](int tick) {
        if (tick == 1799) SetActive("1");
        if (tick == 1799 + 500) ClearActive();  // 500 ticks of 30 s later
    };
    ClearActive();
    Run();
    ASSERT_EQ(Ticks(), 1799u + 500u);
    EXPECT_EQ(PeriodBefore(1799), 2000);
    EXPECT_EQ(PeriodBefore(1800), 30000);  // the period changed on tick 1799
    EXPECT_EQ(PeriodBefore(Ticks()), 30000);
    // No deleter: the first tick that reads 0 ends the run.
    EXPECT_EQ(observed_.destroyedMs, observed_.tickMs.back());
}

TEST_F(MonitorTest, ClearedWithTheDeleterLoadedThroughoutEndsOnThe121stTick) {
    zurad_.Start();
    gBeforeTick = [this](int tick) {
        if (tick == 3) SetActive("1");
        if (tick == 10) ClearActive();
    };
    Run();
    // Ticks 10 to 129 count 120 down to 0; tick 130 ends the run.
    ASSERT_EQ(Ticks(), 130u);
    EXPECT_EQ(observed_.destroyedMs - observed_.tickMs[10 - 1], 120 * 30000);
}

TEST_F(MonitorTest, DeleterEndingMidCountdownEndsOnThatTick) {
    zurad_.Start();
    gBeforeTick = [this](int tick) {
        if (tick == 1) SetActive("1");
        if (tick == 2) ClearActive();
        if (tick == 2 + 49) zurad_.Stop();  // the 50th tick that reads 0
    };
    Run();
    EXPECT_EQ(Ticks(), 51u);
    EXPECT_EQ(observed_.destroyedMs, observed_.tickMs.back());
}

TEST_F(MonitorTest, CountdownPausesWhileActiveAndResumesWhereItStood) {
    zurad_.Start();
    gBeforeTick = [this](int tick) {
        if (tick == 1) SetActive("1");
        if (tick == 2) ClearActive();         // ticks 2..11 count 120 -> 110
        if (tick == 12) SetActive("3");       // ticks 12..16: nothing
        if (tick == 17) RemoveLoaderSection();  // resumes at 110
    };
    Run();
    // 10 + 110 counted ticks and the one that ends it, after 1 + 5 others.
    EXPECT_EQ(Ticks(), 1u + 10u + 5u + 110u + 1u);
}

// ------------------------------------------------ started programs ended

TEST_F(MonitorTest, ProgramsEndingWithoutActiveEndTheWaitOnTheNextTick) {
    gBeforeTick = [this](int tick) {
        if (tick == 7) EndSetup();
    };
    ClearActive();
    Run();
    EXPECT_EQ(Ticks(), 7u);
    EXPECT_EQ(observed_.destroyedMs, 7 * 2000);
}

TEST_F(MonitorTest, ProgramsEndingWithoutActiveWithTheDeleterLoadedCount120TicksOf30s) {
    zurad_.Start();
    gBeforeTick = [this](int tick) {
        if (tick == 7) EndSetup();
    };
    Run();
    // As a clearing of Active on tick 7: ticks 7 to 126 count 120 down to
    // 0, 30 s apart; tick 127 ends the run.
    ASSERT_EQ(Ticks(), 127u);
    EXPECT_EQ(PeriodBefore(7), 2000);
    EXPECT_EQ(PeriodBefore(8), 30000);
    EXPECT_EQ(observed_.destroyedMs - observed_.tickMs[7 - 1], 120 * 30000);
    EXPECT_EQ(gContext.fSetupSeen, 1);
}

TEST_F(MonitorTest, DeleterEndingAfterTheProgramsEndedEndsOnThatTick) {
    zurad_.Start();
    gBeforeTick = [this](int tick) {
        if (tick == 3) EndSetup();
        if (tick == 3 + 10) zurad_.Stop();
    };
    Run();
    EXPECT_EQ(Ticks(), 13u);
    EXPECT_EQ(observed_.destroyedMs, observed_.tickMs.back());
}

TEST_F(MonitorTest, ActiveLeftSetWhenTheProgramsEndedWaitsWithoutLimitUntilCleared) {
    gBeforeTick = [this](int tick) {
        if (tick == 2) {
            SetActive("1");
            EndSetup();
        }
        if (tick == 2 + 500) ClearActive();
    };
    ClearActive();
    Run();
    ASSERT_EQ(Ticks(), 2u + 500u);
    EXPECT_EQ(PeriodBefore(3), 30000);
    EXPECT_EQ(observed_.destroyedMs, observed_.tickMs.back());
}

// ------------------------------------------------ the work directory in use

// A setup that hands its second stage to a daemon outside its tree (a
// service it talks to), started by the test before the package and driven
// through a FIFO: the setup tells it to hold a file of the work directory,
// or to work in it, and ends. The files stay, tick by tick, past the early
// end and past the limit of 1801 ticks, until the daemon lets go; the tick
// after that ends the run.
TEST_F(MonitorTest, WorkHandedToADaemonOutsideTheTreeKeepsTheFilesUntilItLetsGo) {
    for (const char* holding : {"open", "cd"}) {
        SCOPED_TRACE(holding);
        EndSetup();
        observed_ = Observed();
        BeginMonitoring(&gContext);
        std::string root = sandbox_->root().path();
        std::string work = sandbox_->C(std::string("WORK") + holding);
        mkdir(work.c_str(), 0700);
        testing_support::WriteFile(work + "/DATA.BIN", "data");
        std::string fifo = root + "/daemon-" + holding;
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        std::string acted = root + "/acted-" + holding;
        std::string released = root + "/released-" + holding;
        std::string daemon = root + "/daemon.sh";
        testing_support::WriteFile(daemon,
            "exec 3<>\"$1\"\n"
            "while read -r cmd arg <&3; do\n"
            "  case $cmd in\n"
            "    open) exec 4<\"$arg\"; touch '" + acted + "' ;;\n"
            "    cd) cd \"$arg\"; touch '" + acted + "' ;;\n"
            "    close) exec 4<&-; cd /; touch '" + released + "' ;;\n"
            "    quit) exit 0 ;;\n"
            "  esac\n"
            "done\n");
        pid_t daemonPid = process_probe::ForkRunning([&] {
            execl("/bin/sh", "sh", daemon.c_str(), fifo.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        std::string target = std::string(holding) == "open" ? work + "/DATA.BIN" : work;
        process_probe::WriteScript(sandbox_->C("HANDOVER.SH"),
                                   "echo '" + std::string(holding) + " " + target + "' > '" + fifo + "'\n");
        ASSERT_GE(WinExec("C:\\HANDOVER.SH", SW_SHOW), 33u);
        ASSERT_TRUE(process_probe::WaitUntil([&] { return testing_support::FileExists(acted) && !StartedProgramsRunning(); }));
        ASSERT_TRUE(CopyString(gContext.szWorkDir, kPathCapacity, (std::string("C:\\WORK") + holding).c_str()));

        const int kLetGo = 1900;
        gBeforeTick = [&](int tick) {
            if (tick != kLetGo) return;
            testing_support::WriteFile(fifo, "close\n");
            ASSERT_TRUE(process_probe::WaitUntil([&] { return testing_support::FileExists(released); }));
        };
        ClearActive();
        int64_t armed = seams::TestClockMilliseconds();
        Run();
        EXPECT_EQ(Ticks(), static_cast<size_t>(kLetGo));
        EXPECT_EQ(observed_.destroyedMs - armed, kLetGo * 2000);
        EXPECT_EQ(PeriodBefore(Ticks()), 2000);

        gBeforeTick = nullptr;
        gContext.szWorkDir[0] = '\0';
        testing_support::WriteFile(fifo, "quit\n");
        EXPECT_EQ(process_probe::ExitCodeOf(daemonPid), 0);
        // A fresh window for the next round.
        window_ = CreateWindow("MonitorTest", nullptr, WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
}

TEST_F(MonitorTest, ProgramsEndedWithTheDeleterAndNoTimerLeaveTheFilesAndEnd) {
    // The switch to 30 s cannot be made: the files are left to the deleter.
    zurad_.Start();
    EndSetup();
    seams::FailCall(seams::Op::SetTimer, 2, 0);  // the first arming succeeds
    Run();
    EXPECT_EQ(Ticks(), 1u);
    EXPECT_EQ(observed_.destroyedMs, 2000);
    EXPECT_EQ(gContext.fSetupSeen, 0);
}

TEST_F(MonitorTest, ArmingFailureLeavesTheFilesAndEnds) {
    // The switch to 30 s cannot be made: nothing could end the wait any
    // more, so the run ends at once.
    SetActive("1");
    seams::FailCall(seams::Op::SetTimer, 2, 0);  // the first arming succeeds
    Run();
    EXPECT_EQ(Ticks(), 1u);
    EXPECT_EQ(observed_.destroyedMs, 2000);
    EXPECT_EQ(gContext.fSetupSeen, 0);
}

}  // namespace
