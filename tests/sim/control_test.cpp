/*
 * Tests for applyControl, which parses an operator's text line against a SimBoard built with
 * factory values and either changes the board's fault set or line pace, or returns a cloud action,
 * a raw flag or an event entry to push. Each table is walked in order on one board, so every
 * step's expected state builds on the steps before it. A refused line must report a non-empty
 * error and leave the described state exactly as it was. State is checked through the describe()
 * strings, the result's fields and the board's counters.
 */
#include "sim/control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dalv::configdb;
using namespace dalv::sim;

namespace {

// Device faults add up term by term until "normal" clears them. Out-of-range numbers, a missing
// argument, a non-digit or an extra word are refused. 4294967296 is one past the largest 32-bit
// unsigned value. "close-after 0" is accepted and kept as its own term, not dropped.
TEST(SimControl, FaultLinesAddUpAndRefusalsChangeNothing) {
    // Each line applies to the board left by the lines before it.
    struct Step {
        const char* line;
        bool refused;
        const char* faults;  // Faults::describe() after the line
    };
    const Step steps[] = {
        {"", false, "normal"},
        {"  delay 250 ", false, "delay 250ms"},
        {"split 40", false, "delay 250ms split 40ms"},
        {"nak", false, "delay 250ms split 40ms nak"},
        {"delay -1", true, "delay 250ms split 40ms nak"},
        {"delay 600001", true, "delay 250ms split 40ms nak"},
        {"split 4x", true, "delay 250ms split 40ms nak"},
        {"delay", true, "delay 250ms split 40ms nak"},
        {"nak now", true, "delay 250ms split 40ms nak"},
        {"normal", false, "normal"},
        {"silent", false, "silent"},
        {"silent-after 2", false, "silent-after 2"},  // a silence ends: two more requests are served
        {"silent-after 4294967296", true, "silent-after 2"},
        {"garbage", false, "silent-after 2 garbage"},
        {"corrupt", false, "silent-after 2 garbage corrupt"},
        {"corrupt 1", true, "silent-after 2 garbage corrupt"},
        {"reboot", true, "silent-after 2 garbage corrupt"},
        {"stats extra", true, "silent-after 2 garbage corrupt"},
        // The cloud relay's faults.
        {"normal", false, "normal"},
        {"close-after 3", false, "close-after 3"},
        {"split-frames", false, "close-after 3 split-frames"},
        {"merge-frames", false, "close-after 3 split-frames merge-frames"},
        {"close-after -1", true, "close-after 3 split-frames merge-frames"},
        {"merge-frames 2", true, "close-after 3 split-frames merge-frames"},
        {"close-after 0", false, "close-after 0 split-frames merge-frames"},
    };
    // A fresh board with no faults describes itself as "normal", as the empty first line shows.
    auto board = SimBoard::withFactoryValues();
    for (const auto& s : steps) {
        const auto r = applyControl(*board, s.line);
        // Refusal is judged only by whether the result carries an error message.
        EXPECT_EQ(!r.error.empty(), s.refused) << "'" << s.line << "': " << r.error;
        EXPECT_EQ(board->faults().describe(), s.faults) << "after '" << s.line << "'";
    }
}

// Pace is kept apart from faults: "nak" and "normal" leave it as it is. A zero baud or process-ms
// drops that term, and with both zero describe() is empty.
TEST(SimControl, PaceLinesSetTheBoardsPaceWhichNormalKeeps) {
    struct Step {
        const char* line;
        bool refused;
        const char* pace;  // BoardPace::describe() after the line
    };
    const Step steps[] = {
        {"baud 9600", false, "baud 9600"},
        {"process-ms 250", false, "baud 9600 process-ms 250"},
        {"nak", false, "baud 9600 process-ms 250"},
        {"normal", false, "baud 9600 process-ms 250"},
        {"baud 4000001", true, "baud 9600 process-ms 250"},
        {"baud -1", true, "baud 9600 process-ms 250"},
        {"baud", true, "baud 9600 process-ms 250"},
        {"process-ms 600001", true, "baud 9600 process-ms 250"},
        {"baud 0", false, "process-ms 250"},
        {"process-ms 0", false, ""},
    };
    auto board = SimBoard::withFactoryValues();
    for (const auto& s : steps) {
        const auto r = applyControl(*board, s.line);
        EXPECT_EQ(!r.error.empty(), s.refused) << "'" << s.line << "': " << r.error;
        EXPECT_EQ(board->pace().describe(), s.pace) << "after '" << s.line << "'";
    }
    // "normal" after "nak" has already cleared the only fault set in this test.
    EXPECT_EQ(board->faults().describe(), "normal");
}

// Only "ping" and "central-null" set a cloud action, and only "raw" sets the raw flag. An event
// line is accepted with neither.
TEST(SimControl, CloudActionsAndRawPushes) {
    struct Case {
        const char* line;
        bool refused;
        CloudAction action;
        bool raw;
    };
    const Case cases[] = {
        {"ping", false, CloudAction::ping, false},
        {"central-null", false, CloudAction::centralNull, false},
        {"ping now", true, CloudAction::none, false},
        {"raw 10 4142", false, CloudAction::none, true},
        {"event 1 1 1 1 1 1", false, CloudAction::none, false},
    };
    auto board = SimBoard::withFactoryValues();
    for (const auto& c : cases) {
        const auto r = applyControl(*board, c.line);
        EXPECT_EQ(!r.error.empty(), c.refused) << c.line << ": " << r.error;
        EXPECT_EQ(r.cloud, c.action) << c.line;
        EXPECT_EQ(r.raw, c.raw) << c.line;
    }
    // None of these lines touches the board's faults.
    EXPECT_EQ(board->faults().describe(), "normal");
}

TEST(SimControl, EventLineBuildsTheEntryAndChecksRanges) {
    auto board = SimBoard::withFactoryValues();
    // idx 5, type 1, obj 2, objnum 0x0304, value 0xFFFF, datetime -2 (FE FF FF FF).
    const auto r = applyControl(*board, "event 5 1 2 772 65535 -2");
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_TRUE(r.push);
    EXPECT_EQ(*r.push, (Bytes{0x21, 0x01, 0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x05, 0x00, 0xFF, 0xFF}));

    // Refused in turn: idx over 16 bits, type over one byte, datetime over signed 32 bits, five
    // fields, seven fields, and a non-number.
    for (const char* bad : {"event 65536 1 2 3 4 5", "event 1 256 2 3 4 5", "event 1 1 2 3 4 2147483648",
                            "event 1 1 2 3 4", "event 1 1 2 3 4 5 6", "event a 1 2 3 4 5"}) {
        const auto refused = applyControl(*board, bad);
        EXPECT_FALSE(refused.error.empty()) << bad;
        EXPECT_FALSE(refused.push) << bad;
    }
    // Only the one accepted event line is counted; refused lines push nothing and add nothing.
    EXPECT_EQ(board->counters().events, 1u);
}

}  // namespace
