// "mssql" and "sybase": host[:port] of the server, user, password, then the
// database, through FreeTDS's DB-Library.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include "db/foreign_session.h"
#include "db/shared_library.h"

namespace zrk::db {
namespace {

// DB-Library's C interface as documented by Sybase and FreeTDS; only what we call.
struct LOGINREC;
struct DBPROCESS;
using RETCODE = int;
using DBINT = std::int32_t;
using BYTE = unsigned char;
constexpr RETCODE SUCCEED = 1;
constexpr RETCODE NO_MORE_RESULTS = 2;
constexpr int NO_MORE_ROWS = -2;
constexpr int INT_CANCEL = 2;
constexpr int DBSETUSER = 2;
constexpr int DBSETPWD = 3;
constexpr int DBSETAPP = 5;
constexpr int DBSETCHARSET = 10;
constexpr int SYBCHAR = 47;
constexpr BYTE DBVERSION_71 = 5;
// Severity 10 and below are notes ("Changed database context to ..."), not errors.
constexpr int kInformational = 10;

using ErrorHandler = int (*)(DBPROCESS*, int, int, int, char*, char*);
using MessageHandler = int (*)(DBPROCESS*, DBINT, int, int, char*, char*, char*, int);

struct TdsApi {
    RETCODE (*dbinit)();
    LOGINREC* (*dblogin)();
    void (*dbloginfree)(LOGINREC*);
    RETCODE (*dbsetlname)(LOGINREC*, const char*, int);
    RETCODE (*dbsetlversion)(LOGINREC*, BYTE);
    RETCODE (*dbsetlogintime)(int);
    RETCODE (*dbsettime)(int);
    DBPROCESS* (*dbopen)(LOGINREC*, const char*);
    void (*dbclose)(DBPROCESS*);
    RETCODE (*dbuse)(DBPROCESS*, const char*);
    RETCODE (*dbcmd)(DBPROCESS*, const char*);
    RETCODE (*dbsqlexec)(DBPROCESS*);
    RETCODE (*dbresults)(DBPROCESS*);
    int (*dbnumcols)(DBPROCESS*);
    char* (*dbcolname)(DBPROCESS*, int);
    int (*dbcoltype)(DBPROCESS*, int);
    int (*dbnextrow)(DBPROCESS*);
    BYTE* (*dbdata)(DBPROCESS*, int);
    DBINT (*dbdatlen)(DBPROCESS*, int);
    DBINT (*dbconvert)(DBPROCESS*, int, const BYTE*, DBINT, int, BYTE*, DBINT);
    RETCODE (*dbcancel)(DBPROCESS*);
    ErrorHandler (*dberrhandle)(ErrorHandler);
    MessageHandler (*dbmsghandle)(MessageHandler);

