#include "cli/terminal_operator.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "cli/report_output.h"
#include "maintenance/passes.h"
#include "text/ascii.h"

namespace zrk::cli {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool isYesAnswer(std::string_view answer) {
    static constexpr std::array<std::string_view, 5> kYes{"", "e", "evet", "y", "yes"};
    const std::string lower = text::asciiLower(trimmed(answer));
    return std::find(kYes.begin(), kYes.end(), lower) != kYes.end();
}

TerminalOperator::TerminalOperator(ConnectionSettings settings, Answers answers, Console& console,
                                   std::ostream* textOut)
    : settings_(std::move(settings)), answers_(answers), console_(console), textOut_(textOut) {
    if (console_.errorIsTerminal) progress_.emplace(console_.err, console_.errorColumns);
}

void TerminalOperator::showProgress() {
    if (progress_) progress_->show();
}

void TerminalOperator::hideProgress() {
    if (progress_) progress_->hide();
}

void TerminalOperator::setProgressMaximum(int maximum) {
    if (progress_) progress_->setMaximum(static_cast<std::size_t>(std::max(maximum, 0)));
}

void TerminalOperator::setProgressPosition(int position) {
    if (progress_) progress_->setPosition(static_cast<std::size_t>(std::max(position, 0)));
}

void TerminalOperator::tableStarted(std::size_t, std::size_t, const std::string& table) {
    if (progress_) progress_->tableStarted(table);
}

void TerminalOperator::tableFinished(const TableReport& report) {
    if (textOut_ != nullptr) {
        makeRoomForOutput();
        printTableText(*textOut_, report);
    }
    if (progress_) progress_->tableFinished();
}

void TerminalOperator::showMessage(const std::string& text) {
    messages_.push_back(text);
    if (textOut_ == nullptr) return;
    makeRoomForOutput();
    *textOut_ << text << '\n' << std::flush;
}

bool TerminalOperator::confirm(const std::string& question) {
    if (answers_.noAnalyze && question == kConfirmAnalyze) return false;
    if (answers_.yes) return true;
    if (!console_.inputIsTerminal) throw std::runtime_error(kNeedsTerminal);
    if (progress_) progress_->makeRoom();
    console_.out << std::flush;
    console_.err << question << " (E/h) " << std::flush;
    std::string answer;
    if (!std::getline(console_.in, answer)) {
        console_.err << '\n';
        return false;
    }
    return isYesAnswer(answer);
}

void TerminalOperator::makeRoomForOutput() {
    if (progress_ && console_.outputIsTerminal) progress_->makeRoom();
}

}  // namespace zrk::cli
