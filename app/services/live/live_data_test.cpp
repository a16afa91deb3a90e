#include "app/services/live/live_data.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "app/services/live/live_test_support.hpp"
#include "app/services/rules/rules_test_support.hpp"

namespace brackenfold::app {
namespace {

using testing::any;
using testing::family;
using testing::flow;
using testing::signature;

// The app's country lookup finds its database through the resource roots;
// point them at the test database before anything opens it.
class CountryDatabaseEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        namespace fs = std::filesystem;
        root_ = fs::temp_directory_path() / ("live_data_test_" + std::to_string(::getpid()));
        fs::create_directories(root_ / "geoip");
        fs::copy_file(BRACKENFOLD_TEST_COUNTRY_DB, root_ / "geoip" / "dbip-country-lite.mmdb",
                      fs::copy_options::overwrite_existing);
        ::setenv("BRACKENFOLD_DATA_DIR", root_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

private:
    std::filesystem::path root_;
};

[[maybe_unused]] const auto* const countryDatabase =
    ::testing::AddGlobalTestEnvironment(new CountryDatabaseEnvironment);

TEST(LiveDataStatus, BroadWordsMapToFourStatuses) {
    const std::pair<std::string, FlowStatus> cases[] = {
        {"DENIED", FlowStatus::deny},           {"blocked", FlowStatus::deny},   {"dropped", FlowStatus::deny},
        {"awaiting_user", FlowStatus::pending}, {"prompt", FlowStatus::pending}, {"pending", FlowStatus::pending},
        {"closing", FlowStatus::closed},        {"", FlowStatus::allow},         {"allowed", FlowStatus::allow},
        {"Closed-denied", FlowStatus::deny},
    };
    for (const auto& [state, status] : cases) EXPECT_EQ(LiveData::status(state), status) << state;
}

TEST(LiveDataBytes, UnitsAreChosenBeforeRounding) {
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, "—"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1ULL << 40, "1.0 TB"},
        {1ULL << 50, "1024.0 TB"},
        {std::numeric_limits<std::uint64_t>::max(), "16777216.0 TB"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(LiveData::bytes(count), text) << count;
}

// Qt adopts the environment's locale for the C library at start-up; the
// texts must not follow it.
TEST(LiveDataBytes, NumbersUseAPointWhateverTheLocale) {
    struct RestoredAtEnd {
        std::string locale = std::setlocale(LC_ALL, nullptr);
        ~RestoredAtEnd() { std::setlocale(LC_ALL, locale.c_str()); }
    } const restored;
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not generated here (scripts/setup generates it)";
    }
    char commaProbe[16];
    std::snprintf(commaProbe, sizeof commaProbe, "%.1f", 1.5);
    EXPECT_STREQ(commaProbe, "1,5") << "the locale in force does not use a decimal comma";

