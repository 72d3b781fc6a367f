// "sqlite-3": the database field is the database file's path. The file is
// opened read-only and never through a link: the passes' MySQL statements
// cannot run on it, and a run as root must not write, nor roll a planted
// journal into, a file a link leads to.

#include <stdexcept>

#include "db/foreign_session.h"
#include "db/shared_library.h"

namespace zrk::db {
namespace {

// SQLite's C interface as documented at sqlite.org/c3ref, only what we call.
struct sqlite3;
struct sqlite3_stmt;
constexpr int SQLITE_OK = 0;
constexpr int SQLITE_ROW = 100;
constexpr int SQLITE_DONE = 101;
constexpr int SQLITE_NULL = 5;
constexpr int SQLITE_READONLY_ROLLBACK = 8 | (3 << 8);
constexpr int SQLITE_CANTOPEN_SYMLINK = 14 | (6 << 8);
constexpr int SQLITE_OPEN_READONLY = 0x00000001;
constexpr int SQLITE_OPEN_NOFOLLOW = 0x01000000;
constexpr int kMaxBusyMilliseconds = 1 << 30;

struct SqliteApi {
    int (*open_v2)(const char*, sqlite3**, int, const char*);
    int (*close_v2)(sqlite3*);
    const char* (*errmsg)(sqlite3*);
    int (*extended_errcode)(sqlite3*);
    int (*extended_result_codes)(sqlite3*, int);
    const char* (*errstr)(int);
    int (*busy_timeout)(sqlite3*, int);
    int (*prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
    int (*step)(sqlite3_stmt*);
    int (*finalize)(sqlite3_stmt*);
    int (*column_count)(sqlite3_stmt*);
    const char* (*column_name)(sqlite3_stmt*, int);
    int (*column_type)(sqlite3_stmt*, int);
    const unsigned char* (*column_text)(sqlite3_stmt*, int);
    int (*column_bytes)(sqlite3_stmt*, int);

    explicit SqliteApi(const SharedLibrary& lib)
        : open_v2(lib.function<decltype(open_v2)>("sqlite3_open_v2")),
          close_v2(lib.function<decltype(close_v2)>("sqlite3_close_v2")),
          errmsg(lib.function<decltype(errmsg)>("sqlite3_errmsg")),
          extended_errcode(lib.function<decltype(extended_errcode)>("sqlite3_extended_errcode")),
          extended_result_codes(lib.function<decltype(extended_result_codes)>("sqlite3_extended_result_codes")),
          errstr(lib.function<decltype(errstr)>("sqlite3_errstr")),
          busy_timeout(lib.function<decltype(busy_timeout)>("sqlite3_busy_timeout")),
          prepare_v2(lib.function<decltype(prepare_v2)>("sqlite3_prepare_v2")),
          step(lib.function<decltype(step)>("sqlite3_step")),
          finalize(lib.function<decltype(finalize)>("sqlite3_finalize")),
          column_count(lib.function<decltype(column_count)>("sqlite3_column_count")),
          column_name(lib.function<decltype(column_name)>("sqlite3_column_name")),
          column_type(lib.function<decltype(column_type)>("sqlite3_column_type")),
          column_text(lib.function<decltype(column_text)>("sqlite3_column_text")),
          column_bytes(lib.function<decltype(column_bytes)>("sqlite3_column_bytes")) {}
};

class SqliteSession final : public ForeignSession {
public:
    SqliteSession(const SqliteApi& api, const ConnectionSettings& settings) : api_(api) {
        // SQLite would open a new, empty database in memory or in a temporary file.
        if (settings.database.empty()) throw std::runtime_error("SQL Error: veritabanı dosyası belirtilmedi");
        if (settings.database == ":memory:")
            throw std::runtime_error("SQL Error: \":memory:\" bir dosya değil, her açılışta boş bir veritabanıdır");
        // Without SQLITE_OPEN_CREATE: a mistyped path is an error, never a new empty database.
        const int rc = api_.open_v2(settings.database.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = db_ != nullptr ? api_.errmsg(db_) : api_.errstr(rc);
            if (db_ != nullptr && api_.extended_errcode(db_) == SQLITE_CANTOPEN_SYMLINK)
                message = "yol sembolik bağ içeriyor, bağlar izlenmez: " + message;
            api_.close_v2(db_);
            throw std::runtime_error("SQL Error: " + message);
        }
        // The file is read only at the first statement: a file that is not a
        // database, or is locked, shows here, not at the first pass.
        try {
            api_.extended_result_codes(db_, 1);
            const unsigned bound = connectBoundSeconds(settings);
            api_.busy_timeout(db_, bound < kMaxBusyMilliseconds / 1000 ? static_cast<int>(bound * 1000) : kMaxBusyMilliseconds);
            const std::optional<ResultTable> pages = run("pragma page_count");
            // An empty file opens as an empty database: there is nothing to test.
            if (pages && !pages->rows.empty() && pages->rows.front().front() == "0")
                throw std::runtime_error("SQL Error: dosya boş, bir SQLite veritabanı değil");
            run("select count(*) from sqlite_master");
        } catch (...) {
            api_.close_v2(db_);
            throw;
        }
    }
    ~SqliteSession() override { api_.close_v2(db_); }

