/*
 * Checks the words that carry a command from the app to the root helper, from both ends.
 * adminArguments turns a command into words and parseAdminArguments turns words back into a
 * command; the tests compare exact words for chosen commands and then require a round trip to give
 * back an equal command. A list of near misses pins down what the parser must refuse. The last
 * test runs the built helper itself and looks for the same refusal in its exit status.
 */
#include "platform/privileged/admin_command.hpp"

#include <gtest/gtest.h>

#include "platform/privileged/admin_status.hpp"
#include "platform/privileged/process.hpp"

namespace brackenfold::platform::privileged {
namespace {

// The provider in proxySettings() has to be this identifier followed by ".Proxy": the parser
// compares the two and refuses another app's, such as org.example.Other.Proxy.
constexpr std::string_view app = "org.example.Brackenfold";

std::optional<AdminCommand> parse(const std::vector<std::string>& words) {
    // The views point into `words`, which must stay alive during the call. The command that comes
    // back owns its texts, so a test may read it after a temporary list of words is gone.
    const std::vector<std::string_view> views(words.begin(), words.end());
    return parseAdminArguments(views, app);
}

netconfig::FilterSettings filterSettings() {
    // Sockets and packets get different values, so a writer or parser that swapped the two would
    // fail the comparisons.
    return {.enabled = true,
            .localizedDescription = "Brackenfold",
            .providerConfiguration = netconfig::FilterProviderConfiguration{true, false}};
}

netconfig::ProxySettings proxySettings() {
    return {
        .enabled = true,
        .localizedDescription = "Brackenfold site-blocking",
        .protocolConfiguration = netconfig::ProxyProtocolConfiguration{"org.example.Brackenfold.Proxy", "Brackenfold"}};
}

TEST(AdminCommand, WritesTheWordsOfEachCommand) {
    EXPECT_EQ(adminArguments(ActivateExtension{Daemon::proxy}), (std::vector<std::string>{"activate", "proxy"}));
    EXPECT_EQ(adminArguments(SaveFilter{filterSettings()}),
              (std::vector<std::string>{"filter-save", "enabled=yes", "filter-sockets=yes", "filter-packets=no",
                                        "description=Brackenfold"}));
    // A default FilterSettings is disabled and has no other field set. Unset fields produce no
    // word at all, not an empty one, so only enabled=no follows the command name.
    EXPECT_EQ(adminArguments(SaveFilter{netconfig::FilterSettings{}}),
              (std::vector<std::string>{"filter-save", "enabled=no"}));
    EXPECT_EQ(adminArguments(SaveProxy{proxySettings()}),
              (std::vector<std::string>{"proxy-save", "enabled=yes", "provider=org.example.Brackenfold.Proxy",
                                        "server=Brackenfold", "description=Brackenfold site-blocking"}));
    EXPECT_EQ(adminArguments(UnregisterNamer{}), (std::vector<std::string>{"namer-unregister"}));
    // The second member of a save becomes install=yes when true. When false it adds no word, as
    // the cases above show.
    EXPECT_EQ(adminArguments(SaveFilter{netconfig::FilterSettings{}, true}),
              (std::vector<std::string>{"filter-save", "enabled=no", "install=yes"}));
    EXPECT_EQ(adminArguments(Uninstall{}), (std::vector<std::string>{"uninstall"}));
}

TEST(AdminCommand, ReadsBackEveryCommandItWrites) {
    auto disabledProxy = proxySettings();
    // A disabled proxy may lack its protocol configuration, while an enabled one needs both
    // provider= and server=. The description stays, so the round trip also covers a partly filled
    // save.
    disabledProxy.enabled = false;
    disabledProxy.protocolConfiguration.reset();
    // The list holds saves with and without optional fields and with the install flag set. A new
    // command or field belongs here too, since this test is what ties the writer to the parser.
    const std::vector<AdminCommand> commands{
        ActivateExtension{Daemon::filter},
        ActivateExtension{Daemon::proxy},
        SaveFilter{filterSettings()},
        SaveFilter{netconfig::FilterSettings{}},
        SaveProxy{proxySettings()},
        SaveProxy{disabledProxy},
        StartProxy{},
        StopProxy{},
        RegisterNamer{},
        UnregisterNamer{},
        SaveFilter{filterSettings(), true},
        SaveProxy{proxySettings(), true},
        Uninstall{},
    };
    for (const auto& command : commands) {
        const auto words = adminArguments(command);
        // An empty optional never equals a command, so a refused command fails here as well as one
        // read back with different values.
        EXPECT_EQ(parse(words), command) << words.front();
    }
}

TEST(AdminCommand, TakesOptionsInAnyOrderAndTextWithEqualsSignsAndUnicode) {
    // The words stand in another order than adminArguments writes them, so the parser has to go by
    // the option's name and not by its position.
    const auto command =
        parse({"filter-save", "description=a=b — ü", "filter-packets=no", "enabled=yes", "filter-sockets=yes"});
    // Turning a configuration off needs no more than enabled=no; the provider, server and filter
    // options are required only with enabled=yes.
    EXPECT_TRUE(parse({"proxy-save", "enabled=no"}));
    EXPECT_TRUE(parse({"filter-save", "enabled=no", "description=Brackenfold"}));
    ASSERT_TRUE(command);
    const auto& settings = std::get<SaveFilter>(*command).settings;
    // Only the first equals sign ends the option's name: "description=a=b — ü" splits into
    // "description" and "a=b — ü".
    EXPECT_EQ(settings.localizedDescription, "a=b — ü");
    EXPECT_EQ(settings.providerConfiguration, (netconfig::FilterProviderConfiguration{true, false}));
}

TEST(AdminCommand, RefusesEverythingOutsideTheVocabulary) {
    // Matching is exact: letter case, surplus words, repeated options and values other than yes or
    // no each lead to a refusal. A service is named by one of the short names, so paths and unit
    // names are refused, and "namer" is no extension to activate.
    const std::vector<std::vector<std::string>> refused{
        {},
        {"install", "filter"},
        {"ACTIVATE", "filter"},
        {"activate"},
        {"activate", "namer"},
        {"activate", "../filter"},
        {"activate", "/usr/bin/brackenfold-filter"},
        {"activate", "brackenfold-filter.service"},
        {"activate", "filter", "extra"},
        {"activate", "filter", "--force"},
        {"proxy-start", "now"},
        {"proxy-stop", "sshd.service"},
        {"namer-register", "/tmp/namer"},
        {"namer-unregister", ""},
        {"filter-save"},
        {"filter-save", "enabled"},
        {"filter-save", "enabled=maybe"},
        {"filter-save", "enabled=YES"},
        {"filter-save", "enabled=yes", "enabled=no"},
        {"filter-save", "enabled=yes"},
        {"filter-save", "enabled=yes", "description=Brackenfold"},
        {"filter-save", "enabled=yes", "filter-sockets=yes"},
        {"filter-save", "enabled=yes", "filter-packets=no"},
        {"filter-save", "enabled=yes", "filter-sockets=1", "filter-packets=0"},
        {"filter-save", "enabled=yes", "unit=sshd.service"},
        {"filter-save", "enabled=yes", "--", "description=x"},
        {"filter-save", "enabled=yes", "description="},
        {"filter-save", "enabled=yes", "description=two\nlines"},
        {"filter-save", "enabled=yes", "description=tab\there"},
        {"filter-save", "enabled=yes", "description=\x7f"},
        {"filter-save", "enabled=yes", "description=\xff\xfe"},
        {"filter-save", "enabled=yes", "description=\xc3"},
        {"filter-save", "enabled=yes", "description=" + std::string(201, 'x')},
        {"proxy-save", "enabled=yes", "provider=org.example.Other.Proxy", "server=Brackenfold"},
        {"proxy-save", "enabled=yes", "provider=org.example.Brackenfold.Filter", "server=Brackenfold"},
        {"proxy-save", "enabled=yes", "provider=org.example.Brackenfold.Proxy"},
        {"proxy-save", "enabled=yes", "server=Brackenfold"},
        {"proxy-save", "enabled=yes", "description=Brackenfold site-blocking"},
        {"proxy-save", "enabled=yes", "provider=org.example.Brackenfold.Proxy", "server=a\rb"},
        {"proxy-save", "enabled=yes", "filter-sockets=yes", "filter-packets=no"},
        {"filter-save", "enabled=no", "install=maybe"},
        {"filter-save", "enabled=no", "install=yes", "install=yes"},
        {"proxy-save", "enabled=no", "install="},
        {"uninstall", "filter"},
        {"uninstall", "--purge"},
    };
    for (const auto& words : refused) {
        // Brackets around each word keep empty words and blanks visible in a failure, for example
        // "[namer-unregister][]".
        std::string shown;
        for (const auto& word : words) shown += "[" + word + "]";
        EXPECT_FALSE(parse(words)) << shown;
    }
}

TEST(AdminCommand, AcceptsTheLongestTextAllowed) {
    // 200 one-byte characters must still pass. With enabled=no no other option is required, so the
    // length is all that is tried.
    EXPECT_TRUE(parse({"filter-save", "enabled=no", "description=" + std::string(200, 'x')}));
}

TEST(AdminProgram, RefusesWordsOutsideTheVocabularyBeforeDoingAnything) {
    // The program is run only with words it must refuse: it checks them before
    // anything else, so this is safe even for a test run as root.
    const std::vector<std::vector<std::string>> refused{
        {},
        {"activate", "filter", "extra"},
        {"activate", "../../etc/passwd"},
        {"rm", "-rf", "/"},
    };
    for (const auto& words : refused) {
        // The program's path comes first, as its argv[0]; the words that follow are what main
        // hands to the parser.
        std::vector<std::string> arguments{BRACKENFOLD_ADMIN_UNDER_TEST};
        arguments.insert(arguments.end(), words.begin(), words.end());
        const auto result = runProcess(arguments, ProcessOptions{.searchPath = false, .captureOutput = true});
        // main parses before it looks at the effective user, so the status is 64 both for root and
        // for an ordinary user, never the 77 of a missing privilege.
        EXPECT_TRUE(result.exitedWith(static_cast<int>(AdminStatus::refused))) << words.size();
        // The refusal and the usage text go to standard error, which leaves the captured output
        // empty.
        EXPECT_EQ(result.output, "");
    }
}

}  // namespace
}  // namespace brackenfold::platform::privileged
