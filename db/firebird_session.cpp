// "firebird-1.5" and "interbase-6": the host (empty: a local file through the
// client's embedded engine; "host:port" allowed), the database's path or
// alias, the user and the password, through the InterBase/Firebird C API.


#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "db/engine_lock_folder.h"
#include "db/foreign_session.h"
#include "db/host_port.h"
#include "db/shared_library.h"
#include "platform/signal_handling.h"

namespace zrk::db {
namespace {

// The C API as documented in the InterBase 6 API Guide and Firebird's
// reference; only what we call. Handles are 32-bit numbers on 64-bit systems.
using ISC_STATUS = std::intptr_t;
#if defined(__LP64__)
using isc_handle = unsigned int;
#else
using isc_handle = void*;
#endif
constexpr int kStatusLength = 20;
using StatusVector = ISC_STATUS[kStatusLength];

struct XSQLVAR {
    short sqltype;
    short sqlscale;
    short sqlsubtype;
    short sqllen;
    char* sqldata;
    short* sqlind;
    short sqlname_length;
    char sqlname[32];
    short relname_length;
    char relname[32];
    short ownname_length;
    char ownname[32];
    short aliasname_length;
    char aliasname[32];
};
struct XSQLDA {
    short version;
    char sqldaid[8];
    std::int32_t sqldabc;
    short sqln;
    short sqld;
    XSQLVAR sqlvar[1];
};
constexpr unsigned short SQLDA_VERSION1 = 1;
constexpr unsigned short SQL_DIALECT_V6 = 3;
constexpr short SQL_VARYING = 448;
constexpr short SQL_BLOB = 520;
constexpr short SQL_ARRAY = 540;
constexpr unsigned short DSQL_drop = 2;
constexpr ISC_STATUS kEndOfRows = 100;
constexpr char isc_dpb_version1 = 1;
constexpr char isc_dpb_user_name = 28;
constexpr char isc_dpb_password = 29;
constexpr char isc_dpb_lc_ctype = 48;
constexpr char isc_dpb_connect_timeout = 57;

struct FirebirdApi {
    ISC_STATUS (*attach_database)(ISC_STATUS*, short, const char*, isc_handle*, short, const char*);
    ISC_STATUS (*detach_database)(ISC_STATUS*, isc_handle*);
    ISC_STATUS (*start_transaction)(ISC_STATUS*, isc_handle*, short, ...);
    ISC_STATUS (*commit_transaction)(ISC_STATUS*, isc_handle*);
    ISC_STATUS (*rollback_transaction)(ISC_STATUS*, isc_handle*);
    ISC_STATUS (*allocate_statement)(ISC_STATUS*, isc_handle*, isc_handle*);
    ISC_STATUS (*prepare)(ISC_STATUS*, isc_handle*, isc_handle*, unsigned short, const char*, unsigned short, XSQLDA*);
    ISC_STATUS (*describe)(ISC_STATUS*, isc_handle*, unsigned short, XSQLDA*);
    ISC_STATUS (*execute)(ISC_STATUS*, isc_handle*, isc_handle*, unsigned short, const XSQLDA*);
    ISC_STATUS (*fetch)(ISC_STATUS*, isc_handle*, unsigned short, const XSQLDA*);
    ISC_STATUS (*free_statement)(ISC_STATUS*, isc_handle*, unsigned short);
    // Firebird's safe form; InterBase's client has only the older one.
    long (*fb_interpret)(char*, unsigned int, const ISC_STATUS**);
    ISC_STATUS (*isc_interprete)(char*, ISC_STATUS**);

    explicit FirebirdApi(const SharedLibrary& lib)
        : attach_database(lib.function<decltype(attach_database)>("isc_attach_database")),
          detach_database(lib.function<decltype(detach_database)>("isc_detach_database")),
          start_transaction(lib.function<decltype(start_transaction)>("isc_start_transaction")),
          commit_transaction(lib.function<decltype(commit_transaction)>("isc_commit_transaction")),
          rollback_transaction(lib.function<decltype(rollback_transaction)>("isc_rollback_transaction")),
          allocate_statement(lib.function<decltype(allocate_statement)>("isc_dsql_allocate_statement")),
          prepare(lib.function<decltype(prepare)>("isc_dsql_prepare")),
          describe(lib.function<decltype(describe)>("isc_dsql_describe")),
          execute(lib.function<decltype(execute)>("isc_dsql_execute")),
          fetch(lib.function<decltype(fetch)>("isc_dsql_fetch")),
          free_statement(lib.function<decltype(free_statement)>("isc_dsql_free_statement")),
          fb_interpret(lib.optionalFunction<decltype(fb_interpret)>("fb_interpret")),
          isc_interprete(lib.optionalFunction<decltype(isc_interprete)>("isc_interprete")) {
        if (fb_interpret == nullptr && isc_interprete == nullptr)
            throw std::runtime_error("SQL Error: " + lib.fileName() + " has no function fb_interpret");
    }

