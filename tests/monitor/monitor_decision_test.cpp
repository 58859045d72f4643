// The completion monitor's decision as a table: what one tick does for each
// view of the world it may have seen. No process, no file, no clock.
#include <gtest/gtest.h>

#include <string>

#include "monitor/decision.h"
#include "monitor/monitor.h"

namespace {

struct DecisionCase {
    const char* name;
    bool active;
    int16_t seen;
    int16_t countdown;
    bool deleter;
    bool running;   // the started programs (or their tree, or job) run
    bool followed;  // the platform follows them
    bool inUse;     // another process uses the work directory
    MonitorAction action;
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class MonitorDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(MonitorDecision, ActsAsTheTableSays) {
    const DecisionCase& c = GetParam();
    MonitorView view = {c.active, c.seen, c.countdown, c.deleter, c.running, c.followed, c.inUse};
    EXPECT_EQ(MonitorDecide(view), c.action);
}

const int16_t kFull = kCountdownUntilSeen;
const MonitorAction NONE = MA_NONE, COUNT = MA_COUNT, BEGIN = MA_BEGIN_SETUP_WAIT,
                    BEGIN_COUNT = MA_BEGIN_AND_COUNT, HOLD = MA_WAIT_WHILE_IN_USE, END = MA_END;

const DecisionCase kCases[] = {
    // name                                active seen count  _ZURAD run   follow inUse  action
    // Active set: the handshake alone decides, whatever else runs.
    {"first_sight", true, 0, 5, false, true, true, false, BEGIN},
    {"first_sight_at_zero", true, 0, 0, true, true, true, true, BEGIN},
    {"first_sight_programs_ended", true, 0, kFull, false, false, true, false, BEGIN},
    {"running_again", true, 1, 37, false, false, true, true, NONE},
    {"running_again_nothing_left", true, 1, 0, false, false, true, false, NONE},

    // Active cleared after it was seen.
    {"finished_no_deleter", false, 1, 50, false, true, true, false, END},
    {"finished_no_deleter_in_use", false, 1, 50, false, true, true, true, HOLD},
    {"finished_no_deleter_programs_ended", false, 1, 50, false, false, true, false, END},
    {"deleter_counts_down", false, 1, 3, true, true, true, false, COUNT},
    {"deleter_counts_down_in_use", false, 1, 3, true, true, true, true, COUNT},
    {"deleter_used_up_nothing_left", false, 1, 0, true, false, true, false, END},
    {"deleter_used_up_in_use", false, 1, 0, true, false, true, true, HOLD},
    {"deleter_used_up_programs_run", false, 1, 0, true, true, true, false, END},
    {"deleter_used_up_programs_lost", false, 1, 0, true, true, false, false, END},
    {"deleter_used_up_programs_lost_in_use", false, 1, 0, true, true, false, true, HOLD},

    // Active never seen, the started programs still run.
    {"never_seen_counts", false, 0, 9, false, true, true, false, COUNT},
    {"never_seen_counts_deleter", false, 0, 9, true, true, true, true, COUNT},
    {"never_seen_used_up_running", false, 0, 0, false, true, true, false, HOLD},
    {"never_seen_used_up_running_deleter", false, 0, 0, true, true, true, false, HOLD},
    {"never_seen_used_up_lost", false, 0, 0, false, true, false, false, END},
    {"never_seen_used_up_lost_in_use", false, 0, 0, false, true, false, true, HOLD},

    // Active never seen, everything started has ended: the early end.
    {"ended_unseen", false, 0, 9, false, false, true, false, END},
    {"ended_unseen_at_once", false, 0, kFull, false, false, true, false, END},
    {"ended_unseen_in_use", false, 0, kFull, false, false, true, true, HOLD},
    {"ended_unseen_deleter", false, 0, kFull, true, false, true, false, BEGIN_COUNT},
    {"ended_unseen_deleter_in_use", false, 0, kFull, true, false, true, true, BEGIN_COUNT},
    {"ended_unseen_used_up", false, 0, 0, false, false, true, false, END},
    {"ended_unseen_used_up_deleter", false, 0, 0, true, false, true, false, END},
    {"ended_unseen_used_up_in_use", false, 0, 0, true, false, true, true, HOLD},
};

INSTANTIATE_TEST_SUITE_P(Cases, MonitorDecision, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DecisionCase>& p) { return std::string(p.param.name); });

// The world beyond Active is looked at only when Active reads 0.
TEST(MonitorDecisionWorld, IsReadOnlyWhenActiveReadsZero) {
    EXPECT_TRUE(MonitorNeedsWorld(false));
    EXPECT_FALSE(MonitorNeedsWorld(true));
}

// Nothing in use, nothing running, the handshake's figures: a row for each
// countdown value, so that no value between the limits ends the wait
// early or holds it.
TEST(MonitorDecisionWorld, CountdownEndsOnlyAtZero) {
    for (int16_t count = 0; count <= kCountdownUntilSeen; ++count) {
        MonitorView view = {false, 1, count, true, false, true, false};
        EXPECT_EQ(MonitorDecide(view), count == 0 ? MA_END : MA_COUNT) << count;
        view.seen = 0;
        view.programsRunning = true;
        EXPECT_EQ(MonitorDecide(view), count == 0 ? MA_WAIT_WHILE_IN_USE : MA_COUNT) << count;
    }
}

}  // namespace
