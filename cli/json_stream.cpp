/*
 * Streams the run's JSON document piece by piece. The run head opens at the first pass. Each
 * pass's head is held until its first table or its end, so a pass abandoned before then leaves no
 * trace. The closing brackets and tail members come last. The counts of passes and tables written
 * decide where commas go, and nested re-indents each dumped value to its depth.
 */
#include "cli/json_stream.h"

namespace zrk::cli {
namespace {

// The document's nesting: the run's members, its passes, a pass's members, its tables.
constexpr int kRunMembers = 1;
constexpr int kPasses = 2;
constexpr int kPassMembers = 3;
constexpr int kTables = 4;

// Two spaces per level, so depth 4 gives eight spaces.
std::string indent(int depth) { return std::string(2 * static_cast<std::size_t>(depth), ' '); }

// `value` as jsonText shows it `depth` levels deep in a document.
std::string nested(const Json& value, int depth) {
    const std::string text = jsonText(value);
    const std::string margin = indent(depth);
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        shown += c;
        // Each line after the first of a multi-line value is shifted by the depth's margin, so a
        // value dumped at column zero lines up inside the document.
        if (c == '\n') shown += margin;
    }
    return shown;
}

// The object's members, each on its own line; `first` says whether a member
// of the same object was written before.
void writeMembers(std::ostream& out, const Json& object, int depth, bool first) {
    for (const auto& [key, value] : object.items()) {
        // Only a first member goes without a leading comma; passing false continues an object that
        // already has members.
        out << (first ? "\n" : ",\n") << indent(depth) << jsonText(Json(key)) << ": " << nested(value, depth);
        first = false;
    }
}

}  // namespace

void JsonStream::passStarted(const RunRecord& run, Operation operation, const std::string& database) {
    if (!runOpen_) {
        out_ << '{';
        writeMembers(out_, runHeadJson(run), kRunMembers, true);
        out_ << ",\n" << indent(kRunMembers) << "\"passes\": [";
        runOpen_ = true;
    }
    // Held, not written, so that passAbandoned can still discard it.
    pendingPass_ = passHeadJson(operation, database);
}

void JsonStream::openPass() {
    if (passOpen_ || !pendingPass_) return;
    out_ << (passesWritten_ > 0 ? ",\n" : "\n") << indent(kPasses) << '{';
    writeMembers(out_, *pendingPass_, kPassMembers, true);
    out_ << ",\n" << indent(kPassMembers) << "\"tables\": [";
    pendingPass_.reset();
    passOpen_ = true;
    tablesWritten_ = 0;
}

void JsonStream::tableFinished(const TableReport& table) {
    openPass();
    // With no pass pending or open, the table is dropped.
    if (!passOpen_) return;
    out_ << (tablesWritten_ > 0 ? ",\n" : "\n") << indent(kTables) << nested(tableJson(table), kTables);
    ++tablesWritten_;
}

void JsonStream::closeTables() {
    // An empty table list stays as "[]" on one line.
    if (tablesWritten_ > 0) out_ << '\n' << indent(kPassMembers);
    out_ << ']';
}

void JsonStream::passFinished(const PassReport& pass) {
    openPass();
    if (!passOpen_) return;
    closeTables();
    writeMembers(out_, passTailJson(pass), kPassMembers, false);
    out_ << '\n' << indent(kPasses) << '}' << std::flush;
    passOpen_ = false;
    ++passesWritten_;
}

void JsonStream::passAbandoned() {
    pendingPass_.reset();
    if (!passOpen_) return;
    // Tables were written, so the pass stays, without a summary.
    closeTables();
    writeMembers(out_, Json{{"interrupted", false}, {"summary", nullptr}}, kPassMembers, false);
    out_ << '\n' << indent(kPasses) << '}' << std::flush;
    passOpen_ = false;
    ++passesWritten_;
}

void JsonStream::runFinished(const RunRecord& run) {
    if (!runOpen_) {
        // No pass began, so nothing was streamed yet; the whole run document is written at once.
        out_ << jsonText(runJson(run)) << '\n' << std::flush;
        return;
    }
    // A pass still open here is closed as abandoned, keeping its tables.
    if (passOpen_) passAbandoned();
    if (passesWritten_ > 0) out_ << '\n' << indent(kRunMembers);
    out_ << ']';
    writeMembers(out_, runTailJson(run), kRunMembers, false);
    out_ << "\n}\n" << std::flush;
    runOpen_ = false;
}

}  // namespace zrk::cli
