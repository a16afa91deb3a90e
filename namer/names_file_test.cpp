/*
 * Checks the JSON encoder as a plain function, then the writer against a real temporary directory.
 * The fixture chains a temporary location, a SharedStore and a NamesFile, so each write makes real
 * file system calls and is judged by reading back content, mode and file type. The cases cover
 * replacement by rename, links and FIFOs placed at the names involved, and a directory path of the
 * wrong kind, owner or mode. The ownership test needs root, since it gives the directory to
 * another user.
 */
#include "namer/names_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::namer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Dereferences the parse result without checking it, so the text must be a valid address.
IpAddress ip(const char* text) { return *IpAddress::parse(text); }

// The second member of the entry stays at its default; the expected documents hold only the
// address and the name.
NameEntries oneEntry(const char* address, std::string name) { return {{ip(address), NameEntry{std::move(name), {}}}}; }

TEST(NamesDocument, CanonicalAddressTextAndEscapes) {
    struct Case {
        const char* why;
        NameEntries entries;
        std::string document;
    };
    const Case cases[] = {
        {"nothing learned", {}, "{}"},
        {"IPv4 dotted decimal", oneEntry("192.0.2.1", "a.example"), R"({"192.0.2.1":"a.example"})"},
        {"the zero run is compressed", oneEntry("2001:db8:0:0:0:0:0:1", "a"), R"({"2001:db8::1":"a"})"},
        {"the longer zero run is compressed", oneEntry("2001:0:0:1:0:0:0:1", "a"), R"({"2001:0:0:1::1":"a"})"},
        {"of two equal runs, the first", oneEntry("2001:0:0:1:0:0:1:1", "a"), R"({"2001::1:0:0:1:1":"a"})"},
        {"a single zero group stays", oneEntry("2001:DB8:0:1:1:1:1:1", "a"), R"({"2001:db8:0:1:1:1:1:1":"a"})"},
        {"loopback", oneEntry("0:0:0:0:0:0:0:1", "a"), R"({"::1":"a"})"},
        {"IPv4-mapped in mixed notation", oneEntry("::ffff:c000:201", "a"), R"({"::ffff:192.0.2.1":"a"})"},
        {"other embedded forms stay hexadecimal", oneEntry("64:ff9b::192.0.2.1", "a"), R"({"64:ff9b::c000:201":"a"})"},
        {"escapes", oneEntry("192.0.2.1", "q\"b\\ \b\f\n\r\t\x01\x1f/\x7f\xc3\xa9"),
         "{\"192.0.2.1\":\"q\\\"b\\\\ \\b\\f\\n\\r\\t\\u0001\\u001f/\x7f\xc3\xa9\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(encodeNamesDocument(c.entries), c.document) << c.why;

    // Every entry once, in some order.
    NameEntries two = oneEntry("192.0.2.1", "a");
    // The two keys differ, so merge moves the second entry over and drops neither.
    two.merge(oneEntry("::1", "b"));
    const std::string document = encodeNamesDocument(two);
    EXPECT_TRUE(document == R"({"192.0.2.1":"a","::1":"b"})" || document == R"({"::1":"b","192.0.2.1":"a"})")
        << document;
}

class NamesFileTest : public ::testing::Test {
protected:
    const fs::path& directory() const { return temporary_.location().directory; }
    fs::path file() const { return directory() / shared::SharedStore::sniNamesFileName; }

    // A file that cannot be opened reads as an empty string, so comparing with a non-empty
    // document also catches a missing file.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    // Uses lstat, so a link is reported as a link and not as its target. The result carries the
    // file type as well as the permissions: callers mask with 07777 for the mode or pass it whole
    // to S_ISREG.
    static mode_t modeOf(const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode;
    }
    // Names starting with a dot, which is how a temporary file left behind would show up. The
    // iterator itself skips "." and "..".
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory())) {
            if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename());
        }
        return names;
    }

    // The order of these members matters: store_ is built from temporary_ and center_, and names_
    // keeps a reference to store_, so each must be declared after what it uses.
    platform::paths::TemporaryLocation temporary_;
    platform::notify::SimulatedCenter center_;
    shared::SharedStore store_{temporary_.location(), center_};
    NamesFile names_{store_};
};

