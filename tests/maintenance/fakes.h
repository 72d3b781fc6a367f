#pragma once
// A scripted connection and a recording operator for the maintenance core.

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "maintenance/connection.h"
#include "maintenance/operator.h"

namespace zrk::test {

// A result set: column names and rows of text.
struct FakeResult {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// Every statement sent and every connect are appended to one shared log, so
// tests can check the order of what reached the "server".
class FakeConnection : public Connection {
public:
    explicit FakeConnection(std::vector<std::string>& log) : log_(log) {}
    void configure(const ConnectionSettings& settings) override { settings_ = settings; }
    void setConnected(bool connected) override {
        if (connected == connected_) return;
        if (connected) {
            log_.push_back("connect " + settings_.database);
            if (!connectError.empty()) throw std::runtime_error(connectError);
        } else {
            log_.push_back("disconnect");
        }
        connected_ = connected;
    }
    bool connected() const override { return connected_; }
    void cancelStatement() override { log_.push_back("cancel"); }

    std::string connectError;
    ConnectionSettings settings_;

private:
    std::vector<std::string>& log_;
    bool connected_ = false;
};

class FakeQuery : public Query {
public:
    FakeQuery(FakeConnection& connection, std::vector<std::string>& log) : connection_(connection), log_(log) {}

    // Results by exact statement text; a statement without one has no result set.
    std::map<std::string, FakeResult> results;
    // Statements the server rejects, with its message.
    std::map<std::string, std::string> rejected;
    // Runs as each statement reaches the "server", before it answers.
    std::function<void(const std::string& sql)> onOpen;
    // Answers used up in order before `results` answers the same statement
    // (a check that finds damage, then the clean check after the repair).
    std::map<std::string, std::deque<FakeResult>> firstAnswers;
    // Results for every statement that starts with the key, when none matches exactly.
    std::map<std::string, FakeResult> resultsByPrefix;

    void setSql(std::string sql) override { sql_ = std::move(sql); }
    void open() override {
        if (!connection_.connected()) throw std::runtime_error("not connected");
        log_.push_back(sql_);
        if (onOpen) onOpen(sql_);
        if (auto it = rejected.find(sql_); it != rejected.end()) throw std::runtime_error("SQL Error: " + it->second);
        row_ = 0;
        if (auto first = firstAnswers.find(sql_); first != firstAnswers.end() && !first->second.empty()) {
            answered_ = first->second.front();
            first->second.pop_front();
            current_ = &answered_;
            return;
        }
        if (auto it = results.find(sql_); it != results.end()) {
            current_ = &it->second;
            return;
        }
        for (const auto& [prefix, result] : resultsByPrefix) {
            if (sql_.rfind(prefix, 0) == 0) {
                current_ = &result;
                return;
            }
        }
        throw std::runtime_error("Can not open a Resultset");
    }
    // Statements without a result set are logged like the others.
    void execute() override {
        if (!connection_.connected()) throw std::runtime_error("not connected");
        log_.push_back(sql_);
        if (onOpen) onOpen(sql_);
        if (auto it = rejected.find(sql_); it != rejected.end()) throw std::runtime_error("SQL Error: " + it->second);
    }
    void close() override { current_ = nullptr; }
    bool eof() const override { return current_ == nullptr || row_ >= current_->rows.size(); }
    void next() override { ++row_; }
    std::string field(std::size_t index) const override { return current_->rows.at(row_).at(index); }
    std::string fieldByName(std::string_view name) const override {
        for (std::size_t i = 0; i < current_->columns.size(); ++i) {
            const std::string& column = current_->columns[i];
            if (column.size() == name.size() &&
                std::equal(column.begin(), column.end(), name.begin(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return field(i);
        }
        throw std::runtime_error("ZQuery1: Field '" + std::string(name) + "' not found");
    }

private:
    FakeConnection& connection_;
    std::vector<std::string>& log_;
    std::string sql_;
    const FakeResult* current_ = nullptr;
    FakeResult answered_;
    std::size_t row_ = 0;
};

// "mysql-5" settings with the given fields and every other one left default.
inline ConnectionSettings networkSettings(std::string host, std::string database, std::string user,
                                          std::string password) {
    ConnectionSettings settings;
    settings.protocol = "mysql-5";
    settings.host = std::move(host);
    settings.database = std::move(database);
    settings.user = std::move(user);
    settings.password = std::move(password);
    return settings;
}

// Records every call as a line of text; answers confirmations from a script.
class RecordingOperator : public Operator {
public:
    std::vector<std::string> events;
    std::vector<bool> answers;  // consumed in order; missing answers are No
    std::string status;
    ConnectionSettings settings = networkSettings("localhost", "shop", "root", "secret");
    bool waiting = false;

    ConnectionSettings connectionSettings() const override { return settings; }
    void showProgress() override { events.push_back("progress shown"); }
    void hideProgress() override { events.push_back("progress hidden"); }
    void setProgressMaximum(int maximum) override { events.push_back("max " + std::to_string(maximum)); }
    void setProgressPosition(int position) override { events.push_back("position " + std::to_string(position)); }
    std::string statusLine() const override { return status; }
    void setStatusLine(const std::string& text) override {
        status = text;
        events.push_back("status '" + text + "'");
    }
    void showMessage(const std::string& text) override { events.push_back("message " + text); }
    bool confirm(const std::string& question) override {
        events.push_back("confirm " + question);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    void setWaitCursor(bool on) override {
        waiting = on;
        events.push_back(on ? "cursor wait" : "cursor default");
    }
    void processEvents() override { events.push_back("events"); }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind("message ", 0) == 0) out.push_back(e.substr(8));
        return out;
    }
};

}  // namespace zrk::test
