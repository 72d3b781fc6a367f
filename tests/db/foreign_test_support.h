#pragma once
// What the tests of the other databases' protocols share: settings, the error
// a connection attempt ends with, databases made by the vendors' own tools.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/database_connection.h"
#include "tests/support/local_port.h"

namespace zrk::db {

inline ConnectionSettings settingsFor(std::string protocol, std::string database, std::string host = "",
                                      std::string user = "", std::string password = "") {
    ConnectionSettings settings;
    settings.protocol = std::move(protocol);
    settings.database = std::move(database);
    settings.host = std::move(host);
    settings.user = std::move(user);
    settings.password = std::move(password);
    return settings;
}

inline std::string connectError(const ConnectionSettings& settings) {
    DatabaseConnection connection;
    connection.configure(settings);
    try {
        connection.setConnected(true);
    } catch (const std::exception& error) {
        EXPECT_FALSE(connection.connected());
        return error.what();
    }
    return "connected";
}

inline std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `command` through the shell, bounded, under the C locale (Firebird's
// own tools cannot read their configuration under a Turkish one); its output
// goes to `log`.
inline bool runTool(const std::string& command, const std::filesystem::path& log) {
    const std::string bounded = "env LC_ALL=C timeout 60 " + command + " > '" + log.string() + "' 2>&1";
    return std::system(bounded.c_str()) == 0;
}

// A SQLite database made by SQLite's own shell (package sqlite3).
inline void makeSqliteDatabase(const std::filesystem::path& file, const std::string& sql) {
    const std::filesystem::path script = file.string() + ".sql";
    std::ofstream(script) << sql << "\n";
    const std::filesystem::path log = file.string() + ".log";
    ASSERT_TRUE(runTool("sqlite3 '" + file.string() + "' < '" + script.string() + "'", log))
        << "sqlite3 could not make the database: " << bytesOf(log);
    std::filesystem::remove(script);
    std::filesystem::remove(log);
}

using test::LocalPort;

}  // namespace zrk::db
