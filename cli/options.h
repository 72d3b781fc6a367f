#pragma once
// The command line of zrktamir-cli.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "maintenance/connection.h"
#include "maintenance/batch.h"
#include "maintenance/passes.h"

namespace zrk::cli {

// Tables per statement unless --batch says otherwise: a small part of the
// server's default table cache (2,000) and open-files limit.
inline constexpr std::size_t kDefaultBatchTables = 200;

enum class Command { Test, Check, Optimize, Analyze, Restore };
// Summary: one line per table that needs attention and one for the run (a journal).
enum class Format { Text, Json, Summary };

// Exit codes, also listed in --help.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;
inline constexpr int kExitFailed = 2;

struct CliOptions {
    Command command = Command::Check;
    std::optional<std::filesystem::path> settingsFile;
    std::optional<std::string> host;
    std::optional<unsigned> port;
    std::optional<std::string> user;
    std::vector<std::string> databases;  // --database, in the order given
    bool allDatabases = false;
    std::optional<std::string> protocol;
    std::optional<std::string> dataDir;
    // Copies of tables' files before a repair: --backup-dir, else the settings
    // file's YEDEK_YOLU; --no-backup repairs without them.
    std::optional<std::filesystem::path> backupDir;
    bool noBackup = false;
    std::optional<std::filesystem::path> passwordFile;
    bool askPassword = false;
    std::optional<std::string> socket;
    std::optional<std::string> defaultsFile;
    bool ssl = false;
    std::optional<std::string> sslCa;
    std::optional<std::string> sslCert;
    std::optional<std::string> sslKey;
    bool sslVerifyServerCert = false;
    unsigned lockWaitTimeoutSeconds = kDefaultLockWaitTimeoutSeconds;
    bool yes = false;
    bool noAnalyze = false;
    bool checkOnly = false;  // check reports damage and never repairs
    bool force = false;      // a statement refused for one table does not end the pass
    bool quiet = false;      // text: nothing for tables that ended well
    std::size_t jobs = 1;
    std::size_t batch = kDefaultBatchTables;  // tables per CHECK/OPTIMIZE/ANALYZE statement
    Format format = Format::Text;
    CheckLevel checkLevel = CheckLevel::Default;
    bool skipWriteBinlog = false;
    std::optional<std::filesystem::path> metricsFile;
    std::optional<std::filesystem::path> reportFile;  // the run's JSON document, whatever the format
    // restore: the copy's folder, and the one table of it to put back (else all).
    std::optional<std::filesystem::path> copyFolder;
    std::optional<std::string> restoreTable;
    bool operator==(const CliOptions&) const = default;
};

// The outcome of parsing: options to run with, or an exit code and the text
// to print (help on `out`, a usage error on `err`).
struct ParsedCommandLine {
    std::optional<CliOptions> options;
    int exitCode = kExitOk;
    std::string out;
    std::string err;
};

// `arguments` without the program name. Never echoes a value that follows
// --password, since that can only be a password typed in the wrong place.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

const char* commandName(Command command);

}  // namespace zrk::cli
