/*
 * Checks how the catalog names hosts, addresses and programs, and how often it has to ask for an
 * answer. The first tests call the text and signer helpers directly. The fixtures send lookups
 * through CatalogLookups into CountingCore, whose tables supply the answers and whose counters
 * show which questions got past the memory. CatalogAppInfo extends CatalogService, and each test
 * gets a fresh core and an empty memory, so counts start at zero. The last test passes no lookups
 * and so depends on the real catalog.
 */
#include "app/services/live/catalog.hpp"

#include <gtest/gtest.h>

#include <map>

namespace brackenfold::app {
namespace {

using nerit::AppIdentity;
using nerit::CatalogEntry;
using nerit::Category;
using nerit::IdentityConfidence;

// Outer spaces, a trailing dot and capitals go first. Normally two labels remain, but three under
// a suffix such as co.uk, which is itself returned whole. The empty-label rows differ on purpose:
// "a..b" has only two non-empty labels and stays as written, while "x.a..b" has three and is
// rebuilt from the last two as "a.b".
TEST(RegistrableDomain, KeepsTheLabelsThatNameTheOwner) {
    const std::pair<std::string, std::string> cases[] = {
        {" Sub.Example.COM.", "example.com"},
        {"example.com", "example.com"},
        {"tracker.example.com", "example.com"},
        {"shop.example.co.uk", "example.co.uk"},
        {"bbc.co.uk", "bbc.co.uk"},
        {"co.uk", "co.uk"},
        {"localhost", "localhost"},
        {"a..b", "a..b"},
        {"x.a..b", "a.b"},
        {"...", ""},
        // An address has no registrable domain: it is its own name.
        {"192.0.2.10", "192.0.2.10"},
        {" 198.51.100.7.", "198.51.100.7"},
        {"::FFFF:192.0.2.1", "::ffff:192.0.2.1"},
    };
    // The streamed host names the failing row, since every row fails at this same line.
    for (const auto& [host, domain] : cases) EXPECT_EQ(Catalog::registrableDomain(host), domain) << host;
}

// The name is the last label with its case and non-ASCII letters untouched. Text without a
// non-empty label, such as "...", gives no name rather than an empty one, so callers can fall back
// to something else.
TEST(FriendlyName, IsTheProgramsNameAsItIsWritten) {
    EXPECT_EQ(Catalog::friendlyName("com.example.myApp"), "myApp");
    EXPECT_EQ(Catalog::friendlyName("tool"), "tool");
    EXPECT_EQ(Catalog::friendlyName("org.example.ärger"), "ärger");
    EXPECT_EQ(Catalog::friendlyName("..."), std::nullopt);
    EXPECT_EQ(Catalog::friendlyName(""), std::nullopt);
    EXPECT_EQ(Catalog::friendlyName(std::nullopt), std::nullopt);
}

// An empty team text must read the same as a missing one; otherwise it could be compared with an
// expected team as if it were a real value.
TEST(SignerEvidence, AnEmptyTeamIsNoTeam) {
    const auto unresolved = Catalog::Signer::unresolved().evidence();
    EXPECT_FALSE(unresolved.resolved);
    EXPECT_FALSE(unresolved.team_id);
    EXPECT_FALSE(unresolved.is_platform_binary);

    const auto emptyTeam = Catalog::Signer::resolvedWith("", false).evidence();
    EXPECT_TRUE(emptyTeam.resolved);
    EXPECT_FALSE(emptyTeam.team_id);
    // Compared with false instead of tested for truth: an empty optional is not equal to false, so
    // this holds only if the known "no" was kept.
    EXPECT_EQ(emptyTeam.is_platform_binary, false);

    EXPECT_EQ(Catalog::Signer::resolvedWith("TEAM1", std::nullopt).evidence().team_id, "TEAM1");
}

// A core that answers from tables and counts the questions.
class CountingCore {
public:
    // Keys are matched exactly as asked, and a text without an entry is a miss. Tests may fill the
    // tables after core() was called, because the functions read them at the time of each
    // question.
    std::map<std::string, CatalogEntry> hosts;
    std::map<std::string, CatalogEntry> ips;
    std::map<std::string, AppIdentity> identities;
    // The counters rise only when a question reaches this core, so an answer from the memory
    // leaves them unchanged.
    int hostQuestions = 0;
    int ipQuestions = 0;
    int identityQuestions = 0;
    std::vector<nerit::SignerEvidence> evidences;

