#include "platform/linux_code_identity/local_identifier.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rules/family_root.hpp"
#include "core/rules/rule_engine.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

// The pieces the filter makes of an identifier: split at "." dropping
// empty pieces; the last one names the process.
std::vector<std::string> piecesOf(const std::string& identifier) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : identifier + ".") {
        if (c != '.') {
            piece.push_back(c);
        } else if (!piece.empty()) {
            pieces.push_back(std::move(piece));
            piece.clear();
        }
    }
    return pieces;
}

TEST(LocalIdentifier, IsDirectoryAndFileWithEveryAmbiguousByteEscaped) {
    const struct {
        const char* path;
        const char* identifier;
    } cases[] = {
        {"/usr/local/bin/tool", "local./usr/local/bin.tool"},
        // Dots would add components and move the process name.
        {"/home/ann/Games/Game-1.2.AppImage", "local./home/ann/Games.Game-1%2E2%2EAppImage"},
        {"/home/ann/.local/bin/x", "local./home/ann/%2Elocal/bin.x"},
        // The escape character itself, so an escaped name never meets a real one.
        {"/opt/100%2E/run", "local./opt/100%252E.run"},
        // White space would be trimmed from the ends before a family root is taken.
        {"/srv/a b/run ", "local./srv/a%20b.run%20"},
        {"/srv/tab\there", "local./srv.tab%09here"},
        {"/tool", "local./.tool"},
        // Letters of any script stay readable ...
        {"/opt/caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac", "local./opt/caf\xc3\xa9.\xe6\x97\xa5\xe6\x9c\xac"},
        // ... but not bytes that are no UTF-8, the no-break space, nor marks
        // that turn text around or show nothing.
        {"/opt/bad\xff", "local./opt.bad%FF"},
        {"/opt/nb\xc2\xa0", "local./opt.nb%C2%A0"},
        {"/opt/evil\xe2\x80\xaegpj.sh", "local./opt.evil%E2%80%AEgpj%2Esh"},
        {"/opt/zero\xe2\x80\x8bwidth", "local./opt.zero%E2%80%8Bwidth"},
    };
    for (const auto& [path, identifier] : cases) {
        EXPECT_EQ(localIdentifier(path), identifier) << path;
        // Three pieces, none empty: the last one names the process.
        EXPECT_EQ(piecesOf(identifier).size(), 3u) << identifier;
    }
}

// Pairs of programs that a careless escape would let share an identifier or
// put in one family: a rule for either never covers the other.
TEST(LocalIdentifier, ARuleForOneProgramNeverCoversAnother) {
    const std::pair<const char*, const char*> pairs[] = {
        {"/opt/a.b/c", "/opt/a/b.c"},
        {"/opt/a/b.c", "/opt/a/b_c"},
        {"/opt/a/b.c", "/opt/a/b%2Ec"},
        {"/opt/tool", "/opt/tool/tool"},
        {"/opt/x/run", "/opt/x/run.sh"},
        {"/opt/tool", "/opt/tool "},
        {"/opt/T\xc3\xa9", "/opt/T\xe9"},
    };
    using namespace nerit;
    for (const auto& [first, second] : pairs) {
        const std::string one = localIdentifier(first);
        const std::string other = localIdentifier(second);
        ASSERT_NE(one, other) << first << " and " << second;
        const auto root = rules::family_root(one);
        ASSERT_TRUE(root) << one;

        rules::RuleEngine engine(rules::DefaultPolicy::SilentAllow);
        engine.add_rule({rules::process_match::Signature{one}, rules::scope::AnyEndpoint{}, rules::Action::Deny});
        engine.add_rule({rules::process_match::SignatureFamily{*root}, rules::scope::AnyEndpoint{}, rules::Action::Deny});
        const auto flowOf = [](const std::string& identifier) {
            flow::ProcessInfo process{.pid = 7, .name = piecesOf(identifier).back(), .signing_id = identifier};
            flow::Endpoint endpoint{.host = "example.com", .ip = *flow::IpAddress::parse("192.0.2.1"), .port = 443};
            return flow::Flow::create(flow::FlowId{1}, std::move(process), std::move(endpoint), flow::Proto::Tcp,
                                      flow::Direction::Outbound, flow::from_unix_ms(0));
        };
        EXPECT_EQ(engine.evaluate(flowOf(one)), rules::Verdict::Deny) << one;
        EXPECT_EQ(engine.evaluate(flowOf(other)), rules::Verdict::Allow) << first << " covers " << second;
    }
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
