/*
 * Reads records back from a memory sink to check a logger's tags, then sends specifier-laden text
 * through the process's system log.
 */
#include "platform/log/unified_log.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/log/capturing_sink.hpp"
#include "platform/log/syslog_sink.hpp"

namespace brackenfold::platform::log {
namespace {

TEST(Logger, TagsEveryLineWithSubsystemCategoryAndLevel) {
    const auto sink = std::make_shared<CapturingSink>();
    const Logger logger(sink, "org.example.App", "controller");

    logger.info("started");
    // The percent signs check that the text reaches the sink unchanged, with no formatting on the
    // way.
    logger.error("100% done %s %n");

    const auto records = sink->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, Level::info);
    EXPECT_EQ(records[0].subsystem, "org.example.App");
    EXPECT_EQ(records[0].category, "controller");
    EXPECT_EQ(records[0].message, "started");
    EXPECT_EQ(records[1].level, Level::error);
    EXPECT_EQ(records[1].message, "100% done %s %n");
}

TEST(SyslogSink, TakesFormatCharactersAsText) {
    // A message with conversion specifiers must not be read as a format.
    const Logger logger(systemSink("brackenfold-test"), "test", "category");
    // Read as a format, this would consume arguments that were not passed, so getting past the
    // call is itself the check.
    logger.debug("%s%s%s%n");
    SUCCEED();
}

}  // namespace
}  // namespace brackenfold::platform::log
