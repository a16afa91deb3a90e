#include "platform/netfilter_filter/queue_socket.hpp"

#include <gtest/gtest.h>

namespace brackenfold::platform::netfilter_filter {
namespace {

TEST(QueueDrops, CountsTheDropsOfOneQueueWhateverTheFullOnesAreCalled) {
    // As the kernel prints its queue table: the sixth and seventh fields are
    // the drops for a full queue and for a full socket.
    const std::string table = "  100  31234     0 2   256     7     0       10  1\n"
                              " 4207  31240    12 2   256  1500    25   987654  1\n";
    EXPECT_EQ(queueDrops(table, 4207), 1525u);
    EXPECT_EQ(queueDrops(table, 100), 7u);
    EXPECT_EQ(queueDrops(table, 4208), std::nullopt);
    EXPECT_EQ(queueDrops("", 4207), std::nullopt);
    EXPECT_EQ(queueDrops(" 4207  31240 12 2\n", 4207), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
