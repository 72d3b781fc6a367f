#include "cli/run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "cli/changed_tables.h"
#include "cli/databases.h"
#include "cli/interruption.h"
#include "cli/metrics.h"
#include "cli/password.h"
#include "cli/printable.h"
#include "cli/report_output.h"
#include "cli/restore.h"
#include "cli/run_connection.h"
#include "cli/terminal_operator.h"
#include "db/host_port.h"
#include "maintenance/parallel_pass.h"
#include "maintenance/passes.h"
#include "files/folder.h"
#include "settings/settings.h"
#include "settings/settings_path.h"
#include "maintenance/table_backup.h"

namespace zrk::cli {
namespace {

// An error message on stderr: the dialog separates "Bağlantı Hatası !!!" from
// its reason with a carriage return, which on a terminal would overwrite the
// line, and a server's text may carry anything.
void printError(std::ostream& err, const std::string& message) {
    std::string shown;
    std::size_t start = 0;
    for (std::size_t end; (end = message.find_first_of("\r\n", start)) != std::string::npos; start = end + 1)
        shown += printable(message.substr(start, end - start)) + "\n";
    err << shown << printable(message.substr(start)) << '\n';
}

// Whether the file has the settings' section: a file named by mistake (a
// password file, a binary) must not run a pass with every setting defaulted.
// Read as the settings themselves are, so that a file saved as "Unicode" or
// with lone CR line ends passes, and one whose header the reader misses does not.
bool hasSettingsSection(const std::filesystem::path& path) {
    return settings::IniFile(path).hasSection(settings::kSection);
}

struct StoredSettings {
    settings::Settings values;
    std::filesystem::path backupFolder;  // YEDEK_YOLU, as the windows read it
};

StoredSettings storedSettings(const CliOptions& options) {
    const settings::IniFile file(options.settingsFile.value_or(settings::settingsFilePath()));
    if (const auto& named = options.settingsFile) {
        if (!std::filesystem::exists(*named)) throw std::runtime_error("Ayar dosyası bulunamadı: " + named->string());
        if (std::filesystem::is_directory(*named))
            throw std::runtime_error("--settings bir dosya ister, bu bir klasör: " + named->string());
    }
    // A file that exists but cannot be read must not turn into a run on the defaults.
    if (const auto problem = settings::settingsFileProblem(file.path()))
        throw std::runtime_error("Ayar dosyası okunamadı: " + file.path().string() + ": " + *problem);
    if (options.settingsFile && !hasSettingsSection(*options.settingsFile))
        throw std::runtime_error("Bu bir ayar dosyası değil ([SECURITY] bölümü yok): " + options.settingsFile->string());
    return {settings::loadSettings(file), settings::backupFolder(file)};
}

std::string resolvePassword(const CliOptions& options, const settings::Settings& stored, Console& console) {
    if (options.passwordFile) {
        if (const auto warning = passwordFileWarning(*options.passwordFile)) console.err << *warning << '\n';
        return readPasswordFile(*options.passwordFile);
    }
    if (!options.askPassword) return stored.password;
    if (console.terminal == nullptr)
        throw std::runtime_error("Parola sorulamıyor: uçbirim yok. --password-file DOSYA kullanın.");
    return askPasswordOnTerminal(*console.terminal);
}

PassOptions passOptionsFrom(const CliOptions& options) {
    PassOptions pass;
    pass.checkOnly = options.checkOnly;
    pass.force = options.force;
    pass.checkLevel = options.checkLevel;
    pass.noWriteToBinlog = options.skipWriteBinlog;
    // Either report writes each table as it finishes: a table that ended
    // well is then only counted, so memory stays flat in the number of tables.
    pass.keepHealthyTables = false;
    if (options.checkLevel == CheckLevel::Changed)
        pass.listTables = [](Query& query, const Connection& connection) {
            return changedTableCandidates(query, connection);
        };
    return pass;
}

// The databases named, every database the account sees, or the one of the settings.
std::vector<std::string> databasesToRun(const CliOptions& options, const ConnectionSettings& settings,
                                        ServerNote& note) {
    if (!options.allDatabases)
        return options.databases.empty() ? std::vector<std::string>{settings.database} : options.databases;
    ConnectionSettings server = settings;
    server.database.clear();
    RunConnection connection(note);
    db::DatabaseQuery query(connection.component());
    configureAndConnect(connection, server);
    std::vector<std::string> databases = listDatabases(query);
    connection.setConnected(false);
    return databases;
}

// The command's confirmations and passes; `run` decides how many connections a pass uses.
void runCommand(Command command, const PassRunner& run, Operator& op) {
    switch (command) {
    case Command::Check: checkAndRepairDatabase(run, op); return;
    case Command::Optimize: optimizeAndAnalyzeDatabase(run, op); return;
    case Command::Analyze:
        if (op.confirm(kConfirmAnalyze)) run(Operation::Analyze);
        return;
    case Command::Test:
    case Command::Restore: return;
    }
}

// The first SIGTERM (or SIGINT, SIGHUP) abandons a connection attempt that hangs.
int runTest(const ConnectionSettings& settings, const CliOptions& options, Console& console, ServerNote& note,
            const RunRecord& record, StopSwitch& stop) {
    RunConnection connection(note);
    TerminalOperator op(settings, Answers{}, console, nullptr);
    const bool connected = testConnection(connection, op, &stop);
    const std::string message = op.messages().empty() ? std::string() : op.messages().back();
    if (!connected) printError(console.err, message);
    if (options.format == Format::Json) {
        console.out << jsonText({{"operation", "test"},
                                 {"database", settings.database},
                                 {"host", record.host},
                                 {"version", programVersion()},
                                 {"connected", connected},
                                 {"message", oneLine(message)}})
                    << '\n';
    } else if (connected) {
        printError(console.out, message);  // a note after the success has a line of its own
    }
    return connected ? kExitOk : kExitFailed;
}

// Runs the passes on one database, keeping every report in `record` as it
// comes (also those finished before an error, which then propagates).
void runPassesOn(const ConnectionSettings& settings, const CliOptions& options, Console& console,
               ReportWriter& writer, StopSwitch& stop, ServerNote& note, RunRecord& record) {
    TerminalOperator op(settings, Answers{options.yes, options.noAnalyze}, console, &writer, &stop);
    PassOptions passOptions = passOptionsFrom(options);
    // With a backup folder no MyISAM or Aria table is repaired before its files are copied.
    std::optional<FolderBackup> backup;
    if (options.backupDir) {
        // The copy comes from the server's own data folder; a folder named here only confirms it.
        backup.emplace(*options.backupDir, zrk::settings::dataFolderOverride(settings.dataDir));
        passOptions.backup = &*backup;
        passOptions.repairOnlyWithCopy = true;
    }
    // Only MySQL and MariaDB take several tables in one maintenance statement.
    if (settings.protocol.rfind("mysql", 0) == 0) passOptions.batchTables = options.batch;
    // A data folder opened through "mysqld-5" admits one private server at a
    // time, so that protocol always runs on one connection.
    const bool oneConnection = options.jobs <= 1 || settings.protocol == "mysqld-5";
    // One connection: exactly the dialog's statements.
    RunConnection connection(note);
    db::DatabaseQuery query(connection.component());
    const SessionFactory makeSession = [&note] { return makeRunSession(note); };
    const PassRunner run = oneConnection ? PassRunner([&](Operation operation) {
        return runPass(operation, connection, query, op, passOptions, &stop);
    })
                                         : parallelPassRunner(makeSession, options.jobs, op, passOptions, &stop);
    const PassRunner recorded = [&](Operation operation) {
        writer.passStarted(record, operation, settings.database);
        try {
            PassReport report = run(operation);
            op.passFinished(report);
            record.passes.push_back(report);
            return report;
        } catch (const PassFailure& failure) {
            writer.passFinished(failure.partial, true);
            record.passes.push_back(failure.partial);
            throw;
        } catch (...) {
            writer.passAbandoned();
            throw;
        }
    };
    runCommand(options.command, recorded, op);
}

// The passes on each database in turn. An error ends the work on that
// database only; it is reported, and the run's error once all have run.
void runPasses(const ConnectionSettings& settings, const CliOptions& options, Console& console,
               ReportWriter& writer, StopSwitch& stop, ServerNote& note, RunRecord& record) {
    const std::vector<std::string> databases = databasesToRun(options, settings, note);
    const bool several = options.allDatabases || databases.size() > 1;
    if (several) record.databases = databases;
    for (const std::string& database : databases) {
        if (stop.requested()) break;
        ConnectionSettings one = settings;
        one.database = database;
        if (several && options.format == Format::Text && !options.quiet)
            console.out << "== Veritabanı: " << printable(database) << " ==\n";
        const std::string prefix = several ? printable(database) + ": " : std::string();
        try {
            runPassesOn(one, options, console, writer, stop, note, record);
        } catch (const ConnectFailure& failure) {
            record.databaseErrors.push_back({database, failure.what()});
            console.out << std::flush;
            printError(console.err, prefix + kConnectionFailed + "\r" + failure.what());
        } catch (const std::exception& error) {
            record.databaseErrors.push_back({database, error.what()});
            console.out << std::flush;
            printError(console.err, prefix + error.what());
        }
    }
    if (record.databaseErrors.size() == 1 && !several) {
        record.error = record.databaseErrors.front().message;
    } else if (!record.databaseErrors.empty()) {
        std::string names;
        for (const RunRecord::DatabaseError& failed : record.databaseErrors)
            names += (names.empty() ? "" : ", ") + failed.database;
        record.error = "İşlemi tamamlanamayan veritabanları: " + names;
    }
}

int exitCodeOf(const RunRecord& record, int signal) {
    if (signal != 0) return exitCodeFor(signal);
    if (record.error) return kExitFailed;
    for (const PassReport& report : record.passes)
        if (report.hasProblems() || report.lostRows()) return kExitProblems;
    return kExitOk;
}

}  // namespace

std::string hostWithPort(std::string_view host, unsigned port) {
    const db::HostAndPort split = db::splitHostAndPort(host);
    const bool ipv6 = split.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + split.host + "]" : split.host) + ":" + std::to_string(port);
}

