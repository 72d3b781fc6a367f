// "oracle-9i": the database field is the connect string (a TNS alias or
// //host:port/service), with user and password, through Oracle's OCI.

#include <cstdint>
#include <stdexcept>

#include "db/foreign_session.h"
#include "db/shared_library.h"

namespace zrk::db {
namespace {

// OCI as documented in Oracle's "Call Interface Programmer's Guide"; only what we call.
struct OCIEnv;
// Opaque OCI handle types: they are never defined here and are only passed around as pointers.
struct OCIError;
struct OCISvcCtx;
struct OCIStmt;
struct OCIParam;
struct OCIDefine;
using sword = int;
using ub4 = std::uint32_t;
using sb4 = std::int32_t;
using ub2 = std::uint16_t;
using sb2 = std::int16_t;
using OraText = unsigned char;
constexpr sword OCI_SUCCESS = 0;
constexpr sword OCI_SUCCESS_WITH_INFO = 1;
constexpr sword OCI_NO_DATA = 100;
constexpr ub4 OCI_DEFAULT = 0;
constexpr ub4 OCI_THREADED = 1;
constexpr ub4 OCI_COMMIT_ON_SUCCESS = 0x20;
constexpr ub4 OCI_HTYPE_ENV = 1;
constexpr ub4 OCI_HTYPE_ERROR = 2;
constexpr ub4 OCI_HTYPE_STMT = 4;
constexpr ub4 OCI_DTYPE_PARAM = 53;
constexpr ub4 OCI_ATTR_NAME = 4;
constexpr ub4 OCI_ATTR_PARAM_COUNT = 18;
constexpr ub4 OCI_ATTR_STMT_TYPE = 24;
constexpr ub2 OCI_STMT_SELECT = 1;
constexpr ub4 OCI_NTV_SYNTAX = 1;
constexpr ub2 OCI_FETCH_NEXT = 2;
constexpr ub2 SQLT_STR = 5;
constexpr ub2 kAl32Utf8 = 873;
constexpr sb4 kValueSize = 4001;

// Each member points to the OCI function of the same name, looked up by that symbol name in the
// loaded client library when the struct is built.
struct OciApi {
    sword (*envNlsCreate)(OCIEnv**, ub4, void*, void*, void*, void*, std::size_t, void**, ub2, ub2);
    sword (*handleAlloc)(const void*, void**, ub4, std::size_t, void**);
    sword (*handleFree)(void*, ub4);
    sword (*descriptorFree)(void*, ub4);
    sword (*logon2)(OCIEnv*, OCIError*, OCISvcCtx**, const OraText*, ub4, const OraText*, ub4, const OraText*, ub4, ub4);
    sword (*logoff)(OCISvcCtx*, OCIError*);
    sword (*errorGet)(void*, ub4, OraText*, sb4*, OraText*, ub4, ub4);
    sword (*stmtPrepare)(OCIStmt*, OCIError*, const OraText*, ub4, ub4, ub4);
    sword (*stmtExecute)(OCISvcCtx*, OCIStmt*, OCIError*, ub4, ub4, const void*, void*, ub4);
    sword (*stmtFetch)(OCIStmt*, OCIError*, ub4, ub2, ub4);
    sword (*attrGet)(const void*, ub4, void*, ub4*, ub4, OCIError*);
    sword (*paramGet)(const void*, ub4, OCIError*, void**, ub4);
    sword (*defineByPos)(OCIStmt*, OCIDefine**, OCIError*, ub4, void*, sb4, ub2, void*, ub2*, ub2*, ub4);

