// Every text a screen shows is written in the app's sources: the QML and
// JavaScript views and the C++ that words sentences for them; or in the
// daemons and the layers under them, whose log lines and errors the
// diagnostics and settings screens list as they were written. None of it may
// name a mechanism Linux does not have: programs here carry an identity (an
// app id, a Debian package verified against its checksums, or a file path),
// not a code signature; the filter is a service, not an extension; the app
// is installed files, not a bundle. Keys and identifiers (texts with no
// space, such as the stored section key "unsigned") are not shown and stay.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Sources whose texts are fixtures or expectations, not the app's own.
bool isFixtureOrTest(const fs::path& path) {
    const std::string text = path.generic_string();
    const std::string name = path.filename().string();
    return name.ends_with("_test.cpp") || name.find("test_support") != std::string::npos ||
           name.find("fixture") != std::string::npos || name.starts_with("fake_") ||
           text.find("/quick_tests/") != std::string::npos || text.find("/shell/screens/") != std::string::npos ||
           text.find("/shell/gallery/") != std::string::npos;
}

bool isSource(const fs::path& path) {
    const auto ext = path.extension();
    return ext == ".qml" || ext == ".js" || ext == ".cpp" || ext == ".hpp";
}

struct Hit {
    std::string where;
    std::string text;
};

// The quoted texts with a space in them, outside comments and includes.
std::vector<Hit> sentencesIn(const fs::path& file) {
    static const std::regex quoted(R"re("((?:[^"\\\n]|\\.)*)")re");
    std::vector<Hit> hits;
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        const std::string_view trimmed = std::string_view(line).substr(start);
        if (trimmed.starts_with("//") || trimmed.starts_with("*") || trimmed.starts_with("/*") ||
            trimmed.starts_with("#include")) {
            continue;
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), quoted); it != std::sregex_iterator(); ++it) {
            const std::string text = (*it)[1];
            if (text.find(' ') == std::string::npos) continue;
            hits.push_back({file.generic_string() + ":" + std::to_string(number), text});
        }
    }
    return hits;
}

TEST(ScreenWords, NoTextNamesAnotherSystemsMechanisms) {
    const std::regex foreign(
        R"re(\bsigning\b|\b(un)?signed\b|code[- ]sign|signature|\bsigners?\b|notari[sz]|entitlement|extension|\bapp bundle|bundle identifier|ErrorDomain|\bmacOS\b|\bMac\b|\bFinder\b|System Settings|System Preferences|Keychain|Gatekeeper|launchd|/Library/|/Applications)re",
        std::regex::icase);
    const fs::path project = BRACKENFOLD_SOURCE_DIR;
    int files = 0;
    std::vector<std::string> found;
    for (const char* part : {"app", "core", "shared", "platform", "filter", "proxy", "namer"}) {
        for (const auto& entry : fs::recursive_directory_iterator(project / part)) {
            if (!entry.is_regular_file() || !isSource(entry.path()) || isFixtureOrTest(entry.path())) continue;
            ++files;
            for (const Hit& hit : sentencesIn(entry.path())) {
                if (std::regex_search(hit.text, foreign)) found.push_back(hit.where + ": " + hit.text);
            }
        }
    }
    EXPECT_GT(files, 300) << "the sources were not found under " << project;
    std::ostringstream list;
    for (const auto& line : found) list << "\n  " << line;
    EXPECT_TRUE(found.empty()) << found.size() << " texts name another system's mechanisms:" << list.str();
}

}  // namespace