ConnectionSettings connectionSettingsFrom(const CliOptions& options, const settings::Settings& stored) {
    ConnectionSettings settings;
    settings.protocol = options.protocol.value_or(stored.dbType);
    settings.host = options.host.value_or(stored.dbServer);
    if (options.port) settings.host = hostWithPort(settings.host, *options.port);
    settings.database = options.databases.empty() ? stored.dbName : options.databases.front();
    settings.user = options.user.value_or(stored.username);
    // DB_YOLU at its default is a Windows path that names no folder here.
    settings.dataDir = options.dataDir.value_or(zrk::settings::dataFolderOverride(stored.dbYolu).value_or(""));
    settings.socket = options.socket.value_or("");
    settings.defaultsFile = options.defaultsFile.value_or("");
    settings.tls = {options.ssl, options.sslCa.value_or(""), options.sslCert.value_or(""), options.sslKey.value_or(""),
                    options.sslVerifyServerCert};
    settings.lockWaitTimeoutSeconds = options.lockWaitTimeoutSeconds;
    // What the command line gave wins over the option file; the settings file's values do not.
    settings.given.hostName = options.host.has_value();
    settings.given.port = options.port.has_value() || (options.host && db::splitHostAndPort(*options.host).port != 0);
    settings.given.user = options.user.has_value();
    settings.given.password = options.passwordFile.has_value() || options.askPassword;
    return settings;
}

