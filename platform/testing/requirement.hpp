#pragma once

// For tests that need something of the machine: root, a network namespace, a
// program such as curl or openssl. Where it is missing, the test skips and
// says why; in CI (CI=true), which runs as root with everything scripts/setup
// installs, a missing requirement is a fault of the machine that would hide
// the test, so the test fails instead.
//
//     if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs root";

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace brackenfold::testing {

inline bool inContinuousIntegration() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace brackenfold::testing

// Ends the test: skipped, or failed in CI; the reason follows with <<.
#define BRACKENFOLD_REQUIREMENT_MISSING()                                                                   \
    return GTEST_MESSAGE_(::brackenfold::testing::inContinuousIntegration()                                 \
                              ? "CI=true: this test must run here, but what it needs is missing"            \
                              : "",                                                                         \
                          ::brackenfold::testing::inContinuousIntegration() ? ::testing::TestPartResult::kFatalFailure \
                                                                             : ::testing::TestPartResult::kSkip)
