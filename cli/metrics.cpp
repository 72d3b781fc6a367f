/*
 * Renders a finished run as Prometheus text-format gauges and writes them by replacing the target
 * file. Each pass contributes one series per outcome, a problem-table total and one series per
 * problem table. Each database the run targeted gets a failure flag, and the run adds its
 * duration, exit code and end time. Names go through labelValue so that a database or table name
 * cannot break a line of the format.
 */
#include "cli/metrics.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "files/folder.h"

namespace zrk::cli {
namespace {

// The five outcomes, in the order their series are written for each pass.
constexpr std::array<Outcome, kOutcomeCount> kOutcomes{Outcome::Ok, Outcome::Repaired, Outcome::Problem,
                                                       Outcome::Damaged, Outcome::NotChecked};

// Label values may hold anything a database or table name can.
std::string labelValue(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size() + 2);
    for (char c : text) {
        // Backslash, double quote and newline are the characters the text format requires escaped
        // inside a quoted label value.
        if (c == '\\') escaped += "\\\\";
        else if (c == '"') escaped += "\\\"";
        else if (c == '\n') escaped += "\\n";
        else escaped += c;
    }
    return escaped;
}

void family(std::ostream& out, const char* name, const char* type, const char* help) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

std::string passLabels(const PassReport& pass) {
    return "database=\"" + labelValue(pass.database) + "\",operation=\"" + operationName(pass.operation) + '"';
}

// Every database the run was to work on, in order; "*" for --all-databases
// when the server could not even list them.
std::vector<std::string> databasesOf(const RunRecord& run) {
    // With no database list recorded, the single requested database stands in, or "*" for all
    // databases.
    if (!run.databases.empty()) return run.databases;
    return {run.allDatabases ? "*" : run.database};
}

bool failed(const RunRecord& run, const std::string& database) {
    for (const RunRecord::DatabaseError& error : run.databaseErrors)
        if (error.database == database) return true;
    return false;
}

std::size_t problemCount(const PassReport& pass) {
    return pass.count(Outcome::Problem) + pass.count(Outcome::Damaged);
}

}  // namespace

std::string metricsText(const RunRecord& run, int exitCode) {
    std::ostringstream out;
    // The classic locale prints numbers without digit grouping and with '.' as the decimal point,
    // as the format expects.
    out.imbue(std::locale::classic());

    family(out, "zrktamir_tables", "gauge", "Tables worked on by the last run, per database, operation and outcome.");
    // Every outcome is written even at zero, so each pass yields five series and a cleared problem
    // reads 0 instead of vanishing.
    for (const PassReport& pass : run.passes)
        for (Outcome outcome : kOutcomes)
            out << "zrktamir_tables{" << passLabels(pass) << ",outcome=\"" << outcomeName(outcome)
                << "\"} " << pass.count(outcome) << '\n';

    family(out, "zrktamir_problem_tables", "gauge",
           "Tables that need attention after the last run (problem or damaged), per database and operation.");
    for (const PassReport& pass : run.passes)
        out << "zrktamir_problem_tables{" << passLabels(pass) << "} " << problemCount(pass) << '\n';

    family(out, "zrktamir_problem_table", "gauge", "One series per table that needs attention after the last run.");
    for (const PassReport& pass : run.passes)
        for (const TableReport& table : pass.tables)
            if (isProblem(table.outcome))
                out << "zrktamir_problem_table{" << passLabels(pass) << ",table=\"" << labelValue(table.name)
                    << "\",outcome=\"" << outcomeName(table.outcome) << "\"} 1\n";

    family(out, "zrktamir_database_failed", "gauge",
           "1 when the last run could not finish its work on the database (unreachable, a statement refused).");
    // A database is flagged when it has its own error, or, with no database list recorded, when
    // the run as a whole failed; so "*" reads 1 when listing the databases failed.
    for (const std::string& database : databasesOf(run))
        out << "zrktamir_database_failed{database=\"" << labelValue(database) << "\"} "
            << (failed(run, database) || (run.databases.empty() && run.error) ? 1 : 0) << '\n';

    family(out, "zrktamir_run_duration_seconds", "gauge", "How long the last run took.");
    const std::chrono::duration<double> duration = run.finished - run.started;
    // Clamped at zero, so a finish time before the start never gives a negative duration.
    out << "zrktamir_run_duration_seconds " << std::max(duration.count(), 0.0) << '\n';
    family(out, "zrktamir_run_exit_code", "gauge",
           "Exit code of the last run: 0 all well, 1 problem tables, 2 the work could not be done, "
           "130 stopped by SIGINT, 143 stopped by SIGTERM.");
    out << "zrktamir_run_exit_code " << exitCode << '\n';
    family(out, "zrktamir_run_end_timestamp_seconds", "gauge", "When the last run ended, in seconds since 1970.");
    const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(run.finished.time_since_epoch());
    // Milliseconds are printed as seconds with three decimals, digit by digit so inner zeros stay:
    // 1234005 ms gives 1234.005.
    out << "zrktamir_run_end_timestamp_seconds " << ended.count() / 1000 << '.' << (ended.count() % 1000) / 100
        << (ended.count() % 100) / 10 << ended.count() % 10 << '\n';
    return out.str();
}

void writeMetricsFile(const std::filesystem::path& file, const RunRecord& run, int exitCode) {
    try {
        // The folder may rightly belong to the collector's account, which can
        // plant anything under our file's name: a link there is replaced,
        // never followed; nor is a link on the way another account could have
        // put there.
        files::replaceFile(file, metricsText(run, exitCode), 0644);
    } catch (const std::exception& error) {
        // Any failure is rethrown with the file's path ahead of the cause.
        throw std::runtime_error("Ölçüm dosyası yazılamadı: " + file.string() + ": " + error.what());
    }
}

}  // namespace zrk::cli