    explicit OciApi(const SharedLibrary& lib)
        : envNlsCreate(lib.function<decltype(envNlsCreate)>("OCIEnvNlsCreate")),
          handleAlloc(lib.function<decltype(handleAlloc)>("OCIHandleAlloc")),
          handleFree(lib.function<decltype(handleFree)>("OCIHandleFree")),
          descriptorFree(lib.function<decltype(descriptorFree)>("OCIDescriptorFree")),
          logon2(lib.function<decltype(logon2)>("OCILogon2")),
          logoff(lib.function<decltype(logoff)>("OCILogoff")),
          errorGet(lib.function<decltype(errorGet)>("OCIErrorGet")),
          stmtPrepare(lib.function<decltype(stmtPrepare)>("OCIStmtPrepare")),
          stmtExecute(lib.function<decltype(stmtExecute)>("OCIStmtExecute")),
          stmtFetch(lib.function<decltype(stmtFetch)>("OCIStmtFetch")),
          attrGet(lib.function<decltype(attrGet)>("OCIAttrGet")),
          paramGet(lib.function<decltype(paramGet)>("OCIParamGet")),
          defineByPos(lib.function<decltype(defineByPos)>("OCIDefineByPos")) {}
};

// A result that comes with info, such as a warning, still counts as success, so check() throws
// only on real errors and on OCI_NO_DATA.
bool ok(sword rc) { return rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO; }

class OracleSession final : public ForeignSession {
public:
    // The environment comes first because the error handle and the logon are both made from it;
    // kAl32Utf8 is passed as both the character set and the national character set.
    OracleSession(const OciApi& api, const ConnectionSettings& settings) : api_(api) {
        if (!ok(api_.envNlsCreate(&env_, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, kAl32Utf8,
                                  kAl32Utf8)))
            throw std::runtime_error("SQL Error: OCIEnvNlsCreate failed");
        try {
            if (!ok(api_.handleAlloc(env_, reinterpret_cast<void**>(&err_), OCI_HTYPE_ERROR, 0, nullptr)))
                throw std::runtime_error("SQL Error: OCIHandleAlloc failed");
            // The database setting is used as the connect string, and every string is passed with
            // an explicit length rather than a terminating null.
            const sword rc = api_.logon2(env_, err_, &svc_, text(settings.user), size(settings.user),
                                         text(settings.password), size(settings.password), text(settings.database),
                                         size(settings.database), OCI_DEFAULT);
            check(rc);
        } catch (...) {
            // The destructor does not run when a constructor throws, so the handles made so far
            // are freed here before the exception goes on.
            release();
            throw;
        }
    }
    // The logoff uses err_, so it must come before release() frees that handle; svc_ is set only
    // after a successful logon.
    ~OracleSession() override {
        if (svc_ != nullptr) api_.logoff(svc_, err_);
        release();
    }

    // Each call gets its own statement handle, which is freed on both the return path and the
    // throw path. The result is nullopt for anything that is not a SELECT.
    std::optional<ResultTable> run(const std::string& sql) override {
        OCIStmt* stmt = nullptr;
        if (!ok(api_.handleAlloc(env_, reinterpret_cast<void**>(&stmt), OCI_HTYPE_STMT, 0, nullptr)))
            throw std::runtime_error("SQL Error: OCIHandleAlloc failed");
        try {
            std::optional<ResultTable> table = runOn(stmt, sql);
            api_.handleFree(stmt, OCI_HTYPE_STMT);
            return table;
        } catch (...) {
            api_.handleFree(stmt, OCI_HTYPE_STMT);
            throw;
        }
    }

private:
    static const OraText* text(const std::string& s) { return reinterpret_cast<const OraText*>(s.data()); }
    static ub4 size(const std::string& s) { return static_cast<ub4>(s.size()); }

    // Reads the first error record into a zeroed buffer. If there is no error handle or the record
    // can't be read, only the numeric code is reported. Trailing newlines and spaces are trimmed,
    // so "ORA-00942: ...\n" becomes "SQL Error: ORA-00942: ...".
    void check(sword rc) const {
        if (ok(rc)) return;
        OraText message[2048] = {};
        sb4 code = 0;
        if (err_ == nullptr || api_.errorGet(err_, 1, nullptr, &code, message, sizeof message, OCI_HTYPE_ERROR) != OCI_SUCCESS)
            throw std::runtime_error("SQL Error: OCI error " + std::to_string(rc));
        std::string textOf(reinterpret_cast<const char*>(message));
        while (!textOf.empty() && (textOf.back() == '\n' || textOf.back() == ' ')) textOf.pop_back();
        throw std::runtime_error("SQL Error: " + textOf);
    }

