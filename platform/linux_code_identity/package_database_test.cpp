#include "platform/linux_code_identity/package_database.hpp"

#include <gtest/gtest.h>

#include "platform/linux_code_identity/test_support.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

using testing::FakePackageDatabase;

const std::vector<PathAlias> mergedUsr{{"/bin", "/usr/bin"}, {"/sbin", "/usr/sbin"}, {"/lib", "/usr/lib"}};

TEST(Spellings, AddEachAliasWhoseTargetHoldsThePath) {
    EXPECT_EQ(spellingsOf("/usr/bin/bash", mergedUsr), (std::vector<std::string>{"/usr/bin/bash", "/bin/bash"}));
    EXPECT_EQ(spellingsOf("/usr/lib/apt/methods/http", mergedUsr),
              (std::vector<std::string>{"/usr/lib/apt/methods/http", "/lib/apt/methods/http"}));
    // A target only counts up to a directory boundary.
    EXPECT_EQ(spellingsOf("/usr/bin2/tool", mergedUsr), (std::vector<std::string>{"/usr/bin2/tool"}));
    EXPECT_EQ(spellingsOf("/usr/bin", mergedUsr), (std::vector<std::string>{"/usr/bin"}));
    EXPECT_EQ(spellingsOf("/opt/app/run", mergedUsr), (std::vector<std::string>{"/opt/app/run"}));
}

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
    FakePackageDatabase fake;
    PackageDatabase database{fake.root(), mergedUsr};
};

TEST_F(PackageDatabaseTest, FindsTheOwnerUnderEitherSpellingOfAPath) {
    fake.write("bash.list", "/.\n/bin\n/bin/bash\n/usr/share/doc/bash\n");
    fake.write("curl.list", "/usr/bin/curl\n");
    fake.write("libc-bin:amd64.list", "/sbin/ldconfig");
    fake.write("bash.md5sums", "0123456789abcdef0123456789ABCDEF  bin/bash\n");

    EXPECT_EQ(database.ownerOf("/usr/bin/bash"), (PackageDatabase::Ownership{"bash", "/bin/bash"}));
    EXPECT_EQ(database.ownerOf("/usr/bin/curl"), (PackageDatabase::Ownership{"curl", "/usr/bin/curl"}));
    // The last line of a list may have no line end.
    EXPECT_EQ(database.ownerOf("/usr/sbin/ldconfig"), (PackageDatabase::Ownership{"libc-bin:amd64", "/sbin/ldconfig"}));
    // Whole lines only.
    EXPECT_FALSE(database.ownerOf("/usr/bin/bas"));
    EXPECT_FALSE(database.ownerOf("/usr/bin/curl2"));
    EXPECT_FALSE(database.ownerOf("/home/user/bash"));

    EXPECT_EQ(database.recordedMd5({"bash", "/bin/bash"}), "0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(database.recordedMd5({"curl", "/usr/bin/curl"}));
}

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
    EXPECT_FALSE(missing.ownerOf("/usr/bin/new"));
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
