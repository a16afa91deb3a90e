/*
 * Checks path spellings and program identifiers as pure functions, then the database, the index
 * and the keeper against a fake database directory. Tests write or remove lists there and ask
 * again, so what they establish is how each layer follows the disk: the database reads it at every
 * call, the index takes in changes at a refresh, and the keeper has to be up to date whenever it
 * is asked.
 */
#include "platform/linux_code_identity/package_database.hpp"

#include <gtest/gtest.h>

#include "platform/linux_code_identity/package_index.hpp"
#include "platform/linux_code_identity/package_index_keeper.hpp"
#include "platform/linux_code_identity/test_support.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

using testing::FakePackageDatabase;

// Fixed aliases in place of the default ones, so that results do not depend on the links of the
// machine running the tests. Spellings come out in this order.
const std::vector<PathAlias> mergedUsr{{"/bin", "/usr/bin"}, {"/sbin", "/usr/sbin"}, {"/lib", "/usr/lib"}};

TEST(Spellings, AddEachAliasWhoseTargetHoldsThePath) {
    EXPECT_EQ(spellingsOf("/usr/bin/bash", mergedUsr), (std::vector<std::string>{"/usr/bin/bash", "/bin/bash"}));
    EXPECT_EQ(spellingsOf("/usr/lib/apt/methods/http", mergedUsr),
              (std::vector<std::string>{"/usr/lib/apt/methods/http", "/lib/apt/methods/http"}));
    // A target only counts up to a directory boundary.
    EXPECT_EQ(spellingsOf("/usr/bin2/tool", mergedUsr), (std::vector<std::string>{"/usr/bin2/tool"}));
    // The target itself is no longer than the target, so there is nothing below it to carry over
    // to the alias.
    EXPECT_EQ(spellingsOf("/usr/bin", mergedUsr), (std::vector<std::string>{"/usr/bin"}));
    EXPECT_EQ(spellingsOf("/opt/app/run", mergedUsr), (std::vector<std::string>{"/opt/app/run"}));
}

// Dots are the case that matters: kept as they are, "python3.11-minimal" and "python3.11" would
// make six components and leave "11" as the last. In the "odd" case the blank gives one underscore
// and the two bytes of the last letter give two.
TEST(PackageIdentifier, IsFourComponentsEndingInTheProgram) {
    const struct {
        std::string package;
        std::string path;
        std::string identifier;
    } cases[] = {
        {"curl", "/usr/bin/curl", "org.debian.curl.curl"},
        {"openssh-client", "/usr/bin/ssh", "org.debian.openssh-client.ssh"},
        {"python3.11-minimal", "/usr/bin/python3.11", "org.debian.python3_11-minimal.python3_11"},
        {"libc-bin:amd64", "/usr/sbin/ldconfig", "org.debian.libc-bin.ldconfig"},
        {"g++-12", "/usr/bin/x86_64-linux-gnu-g++-12", "org.debian.g++-12.x86_64-linux-gnu-g++-12"},
        {"odd", "/usr/lib/odd/ru n\xc3\xa9", "org.debian.odd.ru_n__"},
    };
    for (const auto& [package, path, identifier] : cases) EXPECT_EQ(packageIdentifier(package, path), identifier);
}

class PackageDatabaseTest : public ::testing::Test {
protected:
    // Must stay declared before `database`, whose initialiser asks it for the root directory.
    FakePackageDatabase fake;
    PackageDatabase database{fake.root(), mergedUsr};
};

TEST_F(PackageDatabaseTest, FindsTheOwnerUnderEitherSpellingOfAPath) {
    fake.write("bash.list", "/.\n/bin\n/bin/bash\n/usr/share/doc/bash\n");
    fake.write("curl.list", "/usr/bin/curl\n");
    fake.write("libc-bin:amd64.list", "/sbin/ldconfig");
    // Mixed case on purpose: the checksum has to come back in lower case.
    fake.write("bash.md5sums", "0123456789abcdef0123456789ABCDEF  bin/bash\n");

    PackageIndex index(database);
    index.refresh();
    // The question uses the resolved spelling, while the answer keeps the one in the list, which
    // is what the checksum lookup below needs.
    EXPECT_EQ(index.ownerOf("/usr/bin/bash"), (PackageDatabase::Ownership{"bash", "/bin/bash"}));
    EXPECT_EQ(index.ownerOf("/usr/bin/curl"), (PackageDatabase::Ownership{"curl", "/usr/bin/curl"}));
    // The last line of a list may have no line end.
    EXPECT_EQ(index.ownerOf("/usr/sbin/ldconfig"), (PackageDatabase::Ownership{"libc-bin:amd64", "/sbin/ldconfig"}));
    // Whole lines only.
    EXPECT_FALSE(index.ownerOf("/usr/bin/bas"));
    EXPECT_FALSE(index.ownerOf("/usr/bin/curl2"));
    EXPECT_FALSE(index.ownerOf("/home/user/bash"));

    EXPECT_EQ(database.recordedMd5({"bash", "/bin/bash"}), "0123456789abcdef0123456789abcdef");
    // No checksum file was written for curl, so the answer is absent although the package owns the
    // file.
    EXPECT_FALSE(database.recordedMd5({"curl", "/usr/bin/curl"}));
}

