#include "cli/run.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "cli/password.h"
#include "cli/report_output.h"
#include "cli/terminal_operator.h"
#include "db/host_port.h"
#include "db/mariadb_connection.h"
#include "maintenance/parallel_pass.h"
#include "maintenance/passes.h"

namespace zrk::cli {
namespace {

// The dialog separates "Bağlantı Hatası !!!" from its reason with a carriage
// return, which on a terminal would overwrite the line.
std::string withLineBreaks(std::string text) {
    for (char& c : text)
        if (c == '\r') c = '\n';
    return text;
}

settings::Settings storedSettings(const CliOptions& options) {
    if (options.settingsFile && !std::filesystem::exists(*options.settingsFile))
        throw std::runtime_error("Ayar dosyası bulunamadı: " + options.settingsFile->string());
    return settings::loadSettings(settings::IniFile(options.settingsFile.value_or(settings::settingsFilePath())));
}

std::string resolvePassword(const CliOptions& options, const settings::Settings& stored, Console& console) {
    if (options.passwordFile) return readPasswordFile(*options.passwordFile);
    if (!options.askPassword) return stored.password;
    if (!console.inputIsTerminal)
        throw std::runtime_error("Parola sorulamıyor: giriş bir uçbirim değil. --password-file DOSYA kullanın.");
    return askPasswordOnTerminal(console.inputFd, console.err);
}

Session makeMariaSession() {
    auto connection = std::make_unique<db::MariaConnection>();
    auto query = std::make_unique<db::MariaQuery>(*connection);
    return Session{std::move(connection), std::move(query)};
}

// The command's confirmations and passes; `run` decides how many connections a pass uses.
std::vector<PassReport> runCommand(Command command, const PassRunner& run, Operator& op) {
    switch (command) {
    case Command::Check: {
        auto report = checkAndRepairDatabase(run, op);
        return report ? std::vector<PassReport>{std::move(*report)} : std::vector<PassReport>{};
    }
    case Command::Optimize: return optimizeAndAnalyzeDatabase(run, op);
    case Command::Analyze:
        if (!op.confirm(kConfirmAnalyze)) return {};
        return {run(Operation::Analyze)};
    case Command::Test: break;
    }
    return {};
}

int runTest(const ConnectionSettings& settings, const CliOptions& options, Console& console) {
    db::MariaConnection connection;
    TerminalOperator op(settings, Answers{}, console, nullptr);
    const bool connected = testConnection(connection, op);
    const std::string message = op.messages().empty() ? std::string() : op.messages().back();
    if (!connected) console.err << withLineBreaks(message) << '\n';
    if (options.format == Format::Json) {
        console.out << jsonText({{"operation", "test"},
                                 {"database", settings.database},
                                 {"connected", connected},
                                 {"message", message}})
                    << '\n';
    } else if (connected) {
        console.out << message << '\n';
    }
    return connected ? kExitOk : kExitFailed;
}

int runPasses(const ConnectionSettings& settings, const CliOptions& options, Console& console) {
    const bool json = options.format == Format::Json;
    std::vector<PassReport> reports;
    {
        TerminalOperator op(settings, Answers{options.yes, options.noAnalyze}, console, json ? nullptr : &console.out);
        // A data folder opened through "mysqld-5" admits one private server at a
        // time, so that protocol always runs on one connection.
        const bool oneConnection = options.jobs <= 1 || settings.protocol == "mysqld-5";
        // One connection: exactly the dialog's statements.
        db::MariaConnection connection;
        db::MariaQuery query(connection);
        const SessionFactory makeSession = makeMariaSession;
        const PassRunner run =
            oneConnection ? PassRunner([&](Operation operation) { return runPass(operation, connection, query, op); })
                          : parallelPassRunner(makeSession, options.jobs, op);
        reports = runCommand(options.command, run, op);
    }
    if (json) console.out << jsonText(runJson(options.command, settings.database, reports)) << '\n';
    for (const PassReport& report : reports)
        if (report.hasProblems()) return kExitProblems;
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
    settings.database = options.database.value_or(stored.dbName);
    settings.user = options.user.value_or(stored.username);
    settings.dataDir = options.dataDir.value_or(stored.dbYolu);
    return settings;
}

int run(const CliOptions& options, Console& console) {
    const bool json = options.format == Format::Json;
    std::string database = options.database.value_or("");
    try {
        if (options.command != Command::Test && !options.yes && !console.inputIsTerminal)
            throw std::runtime_error(kNeedsTerminal);
        const settings::Settings stored = storedSettings(options);
        ConnectionSettings settings = connectionSettingsFrom(options, stored);
        database = settings.database;
        settings.password = resolvePassword(options, stored, console);
        return options.command == Command::Test ? runTest(settings, options, console)
                                                : runPasses(settings, options, console);
    } catch (const std::exception& error) {
        console.out << std::flush;
        console.err << withLineBreaks(error.what()) << '\n';
        if (json) {
            console.out << jsonText({{"operation", commandName(options.command)},
                                     {"database", database},
                                     {"error", error.what()}})
                        << '\n';
        }
        return kExitFailed;
    }
}

}  // namespace zrk::cli
