#include "platform/linux_transparent_proxy/descriptor_budget.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

TEST(DescriptorBudget, NoUserTakesMoreThanHalfAndWhatAFlowHeldComesBackWhenItGoes) {
    // 64 + 120: 60 descriptors to a user, ten flows of six.
    DescriptorBudget budget(DescriptorBudget::reserved + 120);
    ASSERT_EQ(budget.share(), 60U);
    std::vector<DescriptorBudget::Lease> flooding;
    while (auto lease = budget.take(1000, 6)) flooding.push_back(std::move(*lease));
    EXPECT_EQ(flooding.size(), 10U);
    EXPECT_EQ(budget.heldBy(1000), 60U);

    // Another user still has a whole share.
    std::vector<DescriptorBudget::Lease> other;
    while (auto lease = budget.take(0, 6)) other.push_back(std::move(*lease));
    EXPECT_EQ(other.size(), 10U);

    flooding.pop_back();
    EXPECT_EQ(budget.heldBy(1000), 54U);
    EXPECT_TRUE(budget.take(1000, 6)) << "a flow that went made room for one more";
    flooding.clear();
    EXPECT_EQ(budget.heldBy(1000), 0U);
}

TEST(DescriptorBudget, ThirdUsersShareEndsWhereTheWholeBudgetDoes) {
    DescriptorBudget budget(DescriptorBudget::reserved + 120);
    auto first = budget.take(1, 60);
    auto second = budget.take(2, 54);
    ASSERT_TRUE(first && second);
    const auto third = budget.take(3, 6);
    EXPECT_TRUE(third);
    EXPECT_FALSE(budget.take(3, 6)) << "nothing is left of the whole, though the third user's share is not used up";
}

// Flows whose program was never found (sockets closed at once) are no user
// with a whole share: all of them together hold only a few descriptors.
TEST(DescriptorBudget, FlowsWhoseProgramWasNotFoundShareOnlyAFewDescriptorsBetweenThem) {
    DescriptorBudget budget(DescriptorBudget::reserved + 1000);
    std::vector<DescriptorBudget::Lease> unknown;
    while (auto lease = budget.take(DescriptorBudget::unknownOwner, 1)) unknown.push_back(std::move(*lease));
    EXPECT_EQ(unknown.size(), DescriptorBudget::unknownOwnersShare);
    EXPECT_EQ(budget.shareOf(DescriptorBudget::unknownOwner), DescriptorBudget::unknownOwnersShare);
    EXPECT_EQ(budget.shareOf(1000), 500U);
}

TEST(DescriptorBudget, TheLargestHolderIsTheUserWhoHoldsMostNow) {
    DescriptorBudget budget(DescriptorBudget::reserved + 120);
    EXPECT_EQ(budget.largestHolder(), std::nullopt);
    auto few = budget.take(1, 6);
    auto many = budget.take(2, 12);
    EXPECT_EQ(budget.largestHolder(), 2U);
    many.reset();
    EXPECT_EQ(budget.largestHolder(), 1U);
}

// A flow's last work may be dropped with its context after the proxy whose
// budget it drew on has gone.
TEST(DescriptorBudget, ALeaseThatOutlivesItsBudgetGivesBackWithoutTouchingWhatWent) {
    std::optional<DescriptorBudget::Lease> outliving;
    {
        DescriptorBudget budget(DescriptorBudget::reserved + 120);
        outliving = budget.take(1000, 6);
        ASSERT_TRUE(outliving);
    }
    outliving.reset();
}

TEST(DescriptorBudget, ALimitBelowTheReserveLeavesNothingToFlows) {
    DescriptorBudget budget(DescriptorBudget::reserved / 2);
    EXPECT_FALSE(budget.take(0, 1));
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
