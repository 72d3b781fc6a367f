/*
 * Reads the test server's key=value info file once and serves it as a cached TestServer, opens raw
 * Connector/C sessions as that server's user, and builds scratch databases that are dropped again
 * on destruction. ScratchDatabase owns one AdminSession, so each of its exec and rows calls goes
 * through runSql on that single connection, after its constructor's USE has selected the database.
 * Damaging a table runs FLUSH TABLES, then edits the index file under the data directory, then
 * flushes again, so the server does not hold the file open while it changes.
 */
#include "tests/support/test_server.h"

#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace zrk::test {
namespace {

// Only lines with an '=' count, split at the first one, so a value may itself hold '='; a missing
// file yields an empty map.
std::map<std::string, std::string> readInfo() {
    std::map<std::string, std::string> info;
    std::ifstream in(std::filesystem::path(ZRK_TEST_SERVER_DIR) / "info");
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) info[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return info;
}

// Doubles each backtick inside the name, so a`b becomes `a``b`.
std::string backticked(const std::string& name) {
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

}  // namespace

// Only the exact value "true" counts; "1" or "TRUE" do not.
bool onCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

ConnectionSettings TestServer::settings(const std::string& database, const std::string& protocol) const {
    ConnectionSettings s;
    s.protocol = protocol;
    s.host = hostWithPort();
    s.database = database;
    s.user = user;
    s.password = password;
    return s;
}

const TestServer* testServer() {
    // The lambda runs once, on the first call; an empty or absent PORT gives nullptr for the whole
    // run, and a non-numeric PORT makes std::stoi throw.
    static const TestServer* server = []() -> const TestServer* {
        auto info = readInfo();
        if (info["PORT"].empty()) return nullptr;
        static TestServer s;
        s.port = std::stoi(info["PORT"]);
        s.socket = info["SOCKET"];
        s.dataDir = info["DATADIR"];
        s.user = info["USER"];
        s.password = info["PASSWORD"];
        s.tlsCa = info["TLS_CA"];
        s.tlsOtherCa = info["TLS_OTHER_CA"];
        return &s;
    }();
    return server;
}

AdminSession::AdminSession() : mysql_(mysql_init(nullptr)) {
    const TestServer* server = testServer();
    if (server == nullptr) throw std::runtime_error("the test MariaDB server is not running");
    auto* m = static_cast<MYSQL*>(mysql_);
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (mysql_real_connect(m, "127.0.0.1", server->user.c_str(), server->password.c_str(), nullptr,
                           static_cast<unsigned>(server->port), nullptr, 0) == nullptr) {
        // The handle is closed here because a constructor that throws never reaches the
        // destructor.
        std::string message = mysql_error(m);
        mysql_close(m);
        throw std::runtime_error("admin connect: " + message);
    }
}

AdminSession::~AdminSession() { mysql_close(static_cast<MYSQL*>(mysql_)); }

void AdminSession::exec(const std::string& sql) { rows(sql); }

Rows AdminSession::rows(const std::string& sql) { return runSql(mysql_, sql); }

Rows runSql(void* session, const std::string& sql) {
    auto* m = static_cast<MYSQL*>(session);
    if (mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        throw std::runtime_error(sql + ": " + mysql_error(m));
    Rows out;
    MYSQL_RES* result = mysql_store_result(m);
    // Statements without a result set, such as CREATE or INSERT, return an empty Rows.
    if (result == nullptr) return out;
    const unsigned columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        std::vector<std::string> values;
        for (unsigned i = 0; i < columns; ++i)
            values.emplace_back(row[i] != nullptr ? std::string(row[i], lengths[i]) : std::string());
        out.push_back(std::move(values));
    }
    mysql_free_result(result);
    // Any further result sets are drained, so the connection can take the next query.
    while (mysql_next_result(m) == 0) {
        if (MYSQL_RES* more = mysql_store_result(m)) mysql_free_result(more);
    }
    return out;
}

void corruptRowCount(const std::filesystem::path& indexFile) {
    const std::streamoff offset = indexFile.extension() == ".MAI" ? 49 : 28;
    std::fstream f(indexFile, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + indexFile.string());
    unsigned char bytes[8];
    f.seekg(offset);
    f.read(reinterpret_cast<char*>(bytes), 8);
    std::uint64_t count = 0;
    // Big-endian read: a counter of 10 (bytes 00 … 00 0A) becomes 11 and is written back most
    // significant byte first.
    for (unsigned char b : bytes) count = (count << 8) | b;
    ++count;
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<unsigned char>(count & 0xff);
        count >>= 8;
    }
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(bytes), 8);
    if (!f) throw std::runtime_error("cannot write " + indexFile.string());
}