    EXPECT_EQ(LiveData::bytes(1536), "1.5 KB");
    EXPECT_EQ(LiveData::bytes(5ULL << 30), "5.0 GB");
    FlowVM row;
    row.lastSeenMs = 1;
    EXPECT_EQ(row.lastSeenLabel(1 + 12'345LL * 86'400'000), "12345d ago");
    const auto groups = LiveData::groups({flow({.bytesOut = 1536, .bytesIn = 1536})}, {}, {});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].downTotal, "1.5 KB");
    EXPECT_EQ(groups[0].flows.at(0).bytesUp, "1.5 KB");
}

TEST(LiveDataRoleLine, FirstMatchingWordNamesTheRole) {
    const std::pair<std::string, std::string> cases[] = {
        {"com.google.Chrome.helper.GPU", "GPU process"}, {"com.google.Chrome.helper.Renderer", "Renderer"},
        {"com.google.Chrome.helper", "Helper"},          {"com.example.network.utility", "Network process"},
        {"com.example.UtilityAgent", "Utility process"}, {"com.example.helper.Plugin", "Plugin"},
    };
    for (const auto& [identifier, role] : cases) EXPECT_EQ(LiveData::roleLine(identifier), role) << identifier;
}

TEST(LiveDataCounts, ClosedFlowsCountInNeither) {
    const std::vector<shared::SharedFlow> flows = {
        flow({.id = 1, .state = "allowed"}),
        flow({.id = 2, .state = "pending"}),
        flow({.id = 3, .state = "denied"}),
        flow({.id = 4, .state = "closed"}),
    };
    EXPECT_EQ(LiveData::openCount(flows), 2);
    EXPECT_EQ(LiveData::deniedCount(flows), 1);
    EXPECT_EQ(LiveData::openCount({}), 0);
    EXPECT_EQ(LiveData::deniedCount({}), 0);
}

TEST(LiveDataFreshness, WithinTheWindowOfTheNewestFlow) {
    const std::vector<shared::SharedFlow> flows = {flow({.id = 1, .lastSeenMs = 10'000}),
                                                   flow({.id = 2, .lastSeenMs = 40'000})};
    EXPECT_TRUE(LiveData::isFresh(flows, 60, 40'000 + 59'999));
    EXPECT_FALSE(LiveData::isFresh(flows, 60, 40'000 + 60'000));
    EXPECT_FALSE(LiveData::isFresh({}, 60, 0));
}

TEST(LiveDataSection, RecognisedCategoriesFirstThenTheIdentityOnThisSystem) {
    Catalog::AppInfo info;
    info.isRecognized = true;
    info.category = nerit::Category::Media;
    EXPECT_EQ(LiveData::section(info, "org.example.player", false), MonitorSection::media);
    EXPECT_EQ(LiveData::section(info, "org.debian.vlc.vlc", true), MonitorSection::media)
        << "a catalog category wins over the package check";

    struct Case {
        const char* signingId;
        bool distributionChecked;
        MonitorSection expected;
        const char* why;
    };
    const Case cases[] = {
        {"org.debian.bash.bash", true, MonitorSection::systemMacOS,
         "a program of a distribution package whose checksum matches the package database"},
        {"org.debian.bash.bash", false, MonitorSection::otherApplications,
         "packaged, but modified since installation: not the system's"},
        {"com.apple.something", false, MonitorSection::otherApplications,
         "the other platform's prefix means nothing here"},
        {"org.example.tool", false, MonitorSection::otherApplications, "any other identity"},
        {"", false, MonitorSection::unsignedPrograms, "no identity at all"},
        {"", true, MonitorSection::unsignedPrograms, "no identity to attach a rule to, whatever the check says"},
    };
    for (const auto category : {nerit::Category::Unknown, nerit::Category::CloudInfrastructure,
                                nerit::Category::ContentDelivery, nerit::Category::Telemetry}) {
        info.category = category;
        for (const Case& c : cases) {
            EXPECT_EQ(LiveData::section(info, c.signingId, c.distributionChecked), c.expected) << c.why;
        }
    }
    Catalog::AppInfo unknown;
    unknown.category = nerit::Category::Browser;
    EXPECT_EQ(LiveData::section(unknown, "org.example.tool", false), MonitorSection::otherApplications);
}

TEST(LiveDataGroups, DecisionsPreferTheExactIdentifierOverTheFamily) {
    // The catalog roots Chrome's helpers at com.google.Chrome.
    const std::vector<shared::SharedFlow> flows = {
        flow({.id = 1, .signingId = "com.google.Chrome"}),
        flow({.id = 2, .signingId = "com.google.Chrome.helper.GPU"}),
        flow({.id = 3, .signingId = "org.other.tool"}),
        flow({.id = 4, .processName = "nc"}),
    };
    const AppDecisions rules({family("com.google.Chrome", any(), false), signature("com.google.Chrome", any(), true),
                              signature("nc", any(), false), family("org.other.tool", any(), true)});
    std::map<std::string, std::optional<bool>> decisions;
    for (const auto& group : LiveData::groups(flows, rules, {})) decisions[group.id] = group.decision;
    EXPECT_EQ(decisions["com.google.Chrome"], true);
    EXPECT_EQ(decisions["com.google.Chrome.helper.GPU"], false);
    EXPECT_EQ(decisions["org.other.tool"], true);  // its own family root
    EXPECT_EQ(decisions["|nc"], std::nullopt);     // unsigned programs never carry one
}

TEST(LiveDataGroups, SameNamedUnsignedProcessesShareAGroupAndAnEmptyIdentifierIsNone) {
    const std::vector<shared::SharedFlow> flows = {
        flow({.id = 1, .processName = "python3"}),
        flow({.id = 2, .processName = "python3", .ip = "198.51.100.2"}),
        flow({.id = 3, .processName = "agent", .signingId = ""}),
        flow({.id = 4, .processName = "agent", .ip = "198.51.100.4"}),
        flow({.id = 5, .processName = "", .signingId = "", .ip = "198.51.100.5"}),
    };
    const auto groups = LiveData::groups(flows, {}, {});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "agent");
    EXPECT_EQ(groups[0].id, "|agent");
    EXPECT_FALSE(groups[0].isSigned);
    EXPECT_EQ(groups[0].flows.size(), 2u);
    EXPECT_EQ(groups[1].id, "|python3");
    EXPECT_EQ(groups[1].flows.size(), 2u);
    EXPECT_EQ(groups[2].name, "Unidentified programs");
    EXPECT_EQ(groups[2].id, "|");
}

TEST(LiveDataGroups, NamesSortCaseInsensitivelyAndTiesByIdentifier) {
    const std::vector<shared::SharedFlow> flows = {
        flow({.id = 1, .processName = "zeta"}),  flow({.id = 2, .signingId = "org.b.Beta"}),
        flow({.id = 3, .processName = "alpha"}), flow({.id = 4, .signingId = "org.a.Beta"}),
        flow({.id = 5, .processName = "Alpha"}),
    };
    std::vector<std::string> ids;
    for (const auto& group : LiveData::groups(flows, {}, {})) ids.push_back(group.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"|Alpha", "|alpha", "org.a.Beta", "org.b.Beta", "|zeta"}));
}

TEST(LiveDataEndpoints, OrderedByHostIgnoringCaseThenAddressPortAndProtocol) {
    const auto key = [](std::string host, std::string ip, int port, std::string proto) {
        FlowVM row;
        row.host = std::move(host);
        row.ip = std::move(ip);
        row.port = port;
        row.proto = std::move(proto);
        return LiveData::EndpointOrder::of(row);
    };
    EXPECT_LT(key("a.example", "9.9.9.9", 9, "UDP"), key("B.example", "1.1.1.1", 1, "TCP"));
    EXPECT_FALSE(key("B.example", "1.1.1.1", 1, "TCP") < key("b.example", "1.1.1.1", 1, "TCP"));
    EXPECT_LT(key("x", "10.0.0.1", 443, "TCP"), key("x", "10.0.0.2", 80, "TCP"));
    EXPECT_LT(key("x", "10.0.0.1", 80, "UDP"), key("x", "10.0.0.1", 443, "TCP"));
    EXPECT_LT(key("x", "10.0.0.1", 443, "TCP"), key("x", "10.0.0.1", 443, "UDP"));
}

TEST(LiveDataEndpoints, OnlyTheFirstFlowSaysWhetherTheHostCameFromTheHandshake) {
    const std::vector<shared::SharedFlow> flows = {
        flow({.id = 1, .host = "a.example"}),
        flow({.id = 2, .host = "a.example"}),
    };
    const auto late = LiveData::groups(flows, {}, {2});
    ASSERT_EQ(late.size(), 1u);
    EXPECT_FALSE(late[0].flows.at(0).hostFromSNI);
    EXPECT_TRUE(LiveData::groups(flows, {}, {1})[0].flows.at(0).hostFromSNI);
}

// The badge must say what the engine does: after a block on the family
// org.example.tool, its helper is blocked, and a later family allow of the
// helper itself decides it, since the narrower family decides first.
TEST(LiveDataGroups, DecisionIsTheOneTheEngineApplies) {
    const std::vector<shared::SharedFlow> flows = {flow({.id = 1, .signingId = "org.example.tool.helper"})};
    const std::vector<StoredRule> blocked = {family("org.example.tool", any(), false)};
    auto allowedLater = blocked;
    allowedLater.push_back(family("org.example.tool.helper", any(), true));
    for (const auto& rules : {blocked, allowedLater}) {
        const auto groups = LiveData::groups(flows, AppDecisions(rules), {});
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].decision, rules.size() == 2) << rules.size() << " rules";
    }
}

// Selection and collapse are keyed by ids: no two groups, and no two
// endpoint rows, may share one, whatever the identities look like.
TEST(LiveDataGroups, IdsAreUniqueAndFollowTheKeyNotTheOrder) {
    const std::vector<shared::SharedFlow> flows = {
        flow({.id = 1, .processName = "agent", .signingId = ""}),
        flow({.id = 2, .processName = "agent"}),
        flow({.id = 3, .processName = "curl"}),
        flow({.id = 4, .processName = "other", .signingId = "curl"}),
        flow({.id = 5, .processName = "x", .host = "a|1.2.3.4", .ip = "5.6.7.8"}),
        flow({.id = 6, .processName = "x", .host = "a", .ip = "1.2.3.4|5.6.7.8"}),
        flow({.id = 7, .processName = "", .signingId = ""}),
        flow({.id = 8, .processName = ""}),
    };
    const auto ids = [](const std::vector<AppGroupVM>& groups) {
        std::set<std::string> all;
        std::size_t count = 0;
        for (const auto& group : groups) {
            all.insert(group.id);
            ++count;
            for (const auto& row : group.flows) {
                all.insert(row.id);
                ++count;
            }
        }
        EXPECT_EQ(all.size(), count) << "an id is shared";
        return all;
    };
    const auto forward = ids(LiveData::groups(flows, {}, {}));
    const std::vector<shared::SharedFlow> reversed(flows.rbegin(), flows.rend());
    EXPECT_EQ(ids(LiveData::groups(reversed, {}, {})), forward);
}

// Every field of the rows, one per line, so a difference reads at a glance.
std::string render(const std::vector<AppGroupVM>& groups) {
    const auto text = [](const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "-"; };
    const auto status = [](FlowStatus s) {
        switch (s) {
            case FlowStatus::allow:
                return "allow";
            case FlowStatus::deny:
                return "deny";
            case FlowStatus::pending:
                return "pending";
            case FlowStatus::closed:
                return "closed";
        }
        return "?";
    };
    std::ostringstream out;
    for (const auto& g : groups) {
        out << "group " << g.id << "\n"
            << "  name=" << g.name << " monogram=" << g.monogram << " tint=" << std::hex << g.tint.dark << std::dec
            << " icon=" << text(g.iconIdentity) << "\n"
            << "  signer=" << g.signer << " signed=" << g.isSigned << " verified=" << g.identityVerified
            << " familyRoot=" << text(g.familyRoot)
            << " decision=" << (g.decision ? (*g.decision ? "allow" : "block") : "-") << "\n"
            << "  note=" << text(g.identityNote) << "\n"
            << "  section=" << rawValue(g.section) << " label=" << g.categoryLabel << " recognized=" << g.isRecognized
            << " vendor=" << text(g.vendor) << " role=" << text(g.roleLine) << "\n"
            << "  description=" << text(g.appDescription) << "\n"
            << "  down=" << g.downTotal << " up=" << g.upTotal << "\n";
        for (const auto& f : g.flows) {
            out << "  flow " << f.id << "\n"
                << "    host=" << f.host << " hostname=" << text(f.hostname) << " ip=" << f.ip << " raw=" << f.rawIP
                << " sni=" << f.hostFromSNI << " port=" << f.port << " proto=" << f.proto << "\n"
                << "    geo=" << f.geo << " " << f.geoName << " status=" << status(f.status) << " tag=" << text(f.tag)
                << " down=" << f.bytesDown << " up=" << f.bytesUp << "\n"
                << "    service=" << f.serviceName << " recognized=" << f.serviceRecognized
                << " description=" << text(f.serviceDescription) << " endpointTag=" << text(f.endpointTag) << "\n"
                << "    count=" << f.count << " denied=" << f.deniedCount << " lastSeen=" << f.lastSeenMs << "\n";
        }
    }
    return out.str();
}

TEST(LiveDataGroups, GoldenFixture) {
    const std::string chrome = "com.google.Chrome";
    const std::string chromeTeam = "EQHXZ8M8AV";
    const std::vector<shared::SharedFlow> flows = {
        flow({.id = 1,
              .processName = "Google Chrome",
              .signingId = chrome,
              .teamId = chromeTeam,
              .resolved = true,
              .appleSigned = false,
              .host = "www.gstatic.com",
              .ip = "8.8.8.20",
              .bytesOut = 512,
              .bytesIn = 1536,
              .lastSeenMs = 1000,
              .state = "allowed"}),
        flow({.id = 2,
              .processName = "Google Chrome",
              .signingId = chrome,
              .teamId = chromeTeam,
              .resolved = true,
              .host = "www.gstatic.com",
              .ip = "8.8.8.20",
              .bytesOut = 100,
              .bytesIn = 0,
              .lastSeenMs = 3000,
              .state = "denied"}),
        flow({.id = 3,
              .processName = "Google Chrome",
              .signingId = chrome,
              .teamId = chromeTeam,
              .resolved = true,
              .ip = "::ffff:8.8.8.8",
              .port = 53,
              .proto = "udp",
              .bytesIn = 1048576,
              .lastSeenMs = 2000,
              .state = "closed"}),
        flow({.id = 4,
              .processName = "Google Chrome Helper",
              .signingId = chrome + ".helper.renderer",
              .teamId = chromeTeam,
              .resolved = true,
              .host = "tracker.example.co.uk",
              .ip = "81.2.69.160",
              .lastSeenMs = 4000,
              .state = "pending"}),
        flow({.id = 5, .processName = "curl", .host = "Api.Example.com", .ip = "1.2.3.4", .bytesOut = 1, .bytesIn = 1}),
        flow({.id = 6, .processName = "curl", .host = "api.example.com", .ip = "1.2.3.4", .port = 80}),
        flow({.id = 7, .processName = "(unknown)", .ip = "198.51.100.7", .port = 0, .proto = "other"}),
        flow({.id = 8,
              .processName = "Slack",
              .signingId = "com.tinyspeck.slackmacgap",
              .teamId = "WRONGTEAM",
              .resolved = true,
              .host = "googletagmanager.com",
              .ip = "2a00:1450::1",
              .port = 0}),
        flow({.id = 9,
              .processName = "Slack",
              .signingId = "com.tinyspeck.slackmacgap",
              .teamId = "WRONGTEAM",
              .resolved = true,
              .host = "learned.example",
              .ip = "203.0.113.9"}),
    };
    const auto groups =
        LiveData::groups(flows, AppDecisions({signature(chrome, any(), true), family(chrome, any(), false)}), {9});

    // Reviewed line by line; regenerate only with a reason.
    std::ifstream golden(BRACKENFOLD_LIVE_GOLDEN, std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(golden), {}};
    EXPECT_EQ(render(groups), expected);
}

}  // namespace
}  // namespace brackenfold::app
