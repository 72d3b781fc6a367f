/*
 * Runs a maintenance pass's operator callbacks against a console: progress calls go to a
 * ProgressDisplay that exists only when stderr is a terminal, finished tables and passes go to an
 * optional ReportWriter, messages are only collected, and confirm() answers from the options or
 * asks on the terminal, parsing Turkish yes/no answers.
 */
#include "cli/terminal_operator.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "cli/printable.h"
#include "maintenance/passes.h"

namespace zrk::cli {
namespace {

// Only ASCII spaces, tabs, CR and LF are stripped; an answer of only blanks becomes empty, which
// parseAnswer reads as Yes.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Lower case as Turkish writes it: I is ı, İ is i.
std::string turkishLower(std::string_view text) {
    // Works on UTF-8 bytes: "HAYIR" becomes "hayır", "EVET" becomes "evet", and bytes outside A-Z,
    // including those of already lower-case Turkish letters, are copied unchanged.
    std::string lower;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == 'I') {
            lower += "ı";
        } else if (text.substr(i, 2) == "İ") {
            lower += 'i';
            ++i;
        } else {
            lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return lower;
}

}  // namespace

// Compares whole words after trimming and lowering: "  Evet\n" gives true, "HAYIR" gives false
// (via "hayır"), "ev" gives nothing.
std::optional<bool> parseAnswer(std::string_view answer) {
    static constexpr std::array<std::string_view, 3> kYes{"", "e", "evet"};
    static constexpr std::array<std::string_view, 3> kNo{"h", "hayır", "hayir"};
    const std::string word = turkishLower(trimmed(answer));
    if (std::find(kYes.begin(), kYes.end(), word) != kYes.end()) return true;
    if (std::find(kNo.begin(), kNo.end(), word) != kNo.end()) return false;
    return std::nullopt;
}

TerminalOperator::TerminalOperator(ConnectionSettings settings, Answers answers, Console& console,
                                   ReportWriter* writer, const StopSwitch* stop)
    : settings_(std::move(settings)), answers_(answers), console_(console), writer_(writer), stop_(stop) {
    // Without a terminal on stderr there is no progress line, and every progress call below does
    // nothing.
    if (console_.errorIsTerminal) progress_.emplace(console_.err, console_.errorColumns);
}

void TerminalOperator::passFinished(const PassReport& pass) {
    // The progress line is cleared before the writer prints the pass summary, so the two do not
    // share a line.
    if (progress_) progress_->makeRoom();
    if (writer_ != nullptr) writer_->passFinished(pass);
}

void TerminalOperator::showProgress() {
    if (progress_) progress_->show();
}

void TerminalOperator::hideProgress() {
    if (progress_) progress_->hide();
}

void TerminalOperator::setProgressMaximum(int maximum) {
    // Negative values are clamped to 0 before the unsigned conversion, which would otherwise turn
    // them into huge sizes.
    if (progress_) progress_->setMaximum(static_cast<std::size_t>(std::max(maximum, 0)));
}

void TerminalOperator::setProgressPosition(int position) {
    if (progress_) progress_->setPosition(static_cast<std::size_t>(std::max(position, 0)));
}

void TerminalOperator::tableStarted(std::size_t, std::size_t, const std::string& table) {
    if (progress_) progress_->tableStarted(qualifiedName(settings_.database, table));
}

void TerminalOperator::tableFinished(const TableReport& report) {
    // The line is erased only when the terminal it is on gets output.
    if (progress_ && (isProblem(report.outcome) || console_.outputIsTerminal)) progress_->makeRoom();
    if (writer_ != nullptr) writer_->tableFinished(settings_.database, report);
    if (progress_) progress_->tableFinished();
}

bool TerminalOperator::confirm(const std::string& question) {
    // Checked before answers_.yes, so --yes with --no-analyze still declines the analyze question.
    if (answers_.noAnalyze && question == kConfirmAnalyze) return false;
    if (answers_.yes) return true;
    Terminal* terminal = console_.terminal;
    // With neither option set and no terminal, nobody can answer, so the question becomes an error
    // carrying kNeedsTerminal.
    if (terminal == nullptr) throw std::runtime_error(kNeedsTerminal);
    // Clearing the progress line and flushing stdout first puts the question after any output
    // already written.
    if (progress_) progress_->makeRoom();
    console_.out << std::flush;
    for (;;) {
        terminal->write(question + " (E/h) ");
        const std::optional<std::string> answer = terminal->readLine(stop_);
        // No line read, as when a stop request ends the wait, counts as No; the newline ends the
        // prompt's line.
        if (!answer) {
            terminal->write("\n");
            return false;
        }
        if (const std::optional<bool> yes = parseAnswer(*answer)) return *yes;
        // Any answer parseAnswer does not recognise prints this hint, and the question is asked
        // again.
        terminal->write("Evet için E, Hayır için h yazın.\n");
    }
}

}  // namespace zrk::cli
