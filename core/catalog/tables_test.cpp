// The shipped tables are hand-written data: these tests pin their shape so
// that an authoring slip (a lost row, a wrong category or signer, a row the
// parser silently skips) fails the build's tests.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/catalog/catalog.hpp"
#include "core/catalog/embedded_tables.hpp"
#include "core/catalog/rows.hpp"
#include "core/flow/overloaded.hpp"

namespace nerit::catalog {
namespace {

// Rows as the table text has them, before the parser can skip any.
std::size_t data_lines(std::string_view text) {
    // Counts lines independently of the parser, looking only at the first character that is not
    // white space. Since it does not judge fields, a count above the number of parsed rows means
    // that parse_rows dropped a malformed line. It must keep the same idea of blank and comment
    // lines as the parser, or the two numbers drift apart on a good table.
    std::size_t count = 0;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        const std::size_t first = line.find_first_not_of(" \t\r");
        // An indented "#" is still a comment, and a line of blanks or a lone carriage return is
        // not a row.
        if (first != std::string_view::npos && line[first] != '#') ++count;
    }
    return count;
}

// Only categories that occur get a key. Comparing the whole map therefore also fails when a row
// turns up in a category the test does not list, not only when a listed count is off.
std::map<Category, int> count_categories(const std::vector<std::pair<std::string, Entry>>& rows) {
    std::map<Category, int> counts;
    for (const auto& row : rows) ++counts[row.second.category];
    return counts;
}

// Gives the signer back in the spelling the table uses, so that expected values can be written as
// plain text. The identifier after "team:" is upper case, because the parser stores it that way,
// and expected strings must follow suit.
std::string signer_kind(const ExpectedSigner& expects) {
    return std::visit(Overloaded{
                          [](const expected_signer::ApplePlatform&) { return std::string("apple-platform"); },
                          [](const expected_signer::Team& team) { return "team:" + team.team_id; },
                          [](const expected_signer::Unattested&) { return std::string("unattested"); },
                      },
                      expects);
}

// Adding, removing or recategorizing a row means changing the numbers here. The category counts
// add up to the total: 49 + 9 + 9 + 17 + 13 + 8 + 3 + 3 = 111.
TEST(AppTable, HasEveryRowWithItsCategoryAndSignerCounts) {
    const auto rows = parse_rows(embedded::app_table, true);
    // Compared before the fixed total, so that a line that fails to parse is reported as such and
    // not just as a wrong count.
    EXPECT_EQ(data_lines(embedded::app_table), rows.size()) << "a row of the app table does not parse";
    EXPECT_EQ(rows.size(), 111u);
    EXPECT_EQ(count_categories(rows), (std::map<Category, int>{
                                          {Category::System, 49},
                                          {Category::Browser, 9},
                                          {Category::Communication, 9},
                                          {Category::Productivity, 17},
                                          {Category::DeveloperTools, 13},
                                          {Category::Media, 8},
                                          {Category::Ai, 3},
                                          {Category::SecurityPrivacy, 3},
                                      }));
    // All team rows are folded under one "team" key, whatever their identifier; the next test
    // checks the identifiers one by one. The three kinds also add up to the 111 rows: 59 + 20 +
    // 32.
    std::map<std::string, int> signers;
    for (const auto& row : rows) {
        const std::string kind = signer_kind(row.second.expects);
        ++signers[kind.starts_with("team:") ? "team" : kind];
    }
    // 21 team rows less the menu-bar system monitor, whose team identifier is
    // not confirmed and which therefore stays unattested.
    EXPECT_EQ(signers, (std::map<std::string, int>{{"apple-platform", 59}, {"team", 20}, {"unattested", 32}}));
    // A repeated application key would make the later row replace the earlier one in the built
    // catalog, losing an entry without any parse error. The insertion reports false for a key
    // already in the set, which names the duplicate.
    std::set<std::string> keys;
    for (const auto& row : rows) EXPECT_TRUE(keys.insert(row.first).second) << "duplicate key " << row.first;
}

// Where the previous test only counts, this one ties each key to its own category and signer, so
// two slips that cancel out in the totals still fail.
TEST(AppTable, RowsStandInTableOrderWithTheirCategoryAndSigner) {
    // The key is written in lower case, as parse_rows returns it, and the signer in the form
    // signer_kind produces.
    struct Row {
        const char* key;
        Category category;
        const char* signer;
    };
    constexpr auto system = Category::System;
    constexpr const char* platform = "apple-platform";
    constexpr const char* unattested = "unattested";
    constexpr const char* microsoft = "team:UBF8T346G9";
    // Listed in the order of the table, since the comparison goes by position. A new application
    // row needs a line at the same place here, besides the new totals in the test above.
    const Row expected[] = {
        {"com.apple.apsd", system, platform}, {"com.apple.mdnsresponder", system, platform},
        {"com.apple.trustd", system, platform}, {"com.apple.syspolicyd", system, platform},
        {"com.apple.geod", system, platform}, {"com.apple.nsurlsessiond", system, platform},
        {"com.apple.parsecd", system, platform}, {"com.apple.networkserviceproxy", system, platform},
        {"com.apple.addressbooksourcesync", system, platform}, {"com.apple.amplibraryagent", system, platform},
        {"com.apple.softwareupdated", system, platform}, {"com.apple.akd", system, platform},
        {"com.apple.appleaccountd", system, platform}, {"com.apple.itunescloudd", system, platform},
        {"com.apple.cloudd", system, platform}, {"com.apple.bird", system, platform},
        {"com.apple.commcenter", system, platform}, {"com.apple.rapportd", system, platform},
        {"com.apple.sharingd", system, platform}, {"com.apple.identityservicesd", system, platform},
        {"com.apple.locationd", system, platform}, {"com.apple.tccd", system, platform},
        {"com.apple.calaccessd", system, platform}, {"com.apple.contactsd", system, platform},
        {"com.apple.appstoreagent", system, platform}, {"com.apple.gamed", system, platform},
        {"com.apple.weatherd", system, platform}, {"com.apple.familycircled", system, platform},
        {"com.apple.homed", system, platform}, {"com.apple.photoanalysisd", system, platform},
        {"com.apple.assistantd", system, platform}, {"com.apple.followupd", system, platform},
        {"com.apple.netbiosd", system, platform}, {"com.apple.configd", system, platform},
        {"com.apple.timed", system, platform}, {"com.apple.remindd", system, platform},
        {"com.apple.notesd", system, platform}, {"com.apple.suggestd", system, platform},
        {"com.apple.securityd", system, platform}, {"com.apple.ocspd", system, platform},
        {"com.apple.safaribookmarkssyncagent", system, platform},
        {"com.apple.cloudphotosconfiguration", system, platform}, {"com.apple.corelocationagent", system, platform},
        {"com.apple.appleseed.seedusaged", system, platform}, {"com.apple.dmd", system, platform},
        {"com.apple.mobileassetd", system, platform}, {"com.apple.symptomsd", system, platform},
        {"com.apple.wifianalyticsd", system, platform}, {"com.apple.transparencyd", system, platform},

        {"com.apple.safari", Category::Browser, platform},
        {"com.apple.webkit.networking", Category::Browser, platform},
        {"com.apple.music", Category::Media, platform}, {"com.apple.tv", Category::Media, platform},
        {"com.apple.podcasts", Category::Media, platform}, {"com.apple.news", Category::Media, platform},
        {"com.apple.iwork.pages", Category::Productivity, platform},
        {"com.apple.iwork.numbers", Category::Productivity, platform},
        {"com.apple.iwork.keynote", Category::Productivity, platform},
        {"com.apple.terminal", Category::DeveloperTools, platform},
        {"com.apple.dt.xcode", Category::DeveloperTools, "team:59GAB85EFG"},
        {"com.apple.dt.xcodebuild", Category::DeveloperTools, "team:59GAB85EFG"},

        {"com.google.chrome", Category::Browser, "team:EQHXZ8M8AV"},
        {"com.brave.browser", Category::Browser, "team:KL8N8XSYF4"},
        {"org.mozilla.firefox", Category::Browser, unattested},
        {"com.microsoft.edgemac", Category::Browser, microsoft},
        {"com.operasoftware.opera", Category::Browser, unattested},
        {"company.thebrowser.browser", Category::Browser, unattested},
        {"com.vivaldi.vivaldi", Category::Browser, unattested},

        {"com.tinyspeck.slackmacgap", Category::Communication, "team:BQR82RBBHL"},
        {"com.hnc.discord", Category::Communication, unattested},
        {"us.zoom.xos", Category::Communication, unattested},
        {"com.microsoft.teams2", Category::Communication, microsoft},
        {"ru.keepcoder.telegram", Category::Communication, unattested},
        {"net.whatsapp.whatsapp", Category::Communication, unattested},
        {"org.whispersystems.signal-desktop", Category::Communication, unattested},
        {"com.microsoft.outlook", Category::Communication, microsoft},
        {"com.readdle.smartemail-mac", Category::Communication, unattested},

        {"com.microsoft.word", Category::Productivity, microsoft},
        {"com.microsoft.excel", Category::Productivity, microsoft},
        {"com.microsoft.powerpoint", Category::Productivity, microsoft},
        {"com.microsoft.onenote.mac", Category::Productivity, microsoft},
        {"com.microsoft.onedrive", Category::Productivity, microsoft},
        {"notion.id", Category::Productivity, unattested},
        {"md.obsidian", Category::Productivity, unattested},
        {"com.culturedcode.thingsmac", Category::Productivity, unattested},
        {"com.omnigroup.omnifocus3", Category::Productivity, unattested},
        {"com.todoist.mac.todoist", Category::Productivity, unattested},
        {"com.flexibits.fantastical2.mac", Category::Productivity, unattested},
        {"com.dropbox.dropbox", Category::Productivity, unattested},
        {"com.figma.desktop", Category::Productivity, "team:T8RA8NE3B7"},
        {"eu.exelban.stats", Category::Productivity, unattested},

        {"com.microsoft.vscode", Category::DeveloperTools, microsoft},
        {"com.googlecode.iterm2", Category::DeveloperTools, "team:H7V7XYVQ7D"},
        {"com.github.githubdesktop", Category::DeveloperTools, unattested},
        {"com.jetbrains.intellij", Category::DeveloperTools, unattested},
        {"com.jetbrains.pycharm", Category::DeveloperTools, unattested},
        {"com.sublimetext.4", Category::DeveloperTools, unattested},
        {"com.postmanlabs.mac", Category::DeveloperTools, unattested},
        {"com.docker.docker", Category::DeveloperTools, "team:9BNSXJN65R"},
        {"com.tinyapp.tableplus", Category::DeveloperTools, unattested},
        {"dev.warp.warp-stable", Category::DeveloperTools, unattested},

        {"com.anthropic.claudefordesktop", Category::Ai, "team:Q6L2SF6YDW"},
        {"com.anthropic.claude-code", Category::Ai, unattested},
        {"com.openai.chat", Category::Ai, unattested},

        {"com.spotify.client", Category::Media, unattested},
        {"org.videolan.vlc", Category::Media, "team:75GAHG3SZQ"},
        {"com.obsproject.obs-studio", Category::Media, "team:2MMRE5MTB8"},
        {"com.colliderli.iina", Category::Media, unattested},

        {"com.1password.1password", Category::SecurityPrivacy, unattested},
        {"com.objective-see.lulu", Category::SecurityPrivacy, unattested},
        {"com.wireguard.macos", Category::SecurityPrivacy, unattested},
    };
    const auto rows = parse_rows(embedded::app_table, true);
    // Has to stop the test on a mismatch, because the loop uses one index for both lists and would
    // otherwise read past the shorter one.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // One row inserted or lost in the middle, balanced by another elsewhere, shifts the rows
        // between them. The first index reported is then the place to look.
        EXPECT_EQ(rows[i].first, expected[i].key) << "row " << i;
        EXPECT_EQ(rows[i].second.category, expected[i].category) << expected[i].key;
        EXPECT_EQ(signer_kind(rows[i].second.expects), expected[i].signer) << expected[i].key;
        // The parser accepts a row with an empty description, so a missing text would go unnoticed
        // without this check.
        EXPECT_FALSE(rows[i].second.description.empty()) << expected[i].key;
    }
}