    // The returned functions hold a pointer to this object, so it must stay in place and outlive
    // whatever keeps them.
    CatalogLookups::Core core() {
        return {
            .host = [this](const std::string& host) -> std::optional<CatalogEntry> {
                // Counted before the search, so that misses count as questions too.
                ++hostQuestions;
                const auto found = hosts.find(host);
                if (found == hosts.end()) return std::nullopt;
                return found->second;
            },
            .ip = [this](const std::string& ip) -> std::optional<CatalogEntry> {
                ++ipQuestions;
                const auto found = ips.find(ip);
                if (found == ips.end()) return std::nullopt;
                return found->second;
            },
            .appIdentity =
                [this](const std::string& id, const nerit::SignerEvidence& evidence) {
                    ++identityQuestions;
                    evidences.push_back(evidence);
                    const auto found = identities.find(id);
                    // An unknown identifier gets a default identity, not an error; the
                    // "notcatalogued" row of the identity notes relies on it.
                    return found == identities.end() ? AppIdentity{} : found->second;
                },
        };
    }
};

class CatalogService : public ::testing::Test {
protected:
    // Three kinds of entry: a host with every text filled in, a host whose operator and
    // description are empty, and an address that is known without any host.
    CatalogService() {
        core_.hosts["cdn.example.net"] = {"Example CDN", "Example Inc", Category::ContentDelivery, "Serves files.",
                                          false};
        core_.hosts["known.example"] = {"Known", "", Category::Productivity, "", false};
        core_.ips["192.0.2.1"] = {"Example Cloud", "Example", Category::CloudInfrastructure, "Range.", false};
    }

    // Must be declared before lookups_, which is initialized from it and holds functions pointing
    // into it; members are destroyed in reverse, so the core also goes last.
    CountingCore core_;
    CatalogLookups lookups_{core_.core()};
};

// Both calls pass an address the table knows, so an answer taken from the address would show up as
// "Example Cloud".
TEST_F(CatalogService, AHostDecidesAloneEvenWhenTheCatalogMissesIt) {
    const auto known = Catalog::service(lookups_, "cdn.example.net", "192.0.2.1");
    ASSERT_TRUE(known);
    EXPECT_EQ(*known, (Catalog::ServiceInfo{"Example CDN", "Example Inc", Category::ContentDelivery, "Serves files.",
                                            "Content delivery", true}));

    // The host misses, so its registrable domain becomes the name: "shop.example.co.uk" gives
    // "example.co.uk". The fields not listed below must hold their defaults.
    const auto unknown = Catalog::service(lookups_, "shop.example.co.uk", "192.0.2.1");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, Catalog::ServiceInfo{.name = "example.co.uk"});
    // Zero after both calls: once a host is given, the address is not even asked about.
    EXPECT_EQ(core_.ipQuestions, 0);
}

// An empty host counts as no host, just like a missing one. An address the catalog misses gives no
// service at all, whereas a missed host still gets a name.
TEST_F(CatalogService, WithoutAHostTheAddressDecides) {
    const auto cloud = Catalog::service(lookups_, "", "192.0.2.1");
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->tagLabel, "Cloud infrastructure");
    EXPECT_TRUE(cloud->isRecognized);
    EXPECT_EQ(Catalog::service(lookups_, std::nullopt, "198.51.100.9"), std::nullopt);
    EXPECT_EQ(Catalog::service(lookups_, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(Catalog::service(lookups_, "", ""), std::nullopt);
}

TEST_F(CatalogService, EmptyCatalogTextsBecomeAbsent) {
    const auto known = Catalog::service(lookups_, "known.example", std::nullopt);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->operatorName, std::nullopt);
    EXPECT_EQ(known->description, std::nullopt);
    // Recognized entries need not carry a tag: this category has none, while content delivery and
    // cloud infrastructure do.
    EXPECT_EQ(known->tagLabel, std::nullopt);
}

// Each question is put twice but reaches the core once. Remembering misses matters because an
// unknown host would otherwise be asked about on every call.
TEST_F(CatalogService, AnswersComeFromMemoryTheSecondTimeMissesIncluded) {
    Catalog::service(lookups_, "unknown.example", std::nullopt);
    Catalog::service(lookups_, "unknown.example", std::nullopt);
    Catalog::service(lookups_, std::nullopt, "198.51.100.9");
    Catalog::service(lookups_, std::nullopt, "198.51.100.9");
    EXPECT_EQ(core_.hostQuestions, 1);
    EXPECT_EQ(core_.ipQuestions, 1);
    // Keys are the texts as passed: another letter case is another question.
    Catalog::service(lookups_, "Unknown.example", std::nullopt);
    EXPECT_EQ(core_.hostQuestions, 2);
}

// Fills the memory to its limit with distinct hosts, then asks for one more. The limit itself is
// still allowed; only the next new key empties the memory, which then holds that key alone.
TEST_F(CatalogService, AFullMemoryIsEmptiedWholeAndStaysCorrect) {
    for (std::size_t i = 0; i < CatalogLookups::cacheLimit; ++i) {
        Catalog::service(lookups_, "h" + std::to_string(i) + ".example", std::nullopt);
    }
    // None of these hosts is in the table, so the count also shows that misses take up room.
    EXPECT_EQ(lookups_.entryCount(), CatalogLookups::cacheLimit);
    const auto next = Catalog::service(lookups_, "cdn.example.net", std::nullopt);
    EXPECT_EQ(lookups_.entryCount(), 1u);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->name, "Example CDN");
}

