/*
 * Carries out SQLite calls for a connection and the statements it lends. The connection prepares
 * an SQL text once, keeps the handle in a map keyed by that text, and hands out the raw pointer;
 * the borrower binds, steps and reads columns. Destroying the loan resets the handle but does not
 * finalize it, since the map owns it, so a loan must not outlive its connection. SQLite failures
 * come back as codes, false or empty values.
 */
#include "core/history/sqlite.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <limits>

namespace nerit::history::sqlite {
namespace {

// SQLITE_TRANSIENT without its C-style cast: SQLite takes its own copy.
const sqlite3_destructor_type copy_the_bytes =
    reinterpret_cast<sqlite3_destructor_type>(static_cast<std::intptr_t>(-1));

// Extended codes keep the primary code in the low byte: SQLITE_IOERR_READ is 266, or 10 + 256, and
// comes out as 10, SQLITE_IOERR.
int primary(int code) { return code & 0xff; }

}  // namespace

bool is_busy(int code) { return primary(code) == SQLITE_BUSY || primary(code) == SQLITE_LOCKED; }

bool is_corrupt(int code) { return primary(code) == SQLITE_CORRUPT || primary(code) == SQLITE_NOTADB; }

bool is_transient(int code) {
    switch (primary(code)) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_INTERRUPT:
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_NOTADB:
        case SQLITE_PERM:
            return true;
        default:
            return false;
    }
}

Statement::~Statement() {
    if (statement_ == nullptr) return;
    // Without the reset, a statement left on a row would hold its read transaction open, and the
    // next borrower's bind would fail with SQLITE_MISUSE.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool Statement::bind(int index, std::int64_t value) {
    return sqlite3_bind_int64(statement_, index, value) == SQLITE_OK;
}

bool Statement::bind(int index, std::string_view text) {
    // The length is passed as an int. A larger size could turn negative in the cast, which SQLite
    // takes to mean "up to the first NUL".
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    return sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), copy_the_bytes) ==
           SQLITE_OK;
}

bool Statement::bind(int index, const std::optional<std::string>& text) {
    if (text) return bind(index, std::string_view(*text));
    return sqlite3_bind_null(statement_, index) == SQLITE_OK;
}

int Statement::step() { return sqlite3_step(statement_); }

void Statement::reset() { sqlite3_reset(statement_); }

int Statement::column_type(int column) const { return sqlite3_column_type(statement_, column); }

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(statement_, column); }

std::string_view Statement::column_text(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    // Asked after the text, because sqlite3_column_text may convert the value first and the size
    // must be that of the converted text.
    const int size = sqlite3_column_bytes(statement_, column);
    if (text == nullptr || size <= 0) return {};
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

void Connection::CloseConnection::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

void Connection::FinalizeStatement::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

Connection::Opened Connection::open(const std::string& path, int flags, const char* vfs) {
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
    if (code != SQLITE_OK) {
        // SQLite hands out a handle even when opening fails; it still must be closed.
        sqlite3_close_v2(db);
        return {.connection = std::nullopt, .code = code};
    }
    return {.connection = Connection(db), .code = SQLITE_OK};
}

int Connection::set_busy_timeout(int milliseconds) { return sqlite3_busy_timeout(db_.get(), milliseconds); }

int Connection::execute(const char* sql) { return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr); }

Statement Connection::cached(const std::string& sql) {
    if (const auto found = statements_.find(sql); found != statements_.end()) {
        return Statement(found->second.get());
    }
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v3(db_.get(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> prepared(raw);
    // SQL holding only blanks or a comment prepares with SQLITE_OK and a null handle, hence both
    // tests. A failure is not cached, so a later call prepares again.
    if (code != SQLITE_OK || prepared == nullptr) return Statement();
    return Statement(statements_.emplace(sql, std::move(prepared)).first->second.get());
}

std::optional<std::int64_t> Connection::single_integer(const std::string& sql) {
    auto statement = cached(sql);
    // A NULL column still reads as 0; nullopt means no row, a failed prepare or a failed step.
    if (!statement || statement.step() != SQLITE_ROW) return std::nullopt;
    return statement.column_int64(0);
}

int Connection::last_code() const { return sqlite3_errcode(db_.get()); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_.get()); }

}  // namespace nerit::history::sqlite
