/*
 * Puts a checked copy back in place of its tables' files. checkedCopy validates the folder and
 * picks the tables, optionally just one; a single confirmation names them all. Each table then
 * gets its own connection to its own database, restoreTable swaps the files, and the connection is
 * marked closed. Text output is written per table as it is done; JSON is gathered and written as
 * one line after the last table.
 */
#include "cli/restore.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "cli/printable.h"
#include "cli/terminal_operator.h"
#include "maintenance/copy_restore.h"
#include "maintenance/passes.h"

namespace zrk::cli {

int restoreCopy(const ConnectionSettings& settings, const CliOptions& options, Console& console, ServerNote& note) {
    const std::vector<CopiedTable> tables = checkedCopy(*options.copyFolder, options.restoreTable);
    std::string names;
    for (const CopiedTable& table : tables) names += (names.empty() ? "" : ", ") + table.database + "." + table.table;
    TerminalOperator op(settings, Answers{options.yes, false}, console, nullptr);
    // Declining touches nothing and exits with kExitProblems.
    if (!op.confirm("Şu tabloların dosyaları kopyadakilerle değiştirilsin mi ? " + names)) return kExitProblems;

    nlohmann::json restored = nlohmann::json::array();
    for (const CopiedTable& table : tables) {
        // Tables of the copy may belong to different databases, so each connects with its own
        // database name.
        ConnectionSettings one = settings;
        one.database = table.database;
        RunConnection connection(note);
        db::DatabaseQuery query(connection.component());
        configureAndConnect(connection, one);
        const RestoredTable done = restoreTable(query, connection, *options.copyFolder, table,
                                                std::chrono::system_clock::now());
        // Marked closed before the next table's connection is made.
        connection.setConnected(false);
        if (options.format == Format::Json) {
            restored.push_back({{"database", done.database},
                                {"table", done.table},
                                {"restored", done.restored},
                                {"kept_aside", done.keptAside},
                                {"note", done.note.empty() ? nlohmann::json(nullptr) : nlohmann::json(done.note)}});
            // JSON writes nothing per table; the entry waits for the final document.
            continue;
        }
        console.out << "geri kondu: " << printable(done.database + "." + done.table) << " (kopya: "
                    << printable(table.time) << ")\n";
        for (const std::string& file : done.restored) console.out << "    dosya: " << printable(file) << '\n';
        for (const std::string& file : done.keptAside) console.out << "    yerine konan dosya kenarda: " << printable(file) << '\n';
        if (!done.note.empty()) console.out << "    not: " << printable(done.note) << '\n';
        console.out << std::flush;
    }
    // dump(-1) writes the document on one line, with invalid UTF-8 replaced rather than failing.
    if (options.format == Format::Json)
        console.out << nlohmann::json{{"operation", "restore"}, {"folder", options.copyFolder->string()}, {"tables", restored}}
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    << '\n';
    return kExitOk;
}

}  // namespace zrk::cli
