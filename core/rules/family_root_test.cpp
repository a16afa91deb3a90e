#include "core/rules/family_root.hpp"

#include <gtest/gtest.h>

#include "core/rules/matching.hpp"

namespace nerit::rules {
namespace {

TEST(FamilyRoot, CatalogedHelpersBelongToTheirApplication) {
    struct Case {
        const char* signing_id;
        std::optional<std::string> root;
    };
    const Case cases[] = {
        {"com.brave.Browser.helper", "com.brave.Browser"},
        {"Com.Brave.Browser.helper.Renderer", "Com.Brave.Browser"},
        {"  com.brave.Browser.helper\t", "com.brave.Browser"},
        {"com.brave.Browser", "com.brave.Browser"},
        // Uncatalogued: the identifier is its own root once it has three components.
        {"org.example.tool", "org.example.tool"},
        {" org.example.tool.worker ", "org.example.tool.worker"},
        {"org.example", std::nullopt},
        {"com.apple", std::nullopt},
        // A catalogued root of two components still names too much to be a family.
        {"notion.id", std::nullopt},
        {"notion.id.helper", std::nullopt},
        {"org..example", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(family_root(c.signing_id), c.root) << c.signing_id;
}

TEST(FamilyRoot, TheRootCoversTheIdentifierItCameFrom) {
    for (const char* id : {"com.brave.Browser.helper", "com.google.Chrome", "org.example.tool.worker"}) {
        const auto root = family_root(id);
        ASSERT_TRUE(root) << id;
        EXPECT_TRUE(in_family(*root, id)) << id;
    }
}

}  // namespace
}  // namespace nerit::rules