class CatalogAppInfo : public CatalogService {
protected:
    // The entries differ in confidence and in the text of what was expected. Those ending in
    // "bare" leave that text empty to reach the shorter notes, and the unverified and contradicted
    // ones carry no entry, so their names must come from elsewhere.
    CatalogAppInfo() {
        const CatalogEntry slack{"Slack", "Slack Technologies", Category::Communication, "Team messaging.", false};
        core_.identities["com.example.corroborated"] = {slack, IdentityConfidence::Corroborated, "",
                                                        "the publisher T1"};
        core_.identities["com.example.presumed"] = {slack, IdentityConfidence::Presumed, "",
                                                    "a program of the system's packages, matching their checksums"};
        core_.identities["com.example.presumedbare"] = {slack, IdentityConfidence::Presumed, "", ""};
        core_.identities["com.example.unattested"] = {slack, IdentityConfidence::Unattested, "", ""};
        core_.identities["com.example.unverified"] = {std::nullopt, IdentityConfidence::Unverified, "",
                                                      "the publisher T1"};
        core_.identities["com.example.contradicted"] = {std::nullopt, IdentityConfidence::Contradicted, "",
                                                        "the publisher T1"};
        core_.identities["com.example.contradictedbare"] = {std::nullopt, IdentityConfidence::Contradicted, "", ""};
    }

    // Keeps the signer fixed so that results vary only with the identifier and process. The
    // default "proc" would show up as the name if the fallback skipped the identifier.
    Catalog::AppInfo info(std::optional<std::string> id, std::optional<std::string> process = "proc") {
        return Catalog::appInfo(lookups_, id, process, Catalog::Signer::resolvedWith("T1", std::nullopt));
    }
};

TEST_F(CatalogAppInfo, NamesFallBackFromEntryToIdentifierToProcess) {
    const auto recognized = info("com.example.corroborated");
    EXPECT_EQ(recognized.name, "Slack");
    EXPECT_TRUE(recognized.isRecognized);
    EXPECT_EQ(recognized.category, Category::Communication);
    EXPECT_EQ(recognized.expectedSigner, "the publisher T1");

    // Without an entry the last label of the identifier is used, ahead of the process name "proc".
    const auto contradicted = info("com.example.contradicted");
    EXPECT_EQ(contradicted.name, "contradicted");
    EXPECT_FALSE(contradicted.isRecognized);
    EXPECT_EQ(contradicted.category, Category::Unknown);
    EXPECT_EQ(contradicted.confidence, IdentityConfidence::Contradicted);

    const auto curl = info(std::nullopt, "curl");
    EXPECT_EQ(curl.name, "curl");
    EXPECT_EQ(curl.confidence, IdentityConfidence::NotCataloged);
    EXPECT_EQ(curl.signingId, std::nullopt);
    EXPECT_EQ(curl.identityNote(), std::nullopt);

    EXPECT_EQ(info("", "").name, "Unknown program");
    EXPECT_EQ(info(std::nullopt, std::nullopt).name, "Unknown program");
    // Only the two calls with an identifier reached the core; a missing or empty one is settled
    // without asking.
    EXPECT_EQ(core_.identityQuestions, 2);
}

