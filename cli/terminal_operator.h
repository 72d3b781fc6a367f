#pragma once
// The operator of a pass when it runs from a terminal, cron or a script:
// confirmations asked on the terminal or answered by options, a progress line
// on stderr when stderr is a terminal, and the tables and completion messages
// printed as text as they come when `textOut` is given.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/progress.h"
#include "maintenance/operator.h"

namespace zrk::cli {

// What the options answer before anyone is asked.
struct Answers {
    bool yes = false;        // every question Yes
    bool noAnalyze = false;  // the analyze question No
};

// "E", "evet", "y", "yes" in any case, or just Enter (Yes is the default) are Yes.
bool isYesAnswer(std::string_view answer);

inline constexpr const char* kNeedsTerminal =
    "Onay sorulamıyor: giriş bir uçbirim değil. Gözetimsiz çalıştırmak için --yes verin "
    "(analizi atlamak için ayrıca --no-analyze).";

class TerminalOperator final : public Operator {
public:
    TerminalOperator(ConnectionSettings settings, Answers answers, Console& console, std::ostream* textOut);

    // Every message shown, in order ("Bağlantı Başarılı", completion messages...).
    const std::vector<std::string>& messages() const { return messages_; }

    ConnectionSettings connectionSettings() const override { return settings_; }
    void showProgress() override;
    void hideProgress() override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    std::string statusLine() const override { return statusLine_; }
    void setStatusLine(const std::string& text) override { statusLine_ = text; }
    void appendToStatusLine(const std::string& entry) override { statusLine_ += entry; }
    void showMessage(const std::string& text) override;
    bool confirm(const std::string& question) override;
    void setWaitCursor(bool) override {}
    void processEvents() override {}
    void tableStarted(std::size_t index, std::size_t count, const std::string& table) override;
    void tableFinished(const TableReport& report) override;

private:
    // Clears the progress line when it shares the terminal with stdout.
    void makeRoomForOutput();

    ConnectionSettings settings_;
    Answers answers_;
    Console& console_;
    std::ostream* textOut_;
    std::optional<ProgressDisplay> progress_;
    std::string statusLine_;
    std::vector<std::string> messages_;
};

}  // namespace zrk::cli