namespace {

int runAndReport(const CliOptions& givenOptions, Console& console) {
    CliOptions options = givenOptions;
    RunRecord record;
    record.command = options.command;
    record.allDatabases = options.allDatabases;
    record.database = options.databases.empty() ? std::string() : options.databases.front();
    record.host = options.host.value_or("");
    record.started = WallClock::now();
    StopSwitch stop;
    ServerNote note;
    Interruption interruption(stop, console.errorIsTerminal);
    std::ostringstream reportCopy;
    ReportWriter writer(options.format, options.quiet, console.out, console.err,
                        options.reportFile ? &reportCopy : nullptr);
    try {
        if (options.command != Command::Test && !options.yes && console.terminal == nullptr)
            throw std::runtime_error(kNeedsTerminal);
        const StoredSettings stored = storedSettings(options);
        // Copies before repairs wherever the windows keep them, unless told otherwise.
        if (!options.backupDir && !options.noBackup) options.backupDir = stored.backupFolder;
        ConnectionSettings settings = connectionSettingsFrom(options, stored.values);
        if (!options.allDatabases) record.database = settings.database;
        record.host = settings.host;
        settings.password = resolvePassword(options, stored.values, console);
        if (options.command == Command::Restore) return restoreCopy(settings, options, console, note);
        if (options.command == Command::Test) {
            const int code = runTest(settings, options, console, note, record, stop);
            return interruption.signal() != 0 ? exitCodeFor(interruption.signal()) : code;
        }
        runPasses(settings, options, console, writer, stop, note, record);
    } catch (const ConnectFailure& failure) {
        record.error = failure.what();
        console.out << std::flush;
        printError(console.err, std::string(kConnectionFailed) + "\r" + failure.what());
    } catch (const std::exception& error) {
        record.error = error.what();
        console.out << std::flush;
        printError(console.err, error.what());
    }
    record.finished = WallClock::now();
    record.serverVersion = note.version();
    record.interrupted = interruption.signal() != 0;
    for (const PassReport& pass : record.passes) record.interrupted = record.interrupted || pass.interrupted;
    writer.runFinished(record);
    int code = exitCodeOf(record, interruption.signal());
    // A report or metrics file that cannot be written fails a run that went well.
    const auto writeFailed = [&](const std::exception& error) {
        printError(console.err, error.what());
        if (code == kExitOk || code == kExitProblems) code = kExitFailed;
    };
    if (options.reportFile) {
        try {
            files::replaceFile(*options.reportFile, reportCopy.str(), 0600);  // a planted link is replaced, never followed
        } catch (const std::exception& error) {
            writeFailed(std::runtime_error("Rapor dosyası yazılamadı: " + options.reportFile->string() + ": " +
                                           error.what()));
        }
    }
    if (options.metricsFile) {
        try {
            writeMetricsFile(*options.metricsFile, record, code);
        } catch (const std::exception& error) {
            writeFailed(error);
        }
    }
    if (options.format == Format::Summary) console.out << runSummaryLine(record, code) << '\n' << std::flush;
    return code;
}

}  // namespace

int run(const CliOptions& options, Console& console) {
    const int code = runAndReport(options, console);
    // A report that did not reach its file (a full disk, a closed pipe) is a
    // failed run, never a quiet success.
    errno = 0;
    console.out.flush();
    if (console.out) return code;
    const int error = errno;
    printError(console.err, std::string("Rapor standart çıktıya yazılamadı") +
                                (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    return code == kExitOk || code == kExitProblems ? kExitFailed : code;
}

}  // namespace zrk::cli