// Corroborated and uncatalogued programs get no note. The expected text is worked into the
// presumed and contradicted notes, but the unverified note leaves it out even though that identity
// has one.
TEST_F(CatalogAppInfo, IdentityNotesExplainEveryUnverifiedIdentity) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"com.example.corroborated", std::nullopt},
        {"com.example.notcatalogued", std::nullopt},
        {"com.example.presumed", "Identity consistent with a program of the system's packages, matching their checksums, but not fully verified."},
        {"com.example.presumedbare", "Identity consistent with what Brackenfold expects, but not fully verified."},
        {"com.example.unattested",
         "Brackenfold has no expected origin on record for this program, so its identity is not corroborated."},
        {"com.example.unverified",
         "This program identifies itself as com.example.unverified. Brackenfold could not check its executable against its package, "
         "so that identity is not corroborated."},
        {"com.example.contradicted",
         "This program identifies itself as com.example.contradicted, but its executable does not match that "
         "program. Brackenfold expected the publisher T1."},
        {"com.example.contradictedbare",
         "This program identifies itself as com.example.contradictedbare, but its executable does not match that "
         "program."},
    };
    for (const auto& [id, note] : cases) EXPECT_EQ(info(id).identityNote(), note) << id;
}

// The same program can be judged differently under other evidence, so an answer may be reused only
// for equal evidence. The first four calls differ in resolution, platform flag or team; the fifth
// repeats the fourth, which leaves four questions.
TEST_F(CatalogAppInfo, EvidenceIsPartOfTheMemoryKey) {
    const std::string id = "com.example.corroborated";
    Catalog::appInfo(lookups_, id, "p", Catalog::Signer::unresolved());
    Catalog::appInfo(lookups_, id, "p", Catalog::Signer::resolvedWith(std::nullopt, std::nullopt));
    Catalog::appInfo(lookups_, id, "p", Catalog::Signer::resolvedWith(std::nullopt, true));
    Catalog::appInfo(lookups_, id, "p", Catalog::Signer::resolvedWith("T1", true));
    Catalog::appInfo(lookups_, id, "p", Catalog::Signer::resolvedWith("T1", true));
    EXPECT_EQ(core_.identityQuestions, 4);
    // A team holding the separator cannot pass for another team and identifier.
    Catalog::appInfo(lookups_, "b:" + id, "p", Catalog::Signer::resolvedWith("a", true));
    // Joined plainly with colons, this call and the one before would both read
    // "a:b:com.example.corroborated"; two further questions, six in all, show that they stay
    // apart.
    Catalog::appInfo(lookups_, id, "p", Catalog::Signer::resolvedWith("a:b", true));
    EXPECT_EQ(core_.identityQuestions, 6);
}

// These calls use the overloads without lookups, so the results depend on the real catalog
// entries, and a change to those can fail this test.
TEST(CatalogOnTheCore, ACataloguedBrowserWithItsTeamIsCorroborated) {
    const auto chrome =
        Catalog::appInfo("com.google.Chrome", "Google Chrome", Catalog::Signer::resolvedWith("EQHXZ8M8AV", false));
    EXPECT_EQ(chrome.name, "Google Chrome");
    EXPECT_EQ(chrome.confidence, IdentityConfidence::Corroborated);
    EXPECT_FALSE(chrome.isHelper);

    const auto helper = Catalog::appInfo("com.google.Chrome.helper.renderer", "Google Chrome Helper",
                                         Catalog::Signer::resolvedWith("EQHXZ8M8AV", false));
    EXPECT_TRUE(helper.isHelper);

    // A private address gets a name of its own even when no host is known.
    const auto local = Catalog::service(std::nullopt, "192.168.1.10");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->name, "Local network");
}

}  // namespace
}  // namespace brackenfold::app
