/*
 * Checks that a missing requirement fails a test when CI is "true" and skips it otherwise, with
 * the reason kept in both cases. Each case sets CI for its own scope and captures the outcome, so
 * that it does not become the outcome of the test itself.
 */
#include "platform/testing/requirement.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace {

// The macro returns from the function it stands in, so it needs a void function of its own; used
// directly in a test, it would end that test.
void needsSomethingMissing() { BRACKENFOLD_REQUIREMENT_MISSING() << "needs a thing this machine lacks"; }

// Sets CI for the test's duration, as the CI runner or a developer's shell would.
class ContinuousIntegration {
public:
    explicit ContinuousIntegration(const char* value) {
        // Copied into a string, because the pointer getenv returns may not survive the setenv
        // below.
        if (const char* before = std::getenv("CI")) before_ = before;
        if (value) {
            ::setenv("CI", value, 1);
        } else {
            ::unsetenv("CI");
        }
    }
    ~ContinuousIntegration() {
        if (before_) {
            ::setenv("CI", before_->c_str(), 1);
        } else {
            ::unsetenv("CI");
        }
    }

private:
    std::optional<std::string> before_;
};

TEST(RequirementMissing, FailsInCiWithTheReason) {
    const ContinuousIntegration ci("true");
    EXPECT_FATAL_FAILURE(needsSomethingMissing(), "needs a thing this machine lacks");
}

TEST(RequirementMissing, SkipsWithTheReasonElsewhere) {
    // Only the exact text "true" counts as CI, so "1" skips as well.
    for (const char* value : {static_cast<const char*>(nullptr), "false", "1"}) {
        SCOPED_TRACE(value ? value : "unset");
        const ContinuousIntegration ci(value);
        ::testing::TestPartResultArray results;
        {
            // Lives in an inner block so that the assertions below report to the real test again
            // and not into results.
            const ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            needsSomethingMissing();
        }
        ASSERT_EQ(results.size(), 1);
        EXPECT_TRUE(results.GetTestPartResult(0).skipped());
        EXPECT_THAT(results.GetTestPartResult(0).message(), ::testing::StartsWith("needs a thing this machine lacks"));
    }
}

}  // namespace
