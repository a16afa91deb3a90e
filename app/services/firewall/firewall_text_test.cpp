/*
 * Pins down the wording and ordering rules of three functions that turn plain values into results:
 * comparing build versions, describing extension errors and naming the system. Each test passes
 * literal input and compares the whole result, so a changed word or punctuation mark in a sentence
 * fails here. The error tests also vary the install kind, because the repair advice depends on it.
 * No fixture or shared state is involved, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "app/services/firewall/build_version.hpp"
#include "app/services/firewall/extension_error_text.hpp"
#include "app/services/firewall/system_version.hpp"
#include "platform/sysext/system_extension_manager.hpp"

namespace brackenfold::app {
namespace {

TEST(BuildVersions, DigitRunsCompareByValue) {
    EXPECT_EQ(compareBuildVersions("42", "42"), std::strong_ordering::equal);
    // Runs of digits count as numbers: 10 is greater than 9, though as text "1.10" would sort
    // before "1.9".
    EXPECT_EQ(compareBuildVersions("1.10", "1.9"), std::strong_ordering::greater);
    EXPECT_EQ(compareBuildVersions("10", "9"), std::strong_ordering::greater);
    EXPECT_EQ(compareBuildVersions("9", "10"), std::strong_ordering::less);
    // When one version is the beginning of the other, the shorter one is less.
    EXPECT_EQ(compareBuildVersions("1.2", "1.2.1"), std::strong_ordering::less);
    EXPECT_EQ(compareBuildVersions("1.0b2", "1.0b10"), std::strong_ordering::less);
    EXPECT_EQ(compareBuildVersions("007", "7"), std::strong_ordering::equal);
    // Thirty digits do not fit a 64-bit integer, so runs must be compared without converting them
    // to one.
    EXPECT_EQ(compareBuildVersions("123456789012345678901234567890", "99"), std::strong_ordering::greater);
    EXPECT_EQ(compareBuildVersions("", "1"), std::strong_ordering::less);
}

TEST(ExtensionErrorText, EveryCodeHasItsSentence) {
    // Codes 1 to 13 have fixed sentences that leave out the error's own message. 0 and 14 lie just
    // outside that range and fall back to the message followed by the code.
    const std::pair<int, std::string> cases[] = {
        {1, "Activation failed (unknown error)."},
        {2, "Missing permission — the filter service isn’t allowed to filter network traffic."},
        {3,
         "Reinstall Brackenfold from its package so that only administrators can change its files, then click "
         "Enable again."},
        {4, "Filter service not found among Brackenfold’s installed programs — reinstall Brackenfold from its package."},
        {5, "The installed filter service names no service identifier."},
        {6, "A conflicting copy of the filter service is already installed."},
        {7, "The installed filter service is of an unknown kind."},
        {8, "Installed files invalid — the filter service’s files don’t match what was installed."},
        {9, "Validation failed — the system rejected the filter service’s unit or its permissions."},
        {10,
         "Blocked by system policy — an administrator must allow Brackenfold’s system helper (polkit action "
         "org.brackenfold.admin)."},
        {11, "Activation was canceled."},
        {12, "Superseded by a newer activation request."},
        {13, "Authorization required — approve the filter service when the system asks for an administrator password."},
        {0, "Activation failed: something odd [code 0]"},
        {14, "Activation failed: something odd [code 14]"},
    };
    for (const auto& [code, sentence] : cases) {
        const platform::Error error{std::string(platform::sysext::errorDomain), code, "something odd"};
        EXPECT_EQ(describeExtensionError(error, platform::bundle::InstallKind::package), sentence) << code;
    }
    // The domain is decisive, not the code: 3 has a sentence of its own in the extension domain,
    // but under another domain the message comes through unchanged.
    EXPECT_EQ(describeExtensionError({"NetworkConfigurationErrorDomain", 3, "As the system says."}),
              "As the system says.");
}

// A copy built from source has no package to reinstall: the advice names
// the way it was installed.
TEST(ExtensionErrorText, RepairAdviceFitsASourceInstall) {
    const auto source = platform::bundle::InstallKind::source;
    // The message is left empty, so the whole sentence must come from the code and the install
    // kind.
    const auto sentence = [source](platform::sysext::ErrorCode code) {
        return describeExtensionError({std::string(platform::sysext::errorDomain), static_cast<int>(code), ""}, source);
    };
    EXPECT_EQ(sentence(platform::sysext::ErrorCode::unsupportedLocation),
              "Install Brackenfold again with scripts/install, run as an administrator from its source checkout, so "
              "that only administrators can change its files, then click Enable again.");
    EXPECT_EQ(sentence(platform::sysext::ErrorCode::extensionNotFound),
              "Filter service not found among Brackenfold’s installed programs — install Brackenfold again with "
              "scripts/install from its source checkout.");
}

TEST(SystemVersion, NamesTheDistributionAndKernel) {
    // PRETTY_NAME is used although NAME comes first, and its quotes are removed.
    EXPECT_EQ(describeSystem("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "6.1.0-18"),
              "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18");
    // The value is unquoted as a shell would do it, so a backslash before a space yields just the
    // space. An empty kernel release drops the ", kernel" part altogether.
    EXPECT_EQ(describeSystem("PRETTY_NAME=Plain\\ Name", ""), "Plain Name");
    EXPECT_EQ(describeSystem("", "6.1.0"), "Linux, kernel 6.1.0");
    // An empty PRETTY_NAME counts as a missing one and gives the plain "Linux".
    EXPECT_EQ(describeSystem("PRETTY_NAME=\"\"", "6.1.0"), "Linux, kernel 6.1.0");
}

}  // namespace
}  // namespace brackenfold::app