// The host table has no signer field, hence the false passed to parse_rows. Its category counts
// add up to the total: 70 + 38 + 22 + 14 + 11 + 7 + 7 + 5 = 174.
TEST(HostTable, HasEveryRowWithItsCategoryCounts) {
    const auto rows = parse_rows(embedded::host_table, false);
    EXPECT_EQ(data_lines(embedded::host_table), rows.size()) << "a row of the host table does not parse";
    EXPECT_EQ(rows.size(), 174u);
    EXPECT_EQ(count_categories(rows), (std::map<Category, int>{
                                          {Category::Telemetry, 70},
                                          {Category::ContentDelivery, 38},
                                          {Category::CloudInfrastructure, 22},
                                          {Category::Communication, 14},
                                          {Category::DeveloperTools, 11},
                                          {Category::Ai, 7},
                                          {Category::Productivity, 7},
                                          {Category::Media, 5},
                                      }));
}

// Guards what the suffix match in catalog_host relies on. Names are lower-cased there and lose one
// final dot before the comparison, while the suffix is used exactly as stored.
TEST(HostTable, SuffixesAreDistinctLowerCaseDomainNames) {
    std::set<std::string> suffixes;
    for (const auto& [suffix, entry] : parse_rows(embedded::host_table, false)) {
        // The lookup replaces its best row only by a strictly longer suffix, so the second of two
        // equal suffixes could not be chosen.
        EXPECT_TRUE(suffixes.insert(suffix).second) << "duplicate suffix " << suffix;
        // A suffix without a dot would be a bare top label: "com" would match each name below it
        // that has no longer match.
        EXPECT_NE(suffix.find('.'), std::string::npos) << suffix;
        EXPECT_FALSE(suffix.starts_with('.') || suffix.ends_with('.')) << suffix;
        // Keys arrive trimmed and lower-cased from parse_rows, so this finds characters inside a
        // suffix that do not belong, such as a space, a slash, an underscore or a wildcard star.
        EXPECT_EQ(suffix.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-."), std::string::npos) << suffix;
        EXPECT_FALSE(entry.description.empty()) << suffix;
    }
}

// Address rows use the five-field layout too, with the range as their key. At this stage the key
// is still text, so the list repeats the spelling of the table, in lower case.
TEST(IpTable, HasAllEighteenRangesInTableOrder) {
    const auto rows = parse_rows(embedded::ip_table, false);
    EXPECT_EQ(data_lines(embedded::ip_table), rows.size());
    const char* const ranges[] = {
        "17.0.0.0/8",     "1.1.1.1/32",     "1.0.0.1/32",     "8.8.8.8/32",       "8.8.4.4/32",
        "9.9.9.9/32",     "149.112.112.112/32", "2404:6800::/32", "2607:f8b0::/32", "2a00:1450::/32",
        "2800:3f0::/32",  "2600:1900::/28", "2606:4700::/32", "2a06:98c0::/29",   "2600:1f00::/24",
        "2620:149::/32",  "2620:0:1b00::/48", "2a01:578::/32",
    };
    // Asserted so that the loop below cannot index past the end of the list.
    ASSERT_EQ(rows.size(), std::size(ranges));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].first, ranges[i]);
    // parse_rows keeps a row whose range is malformed, and only building the catalog drops it.
    // Comparing the built list with the expected number is what catches such a row.
    EXPECT_EQ(catalog().ips.size(), std::size(ranges)) << "an address range does not parse";
    // 17 and 1 account for all 18 ranges, so a range moved to a third category fails here.
    EXPECT_EQ(count_categories(rows),
              (std::map<Category, int>{{Category::CloudInfrastructure, 17}, {Category::ContentDelivery, 1}}));
}

}  // namespace
}  // namespace nerit::catalog