    explicit TdsApi(const SharedLibrary& lib)
        : dbinit(lib.function<decltype(dbinit)>("dbinit")),
          dblogin(lib.function<decltype(dblogin)>("dblogin")),
          dbloginfree(lib.function<decltype(dbloginfree)>("dbloginfree")),
          dbsetlname(lib.function<decltype(dbsetlname)>("dbsetlname")),
          dbsetlversion(lib.function<decltype(dbsetlversion)>("dbsetlversion")),
          dbsetlogintime(lib.function<decltype(dbsetlogintime)>("dbsetlogintime")),
          dbsettime(lib.function<decltype(dbsettime)>("dbsettime")),
          dbopen(lib.function<decltype(dbopen)>("dbopen")),
          dbclose(lib.function<decltype(dbclose)>("dbclose")),
          dbuse(lib.function<decltype(dbuse)>("dbuse")),
          dbcmd(lib.function<decltype(dbcmd)>("dbcmd")),
          dbsqlexec(lib.function<decltype(dbsqlexec)>("dbsqlexec")),
          dbresults(lib.function<decltype(dbresults)>("dbresults")),
          dbnumcols(lib.function<decltype(dbnumcols)>("dbnumcols")),
          dbcolname(lib.function<decltype(dbcolname)>("dbcolname")),
          dbcoltype(lib.function<decltype(dbcoltype)>("dbcoltype")),
          dbnextrow(lib.function<decltype(dbnextrow)>("dbnextrow")),
          dbdata(lib.function<decltype(dbdata)>("dbdata")),
          dbdatlen(lib.function<decltype(dbdatlen)>("dbdatlen")),
          dbconvert(lib.function<decltype(dbconvert)>("dbconvert")),
          dbcancel(lib.function<decltype(dbcancel)>("dbcancel")),
          dberrhandle(lib.function<decltype(dberrhandle)>("dberrhandle")),
          dbmsghandle(lib.function<decltype(dbmsghandle)>("dbmsghandle")) {}
};

// DB-Library reports through process-wide handlers; each call of ours
// collects what they say on its own thread, so nothing reaches stdout/stderr
// and parallel connections keep their messages apart.
thread_local std::string* collected = nullptr;

bool present(const char* text) { return text != nullptr && *text != '\0'; }

// One line per message; a message said again (a retried login) once.
void collect(const std::string& line) {
    if (collected == nullptr || line.empty()) return;
    if (("\n" + *collected + "\n").find("\n" + line + "\n") != std::string::npos) return;
    if (!collected->empty()) *collected += "\n";
    *collected += line;
}

int onError(DBPROCESS*, int, int, int oserr, char* dberrstr, char* oserrstr) {
    std::string line = present(dberrstr) ? dberrstr : "";
    // Without an OS error (0, or DB-Library's DBNOERR, -1) its text would be strerror(0): "Success".
    if (oserr > 0 && present(oserrstr)) line += (line.empty() ? "" : ": ") + std::string(oserrstr);
    collect(line);
    return INT_CANCEL;  // the call fails; never DB-Library's default of ending the program
}

int onMessage(DBPROCESS*, DBINT, int, int severity, char* msgtext, char*, char*, int) {
    if (severity > kInformational && present(msgtext)) collect(msgtext);
    return 0;
}

// Collects the handlers' words for the length of one call of ours.
class Collector {
public:
    Collector() : previous_(collected) { collected = &text_; }
    ~Collector() { collected = previous_; }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;
    std::runtime_error error(const char* fallback) const {
        return std::runtime_error("SQL Error: " + (text_.empty() ? std::string(fallback) : text_));
    }

private:
    std::string text_;
    std::string* previous_;
};

class TdsSession final : public ForeignSession {
public:
    TdsSession(const TdsApi& api, const ConnectionSettings& settings) : api_(api) {
        Collector words;
        // Once per process and never undone: dbexit() would close every
        // session of the process and put back the handler that ends the program.
        static std::once_flag initialised;
        static bool ready = false;
        std::call_once(initialised, [this] {
            ready = api_.dbinit() == SUCCEED;
            if (!ready) return;
            api_.dberrhandle(onError);
            api_.dbmsghandle(onMessage);
        });
        if (!ready) throw words.error("dbinit failed");
        // The login timeout covers reaching the server; the answers to the
        // login are read under the statement timeout, which is no limit
        // (maintenance statements run long). A server that accepts and never
        // answers is given the same time, the lock-wait bound.
        const int bound = static_cast<int>(std::min(connectBoundSeconds(settings), 86400u));
        api_.dbsetlogintime(bound);
        api_.dbsettime(bound);
        LOGINREC* login = api_.dblogin();
        if (login == nullptr) throw words.error("dblogin failed");
        api_.dbsetlname(login, settings.user.c_str(), DBSETUSER);
        api_.dbsetlname(login, settings.password.c_str(), DBSETPWD);
        api_.dbsetlname(login, "zrktamir", DBSETAPP);
        api_.dbsetlname(login, "UTF-8", DBSETCHARSET);
        // Microsoft's protocol from SQL Server 2000 on; "sybase" lets FreeTDS
        // find the version (its configuration, else TDS 7.x then 5.0).
        if (settings.protocol == "mssql") api_.dbsetlversion(login, DBVERSION_71);
        // A server name FreeTDS's configuration does not know is taken as host[:port].
        dbproc_ = api_.dbopen(login, settings.host.c_str());
        api_.dbloginfree(login);  // clears the password it held
        api_.dbsettime(0);
        if (dbproc_ == nullptr) throw words.error("unable to connect");
        if (!settings.database.empty() && api_.dbuse(dbproc_, settings.database.c_str()) != SUCCEED) {
            api_.dbclose(dbproc_);
            throw words.error("unable to use the database");
        }
    }
    ~TdsSession() override {
        Collector ignored;
        api_.dbclose(dbproc_);
    }

    std::optional<ResultTable> run(const std::string& sql) override {
        Collector words;
        if (api_.dbcmd(dbproc_, sql.c_str()) != SUCCEED || api_.dbsqlexec(dbproc_) != SUCCEED) {
            api_.dbcancel(dbproc_);
            throw words.error("the statement failed");
        }
        std::optional<ResultTable> first;
        RETCODE rc;
        while ((rc = api_.dbresults(dbproc_)) == SUCCEED) {
            const int columns = api_.dbnumcols(dbproc_);
            if (columns <= 0 || first) {
                while (api_.dbnextrow(dbproc_) != NO_MORE_ROWS) {
                }
                continue;
            }
            first = readRows(columns);
        }
        if (rc != NO_MORE_RESULTS) {
            api_.dbcancel(dbproc_);
            throw words.error("the statement failed");
        }
        return first;
    }

private:
    ResultTable readRows(int columns) {
        ResultTable table;
        for (int c = 1; c <= columns; ++c) {
            const char* name = api_.dbcolname(dbproc_, c);
            table.columns.emplace_back(name != nullptr ? name : "");
        }
        int status;
        while ((status = api_.dbnextrow(dbproc_)) != NO_MORE_ROWS) {
            if (status < -2 || status == 0) break;  // FAIL or BUF_FULL: nothing more to read
            auto& row = table.rows.emplace_back(columns);
            for (int c = 1; c <= columns; ++c) {
                const BYTE* data = api_.dbdata(dbproc_, c);
                const DBINT length = api_.dbdatlen(dbproc_, c);
                if (data == nullptr) continue;  // NULL
                std::string text(static_cast<std::size_t>(length) * 2 + 64, '\0');
                const DBINT written = api_.dbconvert(dbproc_, api_.dbcoltype(dbproc_, c), data, length, SYBCHAR,
                                                     reinterpret_cast<BYTE*>(text.data()), static_cast<DBINT>(text.size()));
                text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
                // A fixed-width character destination comes back padded with blanks.
                while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
                row[c - 1].emplace(std::move(text));
            }
        }
        return table;
    }

    const TdsApi& api_;
    DBPROCESS* dbproc_ = nullptr;
};

}  // namespace

std::unique_ptr<ForeignSession> openTdsSession(const ConnectionSettings& settings,
                                               const std::vector<std::string>& libraries) {
    return std::make_unique<TdsSession>(clientApi<TdsApi>(libraries), settings);
}

}  // namespace zrk::db
