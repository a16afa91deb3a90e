/*
 * Holds the configuration file's format to what its reader and writer promise each other.
 * Documents are written and read back, one is compared with its exact text, and malformed ones
 * must be refused as a whole. The last test works on a real file and separates the two results a
 * caller must not mix up: an empty document when nothing was saved, and an absent one when
 * something is there but cannot be read.
 */
#include "platform/privileged/configuration_document.hpp"

#include <gtest/gtest.h>

#include "platform/privileged/testing/stand_ins.hpp"

namespace brackenfold::platform::privileged {
namespace {

namespace fs = std::filesystem;

// The filter is enabled and the proxy is not, yet both have every field set: a disabled
// configuration keeps its details in the file.
const ConfigurationDocument full{
    netconfig::FilterSettings{
        .enabled = true,
        .localizedDescription = "Brackenfold",
        .providerConfiguration = netconfig::FilterProviderConfiguration{true, false},
    },
    netconfig::ProxySettings{
        .enabled = false,
        .localizedDescription = "Brackenfold site-blocking",
        .protocolConfiguration = netconfig::ProxyProtocolConfiguration{"org.example.Brackenfold.Proxy", "Brackenfold"},
    },
};

TEST(ConfigurationDocument, ReadsBackWhatItWrites) {
    // Besides the full document these are an empty one and one with each half alone. The last is
    // an enabled proxy without a protocol configuration, which the file format allows although the
    // proxy-save command does not.
    const std::vector<ConfigurationDocument> documents{
        full,
        {},
        {netconfig::FilterSettings{}, std::nullopt},
        {std::nullopt, netconfig::ProxySettings{.enabled = true}},
    };
    for (const auto& document : documents) {
        EXPECT_EQ(parseConfigurationDocument(serializeConfigurationDocument(document)), document);
    }
}

TEST(ConfigurationDocument, WritesTheDocumentedShape) {
    // The exact text fixes two-space indentation, members sorted by name, a final newline and no
    // member for the unset description or proxy.
    EXPECT_EQ(serializeConfigurationDocument(
                  {netconfig::FilterSettings{
                       .enabled = true,
                       .providerConfiguration = netconfig::FilterProviderConfiguration{true, false},
                   },
                   std::nullopt}),
              "{\n"
              "  \"filter\": {\n"
              "    \"enabled\": true,\n"
              "    \"providerConfiguration\": {\n"
              "      \"filterPackets\": false,\n"
              "      \"filterSockets\": true\n"
              "    }\n"
              "  }\n"
              "}\n");
}

TEST(ConfigurationDocument, IgnoresMembersItDoesNotKnow) {
    const auto document =
        parseConfigurationDocument(R"({"version": 3, "filter": {"enabled": false, "organization": "x"}, "extra": []})");
    ASSERT_TRUE(document);
    // Only enabled=false was read from the filter, which equals the default settings; the unknown
    // organization left no trace.
    EXPECT_EQ(document->filter, netconfig::FilterSettings{});
}

TEST(ConfigurationDocument, RejectsWhatIsNotADocument) {
    // The cases go from no JSON at all, through JSON that is no object, to single members that are
    // missing or of the wrong type. No value is converted: "yes" is not taken for true.
    const std::vector<std::string> malformed{
        "",
        "not json",
        "[]",
        R"({"filter": 1})",
        R"({"filter": {}})",
        R"({"filter": {"enabled": "yes"}})",
        R"({"filter": {"enabled": true, "localizedDescription": 7}})",
        R"({"filter": {"enabled": true, "providerConfiguration": {"filterSockets": true}}})",
        R"({"filter": {"enabled": true, "providerConfiguration": []}})",
        R"({"transparentProxy": {"enabled": true, "protocolConfiguration": {"serverAddress": "x"}}})",
        R"({"transparentProxy": "on"})",
    };
    for (const auto& text : malformed) EXPECT_FALSE(parseConfigurationDocument(text)) << text;
}

TEST(ConfigurationDocument, ReadsNoFileAsNothingSavedAndABadOneAsUnreadable) {
    testing::TemporaryDirectory directory;
    const fs::path file = directory.path() / "etc" / "network-configurations.json";
    const auto permissions = fs::perms::owner_read | fs::perms::owner_write;

    // Not even the directory exists yet. The next check has the directory but no file, which goes
    // another way through the reader and must give the same result.
    EXPECT_EQ(readConfigurationDocument(file), ConfigurationDocument{});
    fs::create_directory(file.parent_path());
    EXPECT_EQ(readConfigurationDocument(file), ConfigurationDocument{});

    testing::writeFile(file, serializeConfigurationDocument(full), permissions);
    EXPECT_EQ(readConfigurationDocument(file), full);

    // Text cut off in the middle, as a broken write might leave it, must not pass for an empty
    // document.
    testing::writeFile(file, "{\"filter\": ", permissions);
    EXPECT_EQ(readConfigurationDocument(file), std::nullopt);

    fs::remove(file);
    // A directory in the file's place does exist under that name, so it counts as unreadable and
    // not as never saved.
    fs::create_directory(file);
    EXPECT_EQ(readConfigurationDocument(file), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::platform::privileged
