// The dialog's job-control signals and the wait at the terminal, in this
// process: what is installed while a line is edited, what is put back, and
// what ends a wait.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "platform/posix/processes/run_signals.h"
#include "platform/posix/user_interface/terminal_wait.h"

namespace {

using platform::posix::JobSignals;
using platform::posix::TerminalWait;
using platform::posix::WaitForTerminal;

// Written inside a signal handler, hence the type. raise() returns only after the handler has run,
// so a test can compare the count on the very next line.
volatile sig_atomic_t gOwnHandlerCalls = 0;
void OwnHandler(int) { gOwnHandlerCalls = gOwnHandlerCalls + 1; }

// A null new action makes sigaction only report, so looking changes nothing.
struct sigaction Disposition(int number) {
    struct sigaction now = {};
    sigaction(number, nullptr, &now);
    return now;
}

void SetDisposition(int number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

// With a timeout of 0 poll returns at once: 1 when the descriptor has something to report, 0 when
// it has not, so an empty pipe gives false instead of blocking the test.
bool Readable(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// Signal dispositions belong to the whole process, so the three that these tests change are saved
// before each test and put back after it, also when an assertion ends the test early.
class JobSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int number : {SIGTSTP, SIGCONT, SIGWINCH}) saved_[Index(number)] = Disposition(number);
        gOwnHandlerCalls = 0;
    }
    void TearDown() override {
        for (int number : {SIGTSTP, SIGCONT, SIGWINCH}) sigaction(number, &saved_[Index(number)], nullptr);
    }
    // Slots of saved_: SIGTSTP is 0, SIGCONT is 1, and whatever else is passed lands in 2, so a
    // fourth signal needs its own slot and a larger array.
    static int Index(int number) { return number == SIGTSTP ? 0 : number == SIGCONT ? 1 : 2; }
    struct sigaction saved_[3];
};

TEST_F(JobSignalsTest, NotesEachSignalAndPutsThePreviousHandlersBack) {
    SetDisposition(SIGWINCH, OwnHandler);
    SetDisposition(SIGCONT, SIG_DFL);
    SetDisposition(SIGTSTP, SIG_DFL);
    {
        JobSignals jobs;
        ASSERT_GE(jobs.Fd(), 0);
        EXPECT_NE(Disposition(SIGWINCH).sa_handler, OwnHandler);
        EXPECT_NE(Disposition(SIGTSTP).sa_handler, SIG_DFL);
        EXPECT_FALSE(Readable(jobs.Fd()));
        // Any number of them, each time: nothing is used up.
        for (int round = 0; round < 3; ++round) {
            raise(SIGWINCH);
            raise(SIGCONT);
            EXPECT_TRUE(Readable(jobs.Fd()));
            // One Take returns both signals as combined bits and clears them: the descriptor is
            // quiet afterwards and the next Take gives 0.
            EXPECT_EQ(jobs.Take(), JobSignals::kResize | JobSignals::kContinue);
            EXPECT_FALSE(Readable(jobs.Fd()));
            EXPECT_EQ(jobs.Take(), 0u);
            raise(SIGTSTP);  // noted, not acted on: this process goes on
            EXPECT_EQ(jobs.Take(), JobSignals::kStop);
        }
    }
    EXPECT_EQ(gOwnHandlerCalls, 0) << "the handler was replaced while the line was edited";
    EXPECT_EQ(Disposition(SIGWINCH).sa_handler, OwnHandler);
    EXPECT_EQ(Disposition(SIGCONT).sa_handler, SIG_DFL);
    EXPECT_EQ(Disposition(SIGTSTP).sa_handler, SIG_DFL);
}

TEST_F(JobSignalsTest, AnIgnoredStopStaysIgnored) {
    SetDisposition(SIGTSTP, SIG_IGN);
    {
        JobSignals jobs;
        EXPECT_EQ(Disposition(SIGTSTP).sa_handler, SIG_IGN);
        raise(SIGTSTP);
        EXPECT_EQ(jobs.Take(), 0u);
    }
    EXPECT_EQ(Disposition(SIGTSTP).sa_handler, SIG_IGN);
}

TEST_F(JobSignalsTest, AStopNotYetAnsweredGoesToThePreviousHandler) {
    SetDisposition(SIGTSTP, OwnHandler);
    {
        JobSignals jobs;
        raise(SIGTSTP);
        EXPECT_EQ(gOwnHandlerCalls, 0);
    }
    // The count goes from 0 to 1 at the closing brace: the destructor passes on the stop that no
    // Take had fetched.
    EXPECT_EQ(gOwnHandlerCalls, 1);
}

TEST(WaitForTerminal, EndsOnInputTimeoutWakeAndEndingSignal) {
    int input[2];
    int wake[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(wake), 0);
    // Must come before raise(SIGTERM) below, whose default action would end the test process.
    platform::posix::InstallEndSignals();
    platform::posix::ClearEndRequest();

    EXPECT_EQ(WaitForTerminal(input[0], 0, wake[0]), TerminalWait::Timeout);
    EXPECT_EQ(WaitForTerminal(input[0], 20, -1), TerminalWait::Timeout);
    ASSERT_EQ(write(wake[1], "w", 1), 1);
    EXPECT_EQ(WaitForTerminal(input[0], -1, wake[0]), TerminalWait::JobSignal);
    ASSERT_EQ(write(input[1], "k", 1), 1);
    // The "w" was not read back, so the wake pipe is left out here for the input to be the one
    // thing that can end the wait.
    EXPECT_EQ(WaitForTerminal(input[0], -1, -1), TerminalWait::Input);
    // An ending signal wins over waiting input, and is answered at once
    // however often it is asked.
    raise(SIGTERM);
    EXPECT_EQ(WaitForTerminal(input[0], -1, wake[0]), TerminalWait::End);
    EXPECT_EQ(WaitForTerminal(input[0], -1, wake[0]), TerminalWait::End);

    // The request outlasts the waits that report it, so it is cleared for whatever runs later in
    // this process.
    platform::posix::ClearEndRequest();
    for (int fd : {input[0], input[1], wake[0], wake[1]}) close(fd);
}

}  // namespace