std::vector<std::size_t> differencesBesideIndexState(const std::string& copy, const std::string& original,
                                                     bool indexFile) {
    // The state runs up to the base information, whose place is at bytes 12-13
    // (beyond the state length: the check time of a partition checked clean is there).
    const auto at = [&original](std::size_t i) {
        // The big-endian 16-bit value at bytes i and i+1.
        return static_cast<std::size_t>(static_cast<unsigned char>(original[i]) << 8 | static_cast<unsigned char>(original[i + 1]));
    };
    // For a non-index file, or a header under 14 bytes, stateEnd is 0 and no byte is skipped.
    const std::size_t stateEnd = !indexFile || original.size() < 14 ? 0 : std::max(at(8), at(12));
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::max(copy.size(), original.size()); ++i) {
        // With stateEnd 100, bytes 24 to 99 are ignored; bytes 0 to 23 are always compared.
        if (i >= 24 && i < stateEnd) continue;
        // Bytes past the shorter string count as differences, so a copy 10 bytes longer adds 10
        // offsets.
        if (i >= copy.size() || i >= original.size() || copy[i] != original[i]) offsets.push_back(i);
    }
    return offsets;
}

ScratchDatabase::ScratchDatabase(const std::string& prefix) {
    static std::atomic<int> counter{0};
    // Process id plus an atomic counter keeps names apart across parallel test processes and
    // within one process.
    name_ = prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    // Drops a leftover with the same name first, so CREATE DATABASE cannot fail on it.
    session_.exec("DROP DATABASE IF EXISTS " + backticked(name_));
    session_.exec("CREATE DATABASE " + backticked(name_) + " CHARACTER SET utf8mb4");
    session_.exec("USE " + backticked(name_));
}

ScratchDatabase::~ScratchDatabase() {
    // A destructor must not throw, so failures are swallowed.
    try {
        session_.exec("DROP DATABASE IF EXISTS " + backticked(name_));
    } catch (...) {
        // Best effort: the whole server goes away at the end of the run anyway.
    }
}

void ScratchDatabase::exec(const std::string& sql) { session_.exec(sql); }
Rows ScratchDatabase::rows(const std::string& sql) { return session_.rows(sql); }

void ScratchDatabase::createTable(const std::string& table, const std::string& engine, int rowCount) {
    exec("CREATE TABLE " + backticked(table) + " (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=" + engine);
    // Rows get ids 1 to rowCount with v set to 'row <id>'; a rowCount of 0 or less leaves the
    // table empty.
    for (int i = 1; i <= rowCount; ++i)
        exec("INSERT INTO " + backticked(table) + " VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')");
}

std::string tableFileName(AdminSession& session, const std::string& database, const std::string& table) {
    (void)database;
    // The server's own filename encoding, so names with spaces or Turkish letters work.
    std::string literal = "'";
    for (char c : table) {
        // Escapes quotes and backslashes for a single-quoted SQL literal.
        if (c == '\'' || c == '\\') literal += '\\';
        literal += c;
    }
    literal += "'";
    // CAST AS BINARY returns the encoded bytes unchanged; at() throws std::out_of_range if no row
    // comes back.
    return session.rows("SELECT CAST(CONVERT(CONVERT(" + literal + " USING utf8mb4) USING filename) AS BINARY)").at(0).at(0);
}

void ScratchDatabase::corruptRowCount(const std::string& table, const std::string& engine) {
    exec("FLUSH TABLES");
    const TestServer* server = testServer();
    // Only these three spellings select Aria; any other engine name is treated as MyISAM.
    const bool aria = engine == "Aria" || engine == "ARIA" || engine == "aria";
    // The database directory name goes through the same filename encoding as the table.
    const auto file = server->dataDir / tableFileName(session_, name_, name_) /
                      (tableFileName(session_, name_, table) + (aria ? ".MAI" : ".MYI"));
    ::zrk::test::corruptRowCount(file);
    exec("FLUSH TABLES");
}

bool ScratchDatabase::checkIsOk(const std::string& table) {
    const Rows result = rows("CHECK TABLE " + backticked(table));
    // CHECK TABLE rows are Table, Op, Msg_type, Msg_text; an empty result counts as not OK.
    return !result.empty() && result.back().at(2) == "status" && result.back().at(3) == "OK";
}

}  // namespace zrk::test
