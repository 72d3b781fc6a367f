#pragma once
// The operator of a pass when it runs from a terminal, cron or a script:
// confirmations asked on the terminal or answered by options, a progress line
// on stderr when stderr is a terminal, and each table handed to the report
// as it finishes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/progress.h"
#include "cli/report_output.h"
#include "maintenance/operator.h"
#include "maintenance/stop_switch.h"

namespace zrk::cli {

// What the options answer before anyone is asked.
struct Answers {
    bool yes = false;        // every question Yes
    bool noAnalyze = false;  // the analyze question No
};

// true for E/Evet, false for h/Hayır (either case, Turkish letters), and
// nothing for any other answer, which is asked again. Just Enter is Evet.
std::optional<bool> parseAnswer(std::string_view answer);

inline constexpr const char* kNeedsTerminal =
    "Onay sorulamıyor: uçbirim yok. Gözetimsiz çalıştırmak için --yes verin "
    "(analizi atlamak için ayrıca --no-analyze).";

class TerminalOperator final : public Operator {
public:
    // `writer` receives the tables and passes (none for the connection test);
    // a stop request ends a question unanswered.
    TerminalOperator(ConnectionSettings settings, Answers answers, Console& console, ReportWriter* writer,
                     const StopSwitch* stop = nullptr);

    // Every message shown, in order ("Bağlantı Başarılı", completion messages...).
    const std::vector<std::string>& messages() const { return messages_; }
    // A pass has returned: its summary goes to the report.
    void passFinished(const PassReport& pass);

    ConnectionSettings connectionSettings() const override { return settings_; }
    void showProgress() override;
    void hideProgress() override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    std::string statusLine() const override { return statusLine_; }
    void setStatusLine(const std::string& text) override { statusLine_ = text; }
    void appendToStatusLine(const std::string& entry) override { statusLine_ += entry; }
    void showMessage(const std::string& text) override { messages_.push_back(text); }
    bool confirm(const std::string& question) override;
    void setWaitCursor(bool) override {}
    void processEvents() override {}
    void tableStarted(std::size_t index, std::size_t count, const std::string& table) override;
    void tableFinished(const TableReport& report) override;

private:
    ConnectionSettings settings_;
    Answers answers_;
    Console& console_;
    ReportWriter* writer_;
    const StopSwitch* stop_;
    std::optional<ProgressDisplay> progress_;
    std::string statusLine_;
    std::vector<std::string> messages_;
};

}  // namespace zrk::cli
