#pragma once

// A small RAII layer over SQLite's C interface: one connection, its
// prepared statements kept for reuse, and result codes as plain values.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace nerit::history::sqlite {

// Another connection holds a lock we need; trying again later may succeed.
bool is_busy(int code);
// The file is damaged or is not a database at all.
bool is_corrupt(int code);
// Nothing is wrong with what was asked, only with the moment: a lock, a full
// or failing disk, a file that could not be opened, memory. The same request
// may succeed later. Damage counts too: the file is the writer's to replace.
bool is_transient(int code);

// A prepared statement lent out of a connection's cache for one use. Giving
// it back resets it and clears its bindings, so the next borrower starts clean.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    explicit operator bool() const { return statement_ != nullptr; }

    // Parameters are numbered from 1. Text is copied by SQLite.
    bool bind(int index, std::int64_t value);
    bool bind(int index, std::string_view text);
    bool bind(int index, const std::optional<std::string>& text);

    // SQLITE_ROW, SQLITE_DONE or the error code.
    int step();
    // Ready to run again; the bindings stay.
    void reset();

    int column_type(int column) const;
    std::int64_t column_int64(int column) const;
    // The column's text as stored, embedded NULs included; valid until the
    // next step or reset.
    std::string_view column_text(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
};

class Connection {
public:
    struct Opened;

    // Opens with exactly these SQLite flags, through the VFS called `vfs`
    // (the default one when null). Without a connection, `code` says why.
    static Opened open(const std::string& path, int flags, const char* vfs = nullptr);

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    ~Connection() = default;

    int set_busy_timeout(int milliseconds);
    // Runs every statement of `sql` in turn; SQLITE_OK or the first error.
    int execute(const char* sql);
    // Prepared on first use and kept for the life of the connection. An
    // empty statement on failure; `last_code` then says why.
    Statement cached(const std::string& sql);
    // The first column of the first row of a cached statement.
    std::optional<std::int64_t> single_integer(const std::string& sql);

    int last_code() const;
    std::int64_t changes() const;

private:
    struct CloseConnection {
        void operator()(sqlite3* db) const;
    };
    struct FinalizeStatement {
        void operator()(sqlite3_stmt* statement) const;
    };

    explicit Connection(sqlite3* db) : db_(db) {}

    // Declared first so it is destroyed last, after every statement.
    std::unique_ptr<sqlite3, CloseConnection> db_;
    std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, FinalizeStatement>> statements_;
};

struct Connection::Opened {
    std::optional<Connection> connection;
    int code = 0;
};

}  // namespace nerit::history::sqlite