TEST_F(NamesFileTest, AMissingDirectoryIsCreatedAndTheFileWrittenWhole) {
    ASSERT_TRUE(names_.write(oneEntry("203.0.113.7", "learned.example")));
    EXPECT_EQ(read(file()), R"({"203.0.113.7":"learned.example"})");
    EXPECT_EQ(modeOf(file()) & 07777, 0640u);
    EXPECT_TRUE(S_ISREG(modeOf(file())));
    // Set explicitly, whatever the umask: group-writable, new files keep the group.
    EXPECT_EQ(modeOf(directory()) & 07777, shared::SharedStore::directoryMode);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(NamesFileTest, TheFileIsReplacedByRenameNeverRewrittenInPlace) {
    ASSERT_TRUE(names_.write(oneEntry("203.0.113.7", "old.example")));
    // A reader that opened the old file keeps reading the old document.
    const fs::path held = temporary_.root() / "held";
    // The hard link keeps the first file reachable under a second name. Rewriting in place would
    // change what it reads, while a rename only moves the directory entry to a new file.
    fs::create_hard_link(file(), held);
    ASSERT_TRUE(names_.write(oneEntry("203.0.113.7", "new.example")));
    EXPECT_EQ(read(held), R"({"203.0.113.7":"old.example"})");
    EXPECT_EQ(read(file()), R"({"203.0.113.7":"new.example"})");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(NamesFileTest, NothingPlantedUnderAnyNameItTouchesIsFollowed) {
    // Every name the writer touches: its file, the fixed temporary name it
    // once had, and the rules document whose mode the shared layer re-applies.
    const char* const names[] = {"sni-names.json", ".sni-names.json.tmp", "rules.json"};
    enum class Plant { link, fifo };
    for (const char* name : names) {
        for (const Plant plant : {Plant::link, Plant::fifo}) {
            const std::string what = std::string(name) + (plant == Plant::link ? " as a link" : " as a FIFO");
            // Each of the six combinations starts from an empty directory made by the store, so
            // the planted entry is there before the write and nothing remains from the previous
            // round.
            fs::remove_all(directory());
            store_.ensureSharedDirWritable();
            const fs::path outside = temporary_.root() / "outside";
            fs::remove(outside);
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before the write under test.
            std::ofstream(outside) << "not yours";
            // Sets 0600 explicitly, because the umask would otherwise decide the mode. A chmod
            // that followed the link would then show up as a different mode below.
            fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
            if (plant == Plant::link) {
                fs::create_symlink(outside, directory() / name);
            } else {
                // Opening a FIFO that has no peer normally blocks, so a writer that opened the
                // planted name would hang here instead of returning true.
                ASSERT_EQ(::mkfifo((directory() / name).c_str(), 0666), 0) << what;
            }

            EXPECT_TRUE(names_.write(oneEntry("192.0.2.1", "a.example"))) << what;
            EXPECT_EQ(read(outside), "not yours") << what;
            EXPECT_EQ(modeOf(outside) & 07777, 0600u) << what;
            EXPECT_EQ(read(file()), R"({"192.0.2.1":"a.example"})") << what;
            EXPECT_TRUE(S_ISREG(modeOf(file()))) << what;
        }
    }
}

TEST_F(NamesFileTest, ADirectoryThatIsARegularFileFailsTheWriteAndChangesNothing) {
    // An output stream does not create missing parents, so the parent directory has to exist
    // before a file can take the directory's place.
    fs::create_directories(directory().parent_path());
    std::ofstream(directory()) << "a file";
    EXPECT_FALSE(names_.write(oneEntry("192.0.2.1", "a.example")));
    EXPECT_EQ(read(directory()), "a file");
}

TEST_F(NamesFileTest, OnlyADirectoryOfItsOwnUserThatOthersCannotWriteIsWritten) {
    if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs root to give the directory to another user";
    struct Case {
        const char* why;
        mode_t mode;
        bool written;
    };
    // The first row shows that ownership alone is enough for a refusal, since 0755 lets nobody but
    // the owner write. The test runs as root, whom these modes do not stop, so the refusal has to
    // come from the writer's own check.
    const Case cases[] = {
        {"another user's directory", 0755, false},
        {"another user's directory that anyone may write", 0777, false},
        {"another user's directory, sticky and world-writable like /tmp", 01777, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(directory());
        fs::create_directories(directory());
        ASSERT_EQ(::chown(directory().c_str(), 65534, 65534), 0);
        // Set with chmod because the umask would strip bits from a mode given at creation.
        ASSERT_EQ(::chmod(directory().c_str(), c.mode), 0);
        EXPECT_EQ(names_.write(oneEntry("192.0.2.1", "a.example")), c.written) << c.why;
        EXPECT_FALSE(fs::exists(file())) << c.why;
    }

    // Its own directory made world-writable is set back and then written.
    fs::remove_all(directory());
    fs::create_directories(directory());
    ASSERT_EQ(::chmod(directory().c_str(), 0777), 0);
    EXPECT_TRUE(names_.write(oneEntry("192.0.2.1", "a.example")));
    EXPECT_EQ(modeOf(directory()) & 07777, shared::SharedStore::directoryMode);
}

}  // namespace
}  // namespace brackenfold::namer