    std::string note() const override { return "Dosya salt okunur açıldı: bu protokolde yalnız bağlantı testi yapılabilir."; }

    std::optional<ResultTable> run(const std::string& sql) override {
        std::optional<ResultTable> first;
        const char* rest = sql.c_str();
        // Every statement of the text runs; the first result set is kept.
        while (rest != nullptr && *rest != '\0') {
            sqlite3_stmt* stmt = nullptr;
            const char* tail = nullptr;
            if (api_.prepare_v2(db_, rest, -1, &stmt, &tail) != SQLITE_OK) throw error();
            if (stmt == nullptr) break;  // only blanks or a comment left
            std::optional<ResultTable> table = stepThrough(stmt);
            if (!first) first = std::move(table);
            rest = tail;
        }
        return first;
    }

private:
    std::runtime_error error() const {
        // Read-only, SQLite leaves a journal that a crashed writer left beside the file as it is.
        if (api_.extended_errcode(db_) == SQLITE_READONLY_ROLLBACK)
            return std::runtime_error(
                "SQL Error: dosyanın yanında yarım kalmış bir yazmanın günlüğü (-journal) var; dosya salt okunur "
                "açıldığı için geri alınmadı: " + std::string(api_.errmsg(db_)));
        return std::runtime_error(std::string("SQL Error: ") + api_.errmsg(db_));
    }

    std::optional<ResultTable> stepThrough(sqlite3_stmt* stmt) {
        const int columns = api_.column_count(stmt);
        std::optional<ResultTable> table;
        if (columns > 0) {
            table.emplace();
            for (int i = 0; i < columns; ++i) table->columns.emplace_back(api_.column_name(stmt, i));
        }
        int rc;
        while ((rc = api_.step(stmt)) == SQLITE_ROW) {
            if (!table) continue;
            auto& row = table->rows.emplace_back(columns);
            for (int i = 0; i < columns; ++i) {
                if (api_.column_type(stmt, i) == SQLITE_NULL) continue;
                const auto* text = reinterpret_cast<const char*>(api_.column_text(stmt, i));
                row[i].emplace(text != nullptr ? text : "", static_cast<std::size_t>(api_.column_bytes(stmt, i)));
            }
        }
        if (rc != SQLITE_DONE) {
            std::runtime_error failed = error();
            api_.finalize(stmt);
            throw failed;
        }
        api_.finalize(stmt);
        return table;
    }

    const SqliteApi& api_;
    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<ForeignSession> openSqliteSession(const ConnectionSettings& settings,
                                                  const std::vector<std::string>& libraries) {
    return std::make_unique<SqliteSession>(clientApi<SqliteApi>(libraries), settings);
}

}  // namespace zrk::db
