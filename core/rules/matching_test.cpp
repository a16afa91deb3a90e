#include "core/rules/matching.hpp"

#include <gtest/gtest.h>

namespace nerit::rules {
namespace {

struct DomainCase {
    const char* host;
    const char* suffix;
    bool matches;
};

TEST(MatchesDomain, Table) {
    const DomainCase cases[] = {
        {"example.com", "example.com", true},
        {"www.example.com", "example.com", true},
        {"a.b.example.com", "example.com", true},
        {"www.example.com", ".example.com", true},   // leading dots are dropped
        {"www.example.com", "...example.com", true},
        {"example.com", ".example.com", true},
        {"badexample.com", "example.com", false},    // no dot before the suffix
        {"example.com", "www.example.com", false},
        {"WWW.EXAMPLE.COM", "example.com", false},   // case-sensitive
        {"example.com.", "example.com", true},       // a fully qualified name is the same host
        {"www.example.com.", "example.com", true},
        {"example.com", "example.com.", true},       // so is a suffix written fully qualified
        {"example.com..", "example.com", false},     // only the root's one dot
        {"example.com", ".", false},                 // nothing left of the suffix
        {"example.com", "", false},                  // nothing left of the suffix
        {"example.com", "...", false},
        {"", "", false},
        {".com", "com", true},
        {" example.com", "example.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches_domain(c.host, c.suffix), c.matches) << "'" << c.host << "' ~ '" << c.suffix << "'";
    }
}

TEST(SameHost, Table) {
    const DomainCase cases[] = {
        {"example.com", "example.com", true},
        {"example.com.", "example.com", true},   // the root's dot on either side
        {"example.com", "example.com.", true},
        {"example.com.", "example.com.", true},
        {"www.example.com.", "example.com", false},  // one host, not a domain
        {"EXAMPLE.COM.", "example.com", false},      // case-sensitive
        {"example.com..", "example.com", false},
        {".", "", false},                            // the root is not the empty name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_host(c.host, c.suffix), c.matches) << "'" << c.host << "' = '" << c.suffix << "'";
    }
}

TEST(FamilyRoot, ValidityTable) {
    EXPECT_TRUE(is_valid_family_root("org.example.app"));
    EXPECT_TRUE(is_valid_family_root("a.b.c.d"));
    for (const char* root : {"", "org", "org.example", ".org.example.app", "org.example.app.", "org..example.app",
                             "org.example..", "..."}) {
        EXPECT_FALSE(is_valid_family_root(root)) << root;
    }
}

TEST(InFamily, Table) {
    struct Case {
        const char* root;
        const char* id;
        bool member;
    };
    const Case cases[] = {
        {"org.example.app", "org.example.app", true},
        {"org.example.app", "org.example.app.helper", true},
        {"org.example.app", "org.example.app.helper.gpu", true},
        {"org.example.app", "org.example.application", false},  // not at a component boundary
        {"org.example.app", "org.example", false},
        {"org.example.app", "ORG.example.app", false},
        {"org.example", "org.example", false},            // invalid root never matches, itself included
        {"org.example.app.", "org.example.app.x", false},
        {"org.example.app", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(in_family(c.root, c.id), c.member) << c.root << " / " << c.id;
}

}  // namespace
}  // namespace nerit::rules