    // The status vector's messages, one line each, continuation lines marked
    // with "-" as Firebird's own tools print them.
    std::string message(const ISC_STATUS* status) const {
        std::string text;
        char line[1024];
        const ISC_STATUS* cursor = status;
        auto* oldCursor = const_cast<ISC_STATUS*>(status);
        for (;;) {
            const ISC_STATUS length = fb_interpret != nullptr ? fb_interpret(line, sizeof line, &cursor)
                                                              : isc_interprete(line, &oldCursor);
            if (length <= 0) break;
            if (!text.empty()) text += "\n-";
            text += line;
        }
        return "SQL Error: " + (text.empty() ? std::string("error ") + std::to_string(status[1]) : text);
    }
};

// Firebird's client takes SIGINT and SIGTERM over at its first attachment, to
// shut its engine down, and then leaves the process running without its
// connections. The program's own handling (the default: end; the CLI's stop
// after the statement in hand; a private server's stop) stays in force.
using platform::KeepSignalHandling;

bool failed(const StatusVector status) { return status[0] == 1 && status[1] != 0; }

// Host and port in Firebird's own form: "host/port:path"; no host, a local file.
std::string attachName(const ConnectionSettings& settings) {
    if (settings.host.empty()) return settings.database;
    const HostAndPort target = splitHostAndPort(settings.host);
    std::string host = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
    if (target.port != 0) host += "/" + std::to_string(target.port);
    return host + ":" + settings.database;
}

void addDpbItem(std::string& dpb, char item, const std::string& value) {
    if (value.empty()) return;
    if (value.size() > 255) throw std::runtime_error("SQL Error: a connection field is longer than 255 bytes");
    dpb += item;
    dpb += static_cast<char>(value.size());
    dpb += value;
}

// A number in the parameter block: four bytes, least significant first.
void addDpbNumber(std::string& dpb, char item, std::uint32_t value) {
    dpb += item;
    dpb += static_cast<char>(4);
    for (int shift = 0; shift < 32; shift += 8) dpb += static_cast<char>((value >> shift) & 0xff);
}

// An output descriptor for `count` columns, in memory aligned for it.
class Descriptor {
public:
    explicit Descriptor(short count)
        : storage_((sizeof(XSQLDA) + (std::max<short>(count, 1) - 1) * sizeof(XSQLVAR)) / sizeof(std::max_align_t) + 1) {
        std::memset(storage_.data(), 0, storage_.size() * sizeof(std::max_align_t));
        get()->version = SQLDA_VERSION1;
        get()->sqln = count;
    }
    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(storage_.data()); }

private:
    std::vector<std::max_align_t> storage_;
};

class FirebirdSession final : public ForeignSession {
public:
    FirebirdSession(const FirebirdApi& api, const ConnectionSettings& settings) : api_(api) {
        std::string dpb(1, isc_dpb_version1);
        addDpbItem(dpb, isc_dpb_user_name, settings.user);
        addDpbItem(dpb, isc_dpb_password, settings.password);
        addDpbItem(dpb, isc_dpb_lc_ctype, "UTF8");
        // Reaching a server and its first answer, within the lock-wait bound.
        addDpbNumber(dpb, isc_dpb_connect_timeout, connectBoundSeconds(settings));
        const std::string name = attachName(settings);
        if (name.size() > 32767) throw std::runtime_error("SQL Error: the database name is too long");
        StatusVector status{};
        const KeepSignalHandling keep;
        api_.attach_database(status, static_cast<short>(name.size()), name.c_str(), &db_, static_cast<short>(dpb.size()),
                             dpb.data());
        std::fill(dpb.begin(), dpb.end(), '\0');  // the password, as far as it is ours to clear
        if (failed(status)) throw std::runtime_error(api_.message(status));
    }
    ~FirebirdSession() override {
        StatusVector status{};
        api_.detach_database(status, &db_);
    }