// The first line is too short to hold a digest, the second has one blank where two are needed, and
// the third names a longer path. Each must be passed over without ending the search, so the digest
// comes from the fourth.
TEST_F(PackageDatabaseTest, ReadsChecksumsOnlyFromWellFormedLines) {
    fake.write("tool.md5sums",
               "short  usr/bin/tool\n"
               "0123456789abcdef0123456789abcdef usr/bin/tool\n"
               "0123456789abcdef0123456789abcdef  usr/bin/tool-extra\n"
               "fedcba9876543210fedcba9876543210  usr/bin/tool\n");
    EXPECT_EQ(database.recordedMd5({"tool", "/usr/bin/tool"}), "fedcba9876543210fedcba9876543210");
}

TEST_F(PackageDatabaseTest, TellsWhenItChangesAndWhenItIsMissing) {
    const auto before = database.generation();
    ASSERT_TRUE(before);
    EXPECT_TRUE(database.present());
    fake.write("new.list", "/usr/bin/new\n");
    EXPECT_NE(database.generation(), before);

    const PackageDatabase missing(fake.root() / "nowhere", mergedUsr);
    EXPECT_FALSE(missing.present());
    // An index over a missing database has to work as an empty one: it reads no list and finds no
    // owner.
    PackageIndex empty(missing);
    EXPECT_EQ(empty.refresh(), 0u);
    EXPECT_FALSE(empty.ownerOf("/usr/bin/new"));
}

// A refresh after an install reads only the lists that changed, and answers
// for what was installed, upgraded and removed.
TEST_F(PackageDatabaseTest, ARefreshReadsOnlyChangedListsAndFollowsEveryChange) {
    fake.write("bash.list", "/bin/bash\n");
    fake.write("curl.list", "/usr/bin/curl\n");
    fake.write("wget.list", "/usr/bin/wget\n");
    PackageIndex index(database);
    EXPECT_EQ(index.refresh(), 3u);
    const auto before = index.generation();
    EXPECT_EQ(index.ownerOf("/usr/bin/wget"), (PackageDatabase::Ownership{"wget", "/usr/bin/wget"}));

    // The new text is one byte longer, so the list's size differs even if both writes fall within
    // one tick of the file clock.
    fake.write("curl.list", "/usr/bin/curl2\n");
    fake.write("ssh.list", "/usr/bin/ssh\n");
    std::filesystem::remove(fake.root() / "info" / "wget.list");
    // Not refreshed yet: an answer is never taken from a list that changed since.
    EXPECT_FALSE(index.ownerOf("/usr/bin/curl"));

    // Two reads: curl's list changed and ssh's is new. The unchanged bash list is not read again,
    // and the removed wget list leaves nothing to read.
    EXPECT_EQ(index.refresh(), 2u);
    EXPECT_NE(index.generation(), before);
    EXPECT_EQ(index.ownerOf("/usr/bin/bash"), (PackageDatabase::Ownership{"bash", "/bin/bash"}));
    EXPECT_EQ(index.ownerOf("/usr/bin/ssh"), (PackageDatabase::Ownership{"ssh", "/usr/bin/ssh"}));
    EXPECT_EQ(index.ownerOf("/usr/bin/curl2"), (PackageDatabase::Ownership{"curl", "/usr/bin/curl2"}));
    EXPECT_FALSE(index.ownerOf("/usr/bin/curl"));
    EXPECT_FALSE(index.ownerOf("/usr/bin/wget"));
    // Nothing was written since the last refresh, so no list is read.
    EXPECT_EQ(index.refresh(), 0u);
}

// Installs, upgrades and removals one after another, each asked about at
// once: the keeper looks at the database only when asked here, and every
// answer already knows the change.
TEST_F(PackageDatabaseTest, TheKeeperNeverAnswersFromAnIndexOlderThanTheDatabase) {
    fake.write("bash.list", "/bin/bash\n");
    PackageIndexKeeper keeper(database, std::chrono::hours(1));
    EXPECT_EQ(keeper.current().ownerOf("/usr/bin/bash"), (PackageDatabase::Ownership{"bash", "/bin/bash"}));
    for (int round = 0; round < 20; ++round) {
        // Rounds 0 to 9 give paths of equal length, so the size alone cannot tell one round's list
        // from that of the round before.
        const std::string path = "/usr/bin/tool-" + std::to_string(round);
        fake.write("tool.list", path + "\n");
        EXPECT_EQ(keeper.current().ownerOf(path), (PackageDatabase::Ownership{"tool", path})) << round;
        // These lists pile up, one more each round, and all record the same path.
        fake.write("other-" + std::to_string(round) + ".list", "/usr/bin/other\n");
        std::filesystem::remove(fake.root() / "info" / "tool.list");
        // The same text written anew: the file is touched while its content stays, amid changes
        // that do matter.
        fake.write("bash.list", "/bin/bash\n");
        EXPECT_FALSE(keeper.current().ownerOf(path)) << round;
        // From the second round on several packages record this path; the answer must stay with
        // "other-0" and not move as more are added.
        EXPECT_EQ(keeper.current().ownerOf("/usr/bin/other")->package, "other-0") << round;
    }
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
