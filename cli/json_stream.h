#pragma once
// The run's JSON document written while the run goes, so that a table that
// ended well need not be kept until the end: the document's head with the
// first pass, each table as it finishes, the rest when the run ends. The text
// is exactly what dumping the whole document (jsonText) would give.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

#include "cli/report_output.h"

namespace zrk::cli {

class JsonStream {
public:
    explicit JsonStream(std::ostream& out) : out_(out) {}

    // A pass of `operation` on `database` begins; its members are written
    // with its first table or when it ends.
    void passStarted(const RunRecord& run, Operation operation, const std::string& database);
    void tableFinished(const TableReport& table);
    // The pass has ended, also on an error after its tables were listed.
    void passFinished(const PassReport& pass);
    // The pass ended on an error before it listed its tables: it is left out.
    void passAbandoned();
    // The rest of the document; the whole of it when no pass began.
    void runFinished(const RunRecord& run);

private:
    void openPass();
    void closeTables();

    std::ostream& out_;
    bool runOpen_ = false;
    std::size_t passesWritten_ = 0;
    std::optional<Json> pendingPass_;  // the members before the tables, not yet written
    bool passOpen_ = false;
    std::size_t tablesWritten_ = 0;
};

}  // namespace zrk::cli