    std::optional<ResultTable> runOn(OCIStmt* stmt, const std::string& sql) {
        check(api_.stmtPrepare(stmt, err_, text(sql), size(sql), OCI_NTV_SYNTAX, OCI_DEFAULT));
        ub2 type = 0;
        // The statement type is known after prepare, before execution, and it decides how execute
        // is called.
        check(api_.attrGet(stmt, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, err_));
        const bool select = type == OCI_STMT_SELECT;
        // A SELECT is executed with zero iterations so that its rows are left for stmtFetch below;
        // any other statement runs once and is committed on success.
        check(api_.stmtExecute(svc_, stmt, err_, select ? 0 : 1, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS));
        if (!select) return std::nullopt;

        ub4 columns = 0;
        // For a SELECT, the parameter count is the number of columns in its select list.
        check(api_.attrGet(stmt, OCI_HTYPE_STMT, &columns, nullptr, OCI_ATTR_PARAM_COUNT, err_));
        ResultTable table;
        // Output buffers are sized before the defines and never resized afterwards: OCI keeps the
        // data() pointers and writes each fetched row into them.
        std::vector<std::vector<char>> values(columns, std::vector<char>(kValueSize));
        std::vector<sb2> indicators(columns);
        std::vector<ub2> lengths(columns);
        for (ub4 i = 0; i < columns; ++i) {
            void* param = nullptr;
            // OCI numbers columns from 1, so column i is position i + 1.
            check(api_.paramGet(stmt, OCI_HTYPE_STMT, err_, &param, i + 1));
            OraText* name = nullptr;
            ub4 nameLength = 0;
            const sword rc = api_.attrGet(param, OCI_DTYPE_PARAM, &name, &nameLength, OCI_ATTR_NAME, err_);
            // If the name can't be read, the column still gets an entry, with an empty name, so
            // that names and values stay aligned.
            table.columns.emplace_back(ok(rc) && name != nullptr ? std::string(reinterpret_cast<char*>(name), nameLength)
                                                                : std::string());
            api_.descriptorFree(param, OCI_DTYPE_PARAM);
            OCIDefine* define = nullptr;
            // SQLT_STR makes OCI write each value as a null-terminated string, which is why the
            // row copy below reads it with no length.
            check(api_.defineByPos(stmt, &define, err_, i + 1, values[i].data(), kValueSize, SQLT_STR, &indicators[i],
                                   &lengths[i], nullptr, OCI_DEFAULT));
        }
        for (;;) {
            // Fetches one row per call until OCI_NO_DATA; any other failure throws through
            // check().
            const sword rc = api_.stmtFetch(stmt, err_, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
            if (rc == OCI_NO_DATA) break;
            check(rc);
            // Each row starts with one empty optional per column; an indicator of -1 marks NULL,
            // and that column is left empty.
            auto& row = table.rows.emplace_back(columns);
            for (ub4 i = 0; i < columns; ++i)
                if (indicators[i] != -1) row[i].emplace(values[i].data());
        }
        return table;
    }

    // The error handle is freed before the environment it came from. Setting both to null makes a
    // second call do nothing.
    void release() noexcept {
        if (err_ != nullptr) api_.handleFree(err_, OCI_HTYPE_ERROR);
        if (env_ != nullptr) api_.handleFree(env_, OCI_HTYPE_ENV);
        err_ = nullptr;
        env_ = nullptr;
    }

    // Held by reference, so the OciApi passed in must outlive the session.
    const OciApi& api_;
    OCIEnv* env_ = nullptr;
    OCIError* err_ = nullptr;
    OCISvcCtx* svc_ = nullptr;
};

}  // namespace

// Resolves the OCI functions from the given libraries and logs on; failures in either step reach
// the caller as exceptions.
std::unique_ptr<ForeignSession> openOracleSession(const ConnectionSettings& settings,
                                                  const std::vector<std::string>& libraries) {
    return std::make_unique<OracleSession>(clientApi<OciApi>(libraries), settings);
}

}  // namespace zrk::db
