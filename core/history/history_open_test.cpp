/*
 * Runs History's open paths against real files in a temporary directory and checks both the
 * outcome and what is left on disk. A test typically puts something at the path first, such as a
 * link, garbage or another connection's lock, then opens a writer or reader and looks at the
 * result through a second connection or the file's bytes. Together they pin one rule: a damaged
 * file is moved aside and replaced, while a busy, linked or otherwise unusable one stays as it
 * was.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "core/history/history.hpp"
#include "core/history/schema.hpp"
#include "core/history/test_support.hpp"

namespace nerit::history {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

// Replaces the content of a file already there, since the stream truncates on opening. The stream
// is a temporary, so the bytes are written out and the file closed before the function returns.
void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so a comparison means something only when
// the expected content is not empty.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Long enough to hold a database header but without the text SQLite expects at its start, so
// SQLite reports that it is not a database once it reads the file.
std::string garbage() { return std::string(8192, 'x'); }

class HistoryOpen : public ::testing::Test {
protected:
    // Has to stay above path, whose initialiser asks it for a name: members are initialised in the
    // order they are declared.
    TempDir dir;
    std::string path = dir.file("history.db");
};

TEST_F(HistoryOpen, WriterCreatesTheSchemaWithIncrementalVacuumAndARollbackJournal) {
    auto writer = open_writer(path);
    EXPECT_TRUE(writer.writable());
    EXPECT_EQ(writer.record(std::vector{entry(now_ms)}), RecordOutcome::Written);
    // In DELETE mode the journal exists only during a write.
    EXPECT_FALSE(fs::exists(path + "-journal"));

    auto db = raw_connection(path);
    EXPECT_EQ(db.single_integer("PRAGMA auto_vacuum"), 2);  // incremental
    // File format bytes 18 and 19 are 1 for a rollback journal, 2 for WAL.
    const auto header = read_file(path);
    EXPECT_EQ(header[18], 1);
    EXPECT_EQ(header[19], 1);
    // The names are listed because AUTOINCREMENT makes SQLite add a table of its own,
    // sqlite_sequence, which would upset a plain count.
    EXPECT_EQ(db.single_integer("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                "('flows', 'idx_flows_last_seen', 'idx_flows_signing')"),
              3);
    // One column for each of the 14 fields of HistoryEntry.
    EXPECT_EQ(db.single_integer("SELECT COUNT(*) FROM pragma_table_info('flows')"), 14);
}

TEST_F(HistoryOpen, SchemaTextKeepsItsLayout) {
    // SQLite keeps the body of a CREATE statement in the database file with its spacing, so
    // reindenting the schema would make new files differ from existing ones.
    const std::string text = schema;
    EXPECT_EQ(text.substr(0, 35), "CREATE TABLE IF NOT EXISTS flows (\n");
    EXPECT_NE(text.find("\n" + std::string(17, ' ') + "seq           INTEGER PRIMARY KEY AUTOINCREMENT,\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n" + std::string(13, ' ') + ");\n"), std::string::npos);
    EXPECT_NE(text.find(std::string(13, ' ') + "CREATE INDEX IF NOT EXISTS idx_flows_signing   ON flows(signing_id);"),
              std::string::npos);
    // Turning auto_vacuum on in a database that already has tables takes a VACUUM, so
    // try_open_readwrite runs these settings before the schema.
    EXPECT_EQ(std::string(writer_settings[0]), "PRAGMA journal_mode=DELETE");
    EXPECT_EQ(std::string(writer_settings[1]), "PRAGMA auto_vacuum=INCREMENTAL");
    EXPECT_EQ(std::string(writer_settings[2]), "PRAGMA synchronous=NORMAL");
}

TEST_F(HistoryOpen, ReaderOnAMissingPathGetsNothingAndCreatesNoFile) {
    // The reader's flags leave out SQLITE_OPEN_CREATE, so a missing file makes the open itself
    // fail instead of leaving an empty database behind.
    const auto opened = History::open(path, HistoryOpenMode::ReadOnly);
    EXPECT_FALSE(opened.history);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + "-journal"));
}

TEST_F(HistoryOpen, ReaderNeverWrites) {
    // The writer is a temporary that is gone at the end of this statement, so the reader below
    // does not share the file with it.
    open_writer(path).record(std::vector{entry(now_ms)});
    auto opened = History::open(path, HistoryOpenMode::ReadOnly, options_at(now_ms));
    ASSERT_TRUE(opened.history);
    auto& reader = *opened.history;
    EXPECT_FALSE(reader.writable());
    EXPECT_EQ(reader.record(std::vector{entry(now_ms)}), RecordOutcome::Skipped);
    EXPECT_FALSE(reader.clear());
    EXPECT_EQ(row_count(path), 1);
    EXPECT_EQ(reader.query(HistoryFilter{.limit = 10}).size(), 1u);
}

TEST_F(HistoryOpen, ALinkPlantedAtThePathIsRefusedByWriterAndReader) {
    const auto target = dir.file("elsewhere.db");
    // The target is a good database with a row in it, so a refusal below can only come from the
    // link.
    open_writer(target).record(std::vector{entry(now_ms)});
    const auto before = read_file(target);
    fs::create_symlink(target, path);

    // The two modes refuse at different points: the writer in prepare_file, where O_NOFOLLOW makes
    // openat fail, and the reader when SQLite opens the name through the place's VFS.
    for (const auto mode : {HistoryOpenMode::ReadWrite, HistoryOpenMode::ReadOnly}) {
        const auto opened = History::open(path, mode, options_at(now_ms));
        EXPECT_FALSE(opened.history);
        EXPECT_EQ(opened.failure, OpenFailure::Unusable);
    }
    // Neither replaced nor moved aside: a link is not a damaged database.
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_FALSE(fs::exists(path + ".corrupt"));
    EXPECT_EQ(read_file(target), before);
}

TEST_F(HistoryOpen, ALinkPlantedAtTheJournalPathIsNotFollowed) {
    // The open comes before the link is planted, because SQLite opens the journal at the start of
    // a write and not together with the database. The link is therefore first met inside record.
    auto writer = open_writer(path);
    const auto victim = dir.file("victim");
    write_file(victim, "precious");
    fs::create_symlink(victim, path + "-journal");

    // Refused, and offered again later rather than lost.
    EXPECT_EQ(writer.record(std::vector{entry(now_ms)}), RecordOutcome::TryAgain);
    EXPECT_EQ(read_file(victim), "precious");
}

TEST_F(HistoryOpen, ADirectoryReachedThroughALinkIsUsable) {
    // Only the final names are refused as links: a shared directory that an
    // administrator moved and linked back is still the database's home.
    fs::create_directory(dir.file("real"));
    fs::create_directory_symlink(dir.file("real"), dir.file("linked"));
    const auto linked_path = dir.file("linked/history.db");

    // ReadWrite has to come first: it creates the file and the one row that the ReadOnly pass then
    // finds.
    for (const auto mode : {HistoryOpenMode::ReadWrite, HistoryOpenMode::ReadOnly}) {
        auto opened = History::open(linked_path, mode, options_at(now_ms));
        ASSERT_TRUE(opened.history) << "mode " << static_cast<int>(mode);
        if (mode == HistoryOpenMode::ReadWrite) {
            EXPECT_EQ(opened.history->record(std::vector{entry(now_ms)}), RecordOutcome::Written);
        }
        EXPECT_EQ(opened.history->query(HistoryFilter{.limit = 10}).size(), 1u);
    }
    EXPECT_TRUE(fs::is_regular_file(dir.file("real/history.db")));
}

TEST_F(HistoryOpen, ADirectoryRenamedAfterOpeningCannotRedirectTheJournal) {
    fs::create_directory(dir.file("history"));
    const auto inside = dir.file("history/history.db");
    // The writer holds a descriptor of this directory, and a descriptor stays with its directory
    // through a rename. That is why the row turns up under moved below, although the old path
    // leads elsewhere by then.
    auto writer = open_writer(inside);

    // Someone who may rename entries of the parent puts a directory of their
    // own, with a link at the journal's name, where the old one was.
    fs::rename(dir.file("history"), dir.file("moved"));
    fs::create_directory(dir.file("history"));
    const auto victim = dir.file("victim");
    write_file(victim, "precious");
    fs::create_symlink(victim, dir.file("history/history.db-journal"));

    // The journal is opened through the directory the writer opened.
    EXPECT_EQ(writer.record(std::vector{entry(now_ms)}), RecordOutcome::Written);
    EXPECT_EQ(row_count(dir.file("moved/history.db")), 1);
    EXPECT_EQ(read_file(victim), "precious");
}

TEST_F(HistoryOpen, TheFileAndItsJournalAreForTheWriterAndTheGroupOnly) {
    // Root may hand the file to any group; anyone else to their own.
    const gid_t group = ::geteuid() == 0 ? 4242 : ::getegid();
    auto options = options_at(now_ms);
    options.file_group = group;
    const auto mode_and_group = [](const std::string& file) {
        struct stat status {};
        // A missing file gives a pair of zeros, which cannot equal file_mode, so a journal that
        // was never created fails the comparison instead of slipping through.
        if (::lstat(file.c_str(), &status) != 0) return std::pair<mode_t, gid_t>(0, 0);
        return std::pair<mode_t, gid_t>(status.st_mode & 07777, status.st_gid);
    };

    struct Case {
        const char* what;
        // What is at the path before the writer opens it.
        mode_t existing_mode;
    };
    for (const Case& c : {Case{"a new file", 0}, Case{"a file of an older version, readable by all", 0644}}) {
        fs::remove(path);
        // Mode 0 means that nothing is at the path. For the other case a real database is written
        // first and loosened afterwards, because opening a writer sets the mode to file_mode
        // itself.
        if (c.existing_mode != 0) {
            open_writer(path).record(std::vector{entry(now_ms)});
            fs::permissions(path, static_cast<fs::perms>(c.existing_mode));
        }
        auto writer = open_writer(path, options);
        EXPECT_EQ(mode_and_group(path), std::pair(file_mode, group)) << c.what;

        // The journal exists while a write is under way.
        writer.record(std::vector{entry(now_ms)});
        auto other = raw_connection(path);
        // BEGIN IMMEDIATE alone only takes the lock; it is the first change that makes SQLite
        // create the journal. The row recorded above gives the DELETE something to change, and the
        // transaction stays open until the journal has been looked at.
        ASSERT_EQ(other.execute("BEGIN IMMEDIATE; DELETE FROM flows;"), SQLITE_OK);
        EXPECT_EQ(mode_and_group(path + "-journal"), std::pair(file_mode, group)) << c.what;
        other.execute("ROLLBACK");
    }
}

TEST_F(HistoryOpen, ACorruptFileIsMovedAsideAndAFreshDatabaseWorks) {
    write_file(path, garbage());
    // Only the older copy has a journal. Renaming the damaged file's own journal therefore fails
    // with ENOENT, which is the branch of move_aside that has to delete this one.
    write_file(dir.file("history.db.corrupt-journal"), "stale journal of an older copy");

    // The garbage is a regular file, so prepare_file accepts it and the first attempt fails as
    // Corrupt inside SQLite. The file is then renamed and a second attempt creates a new one under
    // the old name.
    auto writer = open_writer(path);
    EXPECT_EQ(read_file(path + ".corrupt"), garbage());
    EXPECT_FALSE(fs::exists(dir.file("history.db.corrupt-journal")));
    EXPECT_EQ(writer.record(std::vector{entry(now_ms)}), RecordOutcome::Written);
    EXPECT_EQ(writer.query(HistoryFilter{.limit = 10}).size(), 1u);
}

TEST_F(HistoryOpen, OnlyOneCorruptCopyIsKept) {
    // The prefixes tell the two damaged files apart, so the check below can see which of them was
    // kept.
    write_file(path, "first " + garbage());
    open_writer(path);
    // Overwrites the fresh database that the first replacement made, after its writer has gone.
    write_file(path, "second " + garbage());
    open_writer(path);
    EXPECT_EQ(read_file(path + ".corrupt"), "second " + garbage());
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(dir.file(""))) ++files;
    // These are the new database and the single kept copy; a leftover journal or a second copy
    // would raise the count.
    EXPECT_EQ(files, 2u);
}

TEST_F(HistoryOpen, ReaderOfADamagedDatabaseGetsEmptyAnswers) {
    {
        // The inner block ends the writer's life before the file's bytes are changed underneath
        // it.
        auto writer = open_writer(path);
        std::vector<HistoryEntry> rows(3000, entry(now_ms));
        writer.record(rows);
    }
    // Overwrite the interior of the file, past the header and schema page.
    auto bytes = read_file(path);
    ASSERT_GT(bytes.size(), 3 * 4096u);
    // The first 4096 bytes stay whole, so the schema can still be read and statements prepared;
    // the damage is met only when rows are fetched.
    std::fill(bytes.begin() + 4096, bytes.end(), '\xff');
    write_file(path, bytes);

    auto reader = History::open(path, HistoryOpenMode::ReadOnly, options_at(now_ms));
    ASSERT_TRUE(reader.history);
    EXPECT_TRUE(reader.history->query(HistoryFilter{.limit = 10}).empty());
    EXPECT_EQ(reader.history->stats({}), HistorySummary{});
    EXPECT_TRUE(reader.history->flows_since(0).empty());
}

TEST_F(HistoryOpen, ReaderOfAForeignFileNeverCrashes) {
    write_file(path, garbage());
    auto opened = History::open(path, HistoryOpenMode::ReadOnly, options_at(now_ms));
    // SQLite reads the header when a statement first needs it, not when the file is opened, and a
    // ReadOnly open runs no statement. The open thus succeeds even here, and the error appears in
    // the reads, which turn it into empty answers.
    ASSERT_TRUE(opened.history);
    EXPECT_TRUE(opened.history->query(HistoryFilter{.text = "x", .limit = 10}).empty());
    EXPECT_EQ(opened.history->stats({}), HistorySummary{});
    EXPECT_TRUE(opened.history->flows_since(0).empty());
    // A reader does not move a damaged file aside; only the ReadWrite path reaches
    // replace_damaged.
    EXPECT_EQ(read_file(path), garbage());
}

TEST_F(HistoryOpen, ABusyFileIsLeftAloneWithItsRows) {
    open_writer(path).record(std::vector{entry(now_ms), entry(now_ms)});
    auto other = raw_connection(path);
    // Takes the write lock without changing anything. Others could still read, but a writer that
    // is opening has settings and a schema to apply and cannot get past it.
    ASSERT_EQ(other.execute("BEGIN IMMEDIATE"), SQLITE_OK);

    const auto opened = History::open(path, HistoryOpenMode::ReadWrite, options_at(now_ms));
    EXPECT_FALSE(opened.history);
    EXPECT_EQ(opened.failure, OpenFailure::Busy);
    EXPECT_FALSE(fs::exists(path + ".corrupt"));
    // Counted through the connection that holds the lock, so the check itself does not have to
    // wait for it.
    EXPECT_EQ(other.single_integer("SELECT COUNT(*) FROM flows"), 2);
    other.execute("ROLLBACK");

    // The same call succeeds once the lock is gone, which is what sets Busy apart from the other
    // failures.
    EXPECT_TRUE(History::open(path, HistoryOpenMode::ReadWrite, options_at(now_ms)).history);
}

TEST_F(HistoryOpen, AReaderHoldingTheFileDoesNotCostTheRows) {
    open_writer(path).record(std::vector{entry(now_ms)});
    auto reader = raw_connection(path);
    // A plain BEGIN takes no lock yet; the SELECT takes the shared one, and the open transaction
    // keeps it until COMMIT.
    ASSERT_EQ(reader.execute("BEGIN; SELECT COUNT(*) FROM flows;"), SQLITE_OK);

    const auto opened = History::open(path, HistoryOpenMode::ReadWrite, options_at(now_ms));
    // Setting auto_vacuum on an existing file writes its header, which a
    // reader's shared lock holds up.
    EXPECT_FALSE(opened.history);
    EXPECT_EQ(opened.failure, OpenFailure::Busy);
    reader.execute("COMMIT");
    EXPECT_EQ(row_count(path), 1);
}

TEST_F(HistoryOpen, AnyOtherFailureLeavesThePathAlone) {
    // A directory cannot be opened for reading and writing, so prepare_file fails before SQLite is
    // involved. The result is Unusable, and open moves a file aside only on Corrupt.
    fs::create_directory(path);
    const auto opened = History::open(path, HistoryOpenMode::ReadWrite, options_at(now_ms));
    EXPECT_FALSE(opened.history);
    EXPECT_EQ(opened.failure, OpenFailure::Unusable);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_FALSE(fs::exists(path + ".corrupt"));
}

}  // namespace
}  // namespace nerit::history
