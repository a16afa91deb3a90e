#include "platform/workspace/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace brackenfold::platform::workspace {
namespace {

using Arguments = std::vector<std::string>;

TEST(ExecArguments, FollowTheQuotingAndFieldCodeRules) {
    const struct {
        std::string exec;
        std::optional<Arguments> arguments;
    } cases[] = {
        {"editor %F", Arguments{"editor"}},
        {"/usr/lib/editor/viewer --read-only %U", Arguments{"/usr/lib/editor/viewer", "--read-only"}},
        // Quoted program with a space; the quotes' own escapes.
        {R"("/opt/My Editor/run" --title "say \"hi\"")", Arguments{"/opt/My Editor/run", "--title", R"(say "hi")"}},
        {R"("a\\b" "\$HOME" "\`x\`")", Arguments{R"(a\b)", "$HOME", "`x`"}},
        // An empty quoted argument is an argument.
        {R"(tool "" x)", Arguments{"tool", "", "x"}},
        // Field codes inside an argument expand there; "%%" is a percent.
        {"tool --file=%f --rate=50%%", Arguments{"tool", "--file=", "--rate=50%"}},
        // Icon, name and location codes, and the deprecated ones, name nothing.
        {"tool %i %c %k %d %D %n %N %v %m", Arguments{"tool"}},
        {"  tool   spaced  ", Arguments{"tool", "spaced"}},
        // Inside quotes a percent is plain text.
        {R"("%f")", Arguments{"%f"}},
        {"", Arguments{}},
        // Broken quoting.
        {R"("unterminated)", std::nullopt},
        {R"(tool "a"b)", std::nullopt},
        {R"(tool a"b")", std::nullopt},
        {R"("bad \n escape")", std::nullopt},
        // Reserved characters unquoted: a shell line, not a command.
        {"sh -c 'tool'", std::nullopt},
        {"tool > /tmp/out", std::nullopt},
        {"tool; rm x", std::nullopt},
        {"tool $HOME", std::nullopt},
        {R"(tool \x)", std::nullopt},
        // Unknown and unfinished field codes.
        {"tool %x", std::nullopt},
        {"tool %", std::nullopt},
    };
    for (const auto& [exec, arguments] : cases) EXPECT_EQ(execArguments(exec), arguments) << exec;
}

TEST(DesktopEntry, ReadsTheEntryGroupStrictly) {
    const struct {
        std::string text;
        std::optional<DesktopEntry> entry;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=editor %F\nIcon=editor\n",
         DesktopEntry{.type = "Application", .exec = "editor %F", .icon = "editor"}},
        // The unlocalised Name: the application's own name for every locale.
        {"[Desktop Entry]\nName[de]=Bildbearbeitung\nName=Image Editor\n", DesktopEntry{.name = "Image Editor"}},
        // Comments, blank lines, CRLF, spaces around "=", translations ignored.
        {"# made by hand\n\n[Desktop Entry]\r\nType = Application\r\nIcon[de]=bild\nIcon=image\n",
         DesktopEntry{.type = "Application", .icon = "image"}},
        {"[Desktop Entry]\nType=Application\nNoDisplay=true\nHidden=false\n",
         DesktopEntry{.type = "Application", .noDisplay = true}},
        {"[Desktop Entry]\nHidden=true\n", DesktopEntry{.hidden = true}},
        // String escapes come off before the Exec quoting is read; others stay.
        {"[Desktop Entry]\nExec=\"/opt/My\\sApp/run\" \"a \\\\\\\\ b\" \\\"q\\\"\n",
         DesktopEntry{.exec = R"("/opt/My App/run" "a \\ b" \"q\")"}},
        // Keys of later groups (actions) do not override the entry's.
        {"[Desktop Entry]\nIcon=main\n[Desktop Action New]\nIcon=other\nExec=x\n", DesktopEntry{.icon = "main"}},
        // The entry group must come first, once.
        {"[Desktop Action New]\nExec=x\n[Desktop Entry]\nIcon=late\n", std::nullopt},
        {"[Desktop Entry]\nIcon=a\n[Desktop Entry]\nIcon=b\n", std::nullopt},
        {"Icon=before-any-group\n[Desktop Entry]\n", std::nullopt},
        {"", std::nullopt},
        // A key twice, a line without "=", a bad key, a bad Boolean, a value
        // ending in a lone backslash.
        {"[Desktop Entry]\nIcon=a\nIcon=b\n", std::nullopt},
        {"[Desktop Entry]\nIcon\n", std::nullopt},
        {"[Desktop Entry]\nIc on=a\n", std::nullopt},
        {"[Desktop Entry]\nNoDisplay=yes\n", std::nullopt},
        {"[Desktop Entry]\nIcon=a\\\n", std::nullopt},
        {"[Desktop Entry\nIcon=a\n", std::nullopt},
    };
    for (const auto& [text, entry] : cases) EXPECT_EQ(parseDesktopEntry(text), entry) << text;
}

}  // namespace
}  // namespace brackenfold::platform::workspace
