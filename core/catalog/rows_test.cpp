/*
 * Feeds small hand-made tables to parse_rows and build_catalog to fix what a row may look like and
 * what becomes of a bad one. The ParseRows tests cover fields, signers and categories. The
 * BuildCatalog tests cover what happens after parsing: repeated application keys and address keys
 * that are not ranges. A refused row shows up only as a missing one, so the tests check row counts
 * or the list of keys.
 */
#include "core/catalog/rows.hpp"

#include <gtest/gtest.h>

#include "core/catalog/catalog.hpp"

namespace nerit::catalog {
namespace {

std::vector<std::string> keys_of(const std::vector<std::pair<std::string, Entry>>& rows) {
    std::vector<std::string> keys;
    for (const auto& row : rows) keys.push_back(row.first);
    return keys;
}

// Each field is padded with spaces to show the trimming. The key is lowered, the team identifier
// raised, and the display name keeps its case. The sixth field keeps its inner commas because
// splitting stops after five.
TEST(ParseRows, ReadsEveryFieldAndKeepsCommasInTheDescription) {
    const auto rows = parse_rows("  Org.Example.App , Example App , Example Co , productivity , team: ab12cd34ef ,"
                                 " Edits things, quickly, well.  ",
                                 true);
    // Asserted, not expected, since the lines below index the first row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, "org.example.app");
    EXPECT_EQ(rows[0].second, (Entry{"Example App", "Example Co", "Edits things, quickly, well.",
                                     expected_signer::Team{"AB12CD34EF"}, Category::Productivity}));
}

// The "too.few" line has four fields where five are needed. The last line ends in a comma, which
// makes an empty fifth field, so it counts as a full row with an empty description. It also leaves
// the vendor empty, which is allowed.
TEST(ParseRows, SkipsCommentsBlankLinesAndShortRowsAndReadsAnUnterminatedLastLine) {
    const std::string_view text =
        "# a comment\r\n"
        "\n"
        "   # an indented comment\n"
        "a.example.com,A,Op,cdn,First.\r\n"
        "too.few,Name,Op,cdn\n"
        "\t\n"
        "b.example.com,B,,telemetry,";
    const auto rows = parse_rows(text, false);
    EXPECT_EQ(keys_of(rows), (std::vector<std::string>{"a.example.com", "b.example.com"}));
    EXPECT_EQ(rows[0].second.description, "First.");
    EXPECT_EQ(rows[1].second.vendor, "");
    EXPECT_EQ(rows[1].second.description, "");
    EXPECT_EQ(rows[1].second.expects, ExpectedSigner{expected_signer::Unattested{}});
}

// White space is forgiven around the field and after "team:", and the identifier may be in lower
// case, but the keywords themselves may not differ in case or carry extra letters.
TEST(ParseRows, AcceptsOnlyTheExactExpectedSignerTokens) {
    struct Case {
        const char* expects;
        std::optional<ExpectedSigner> parsed;
    };
    const Case cases[] = {
        {"apple-platform", expected_signer::ApplePlatform{}},
        {" unattested ", expected_signer::Unattested{}},
        {"team:EQHXZ8M8AV", expected_signer::Team{"EQHXZ8M8AV"}},
        {"team:  eqhxz8m8av ", expected_signer::Team{"EQHXZ8M8AV"}},
        {"team:", std::nullopt},
        {"team:   ", std::nullopt},
        {"Team:EQHXZ8M8AV", std::nullopt},
        {"Apple-Platform", std::nullopt},
        {"unattested-ish", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Everything but the signer is valid here, so an empty result can only come from the
        // signer field.
        const auto rows = parse_rows(std::string("a.b.c,Name,Vendor,system,") + c.expects + ",Description.", true);
        if (!c.parsed) {
            EXPECT_TRUE(rows.empty()) << c.expects;
            continue;
        }
        ASSERT_EQ(rows.size(), 1u) << c.expects;
        EXPECT_EQ(rows[0].second.expects, *c.parsed) << c.expects;
    }
}

// The five-field row pads its token with spaces, so the trimming of the category is covered as
// well.
TEST(ParseRows, AcceptsEachOfTheElevenCategoryTokensInEveryTable) {
    const std::pair<const char*, Category> tokens[] = {
        {"system", Category::System},         {"browser", Category::Browser},
        {"communication", Category::Communication}, {"productivity", Category::Productivity},
        {"developer", Category::DeveloperTools}, {"media", Category::Media},
        {"ai", Category::Ai},                 {"security", Category::SecurityPrivacy},
        {"cloud", Category::CloudInfrastructure}, {"cdn", Category::ContentDelivery},
        {"telemetry", Category::Telemetry},
    };
    for (const auto& [token, category] : tokens) {
        const auto app = parse_rows(std::string("a.b.c,N,V,") + token + ",unattested,D", true);
        const auto host = parse_rows(std::string("example.com,N,V, ") + token + " ,D", false);
        ASSERT_EQ(app.size(), 1u) << token;
        ASSERT_EQ(host.size(), 1u) << token;
        EXPECT_EQ(app[0].second.category, category) << token;
        EXPECT_EQ(host[0].second.category, category) << token;
    }
    // Tokens are compared exactly: a capital letter or a longer wording loses the row instead of
    // falling back to Category::Unknown.
    for (const char* token : {"System", "unknown", "", "developer tools"}) {
        EXPECT_TRUE(parse_rows(std::string("example.com,N,V,") + token + ",D", false).empty()) << token;
    }
}

TEST(ParseRows, SkipsRowsWithoutKeyOrDisplayName) {
    // The first row has a blank key and the second a blank name; both must go for the result to be
    // empty.
    EXPECT_TRUE(parse_rows(" ,Name,V,cdn,D\nexample.com,  ,V,cdn,D", false).empty());
}

// The two keys differ only in case and become equal once lowered. The map then holds the second
// row alone, while app_keys still has two items, so its size is not the number of distinct
// applications.
TEST(BuildCatalog, LaterAppRowReplacesEarlierButEveryKeyIsListed) {
    const Catalog data = build_catalog("a.b.c,First,V,system,apple-platform,D\n"
                                       "A.B.C,Second,V,media,unattested,D\n",
                                       "", "");
    EXPECT_EQ(data.app_keys, (std::vector<std::string>{"a.b.c", "a.b.c"}));
    ASSERT_EQ(data.apps.size(), 1u);
    EXPECT_EQ(data.apps.at("a.b.c").display_name, "Second");
}

// These rows all have five good fields, and parse_rows does not examine the key, so it is the
// range that decides. The dropped ones lack a prefix, exceed the family limit or have a leading
// zero in the address. The last row shows that upper case, inner spaces and a plus sign are
// accepted.
TEST(BuildCatalog, DropsAddressRowsWhoseRangeDoesNotParse) {
    const Catalog data = build_catalog("", "",
                                       "10.0.0.0/8,Kept,V,cloud,D\n"
                                       "10.0.0.0,No prefix,V,cloud,D\n"
                                       "10.0.0.0/33,Too long,V,cloud,D\n"
                                       "2001:db8::/129,Too long,V,cloud,D\n"
                                       "010.0.0.0/8,Leading zero,V,cloud,D\n"
                                       " 2001:DB8:: / +64 ,Kept too,V,cdn,D\n");
    // Asserted because both elements are indexed below; their order is the order of the table.
    ASSERT_EQ(data.ips.size(), 2u);
    EXPECT_EQ(data.ips[0].second.display_name, "Kept");
    EXPECT_EQ(data.ips[1].second.display_name, "Kept too");
    EXPECT_EQ(data.ips[1].first.prefix_length, 64);
}

}  // namespace
}  // namespace nerit::catalog
