// A test that needs a tool the machine lacks: skipped on a developer's
// machine, failed when CI is set (scripts/setup installs every tool there,
// so a missing one means the test stage would pass without testing).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

inline bool RunningUnderCi() {
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

// Ends the current test: a skip, or under CI a failure.
#define DALV_MISSING_TOOL(what)                                                       \
    do {                                                                              \
        if (RunningUnderCi()) FAIL() << what << " (CI is set: a missing tool fails)"; \
        GTEST_SKIP() << what;                                                         \
    } while (0)