    // Each statement in a transaction of its own, committed after its rows are read.
    std::optional<ResultTable> run(const std::string& sql) override {
        StatusVector status{};
        isc_handle tr = 0;
        api_.start_transaction(status, &tr, 1, &db_, 0, nullptr);
        check(status);
        isc_handle stmt = 0;
        try {
            std::optional<ResultTable> table = runIn(tr, stmt, sql);
            api_.free_statement(status, &stmt, DSQL_drop);
            api_.commit_transaction(status, &tr);
            check(status);
            return table;
        } catch (...) {
            StatusVector ignored{};
            if (stmt != 0) api_.free_statement(ignored, &stmt, DSQL_drop);
            if (tr != 0) api_.rollback_transaction(ignored, &tr);
            throw;
        }
    }

private:
    void check(const StatusVector status) const {
        if (failed(status)) throw std::runtime_error(api_.message(status));
    }

    std::optional<ResultTable> runIn(isc_handle& tr, isc_handle& stmt, const std::string& sql) {
        if (sql.size() > 65535) throw std::runtime_error("SQL Error: the statement is too long");
        StatusVector status{};
        api_.allocate_statement(status, &db_, &stmt);
        check(status);
        Descriptor out(8);
        api_.prepare(status, &tr, &stmt, static_cast<unsigned short>(sql.size()), sql.data(), SQL_DIALECT_V6, out.get());
        check(status);
        const short columns = out.get()->sqld;
        if (columns > out.get()->sqln) {
            out = Descriptor(columns);
            api_.describe(status, &stmt, SQLDA_VERSION1, out.get());
            check(status);
        }
        api_.execute(status, &tr, &stmt, SQLDA_VERSION1, nullptr);
        check(status);
        if (columns == 0) return std::nullopt;

        // Every column read as text: the engine converts numbers and dates.
        ResultTable table;
        std::vector<std::vector<char>> buffers(columns);
        std::vector<short> nulls(columns);
        for (short i = 0; i < columns; ++i) {
            XSQLVAR& var = out.get()->sqlvar[i];
            const short type = static_cast<short>(var.sqltype & ~1);
            table.columns.emplace_back(var.aliasname, static_cast<std::size_t>(std::max<short>(var.aliasname_length, 0)));
            if (type != SQL_BLOB && type != SQL_ARRAY) {
                var.sqltype = SQL_VARYING | 1;
                var.sqllen = std::max<short>(var.sqllen, 64);
            } else {
                var.sqltype = static_cast<short>(type | 1);  // fetched as its id, shown as empty text
            }
            buffers[i].assign(sizeof(short) + static_cast<std::size_t>(var.sqllen), 0);
            var.sqldata = buffers[i].data();
            var.sqlind = &nulls[i];
        }
        for (;;) {
            const ISC_STATUS rc = api_.fetch(status, &stmt, SQLDA_VERSION1, out.get());
            if (rc == kEndOfRows) break;
            check(status);
            auto& row = table.rows.emplace_back(columns);
            for (short i = 0; i < columns; ++i) {
                const XSQLVAR& var = out.get()->sqlvar[i];
                if (nulls[i] < 0) continue;
                if ((var.sqltype & ~1) != SQL_VARYING) {
                    row[i].emplace();
                    continue;
                }
                unsigned short length = 0;
                std::memcpy(&length, var.sqldata, sizeof length);
                row[i].emplace(var.sqldata + sizeof length, std::min<std::size_t>(length, buffers[i].size() - 2));
            }
        }
        return table;
    }

    const FirebirdApi& api_;
    isc_handle db_ = 0;
};

}  // namespace

std::unique_ptr<ForeignSession> openFirebirdSession(const ConnectionSettings& settings,
                                                    const std::vector<std::string>& libraries) {
    useOwnFirebirdLockFolder();  // read by the engine when it starts: before the library loads
    return std::make_unique<FirebirdSession>(clientApi<FirebirdApi>(libraries), settings);
}

}  // namespace zrk::db
