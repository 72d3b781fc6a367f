#pragma once
// A scripted "server" that several sessions can use from several threads at
// once, and an operator that records its calls and the thread that made them.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "maintenance/operator.h"
#include "maintenance/parallel_pass.h"
#include "maintenance/report.h"
#include "tests/maintenance/fakes.h"

namespace zrk::test {

struct ScriptedResult {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// What the server answers, by exact statement text. Read-only while a pass runs.
struct Script {
    std::map<std::string, ScriptedResult> results;
    std::map<std::string, std::string> rejected;                  // statement -> server message
    std::map<std::string, std::chrono::milliseconds> delays;      // statement -> time it takes
    std::string connectError;
};

// Every statement that finished, across all sessions, in the order it finished.
class FinishLog {
public:
    void add(std::string statement) {
        std::lock_guard lock(mutex_);
        statements_.push_back(std::move(statement));
    }
    std::vector<std::string> statements() const {
        std::lock_guard lock(mutex_);
        return statements_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> statements_;
};

class ScriptedConnection : public Connection {
public:
    explicit ScriptedConnection(const Script& script) : script_(script) {}
    void configure(const ConnectionSettings& settings) override { settings_ = settings; }
    void setConnected(bool connected) override {
        if (connected && !connected_ && !script_.connectError.empty()) throw std::runtime_error(script_.connectError);
        connected_ = connected;
    }
    bool connected() const override { return connected_; }

private:
    const Script& script_;
    ConnectionSettings settings_;
    bool connected_ = false;
};

// The statements one session ran; outlives the session, which the pass owns.
using SessionLog = std::vector<std::string>;

class ScriptedQuery : public Query {
public:
    ScriptedQuery(const Script& script, ScriptedConnection& connection, std::shared_ptr<SessionLog> ran,
                  FinishLog& finished)
        : script_(script), connection_(connection), ran_(std::move(ran)), finished_(finished) {}

    void setSql(std::string sql) override { sql_ = std::move(sql); }
    void open() override {
        if (!connection_.connected()) throw std::runtime_error("not connected");
        ran_->push_back(sql_);
        if (auto delay = script_.delays.find(sql_); delay != script_.delays.end())
            std::this_thread::sleep_for(delay->second);
        finished_.add(sql_);
        if (auto it = script_.rejected.find(sql_); it != script_.rejected.end())
            throw std::runtime_error("SQL Error: " + it->second);
        auto it = script_.results.find(sql_);
        if (it == script_.results.end()) throw std::runtime_error("Can not open a Resultset");
        current_ = &it->second;
        row_ = 0;
    }
    void close() override { current_ = nullptr; }
    bool eof() const override { return current_ == nullptr || row_ >= current_->rows.size(); }
    void next() override { ++row_; }
    std::string field(std::size_t index) const override { return current_->rows.at(row_).at(index); }
    std::string fieldByName(std::string_view name) const override {
        for (std::size_t i = 0; i < current_->columns.size(); ++i) {
            if (lower(current_->columns[i]) == lower(std::string(name))) return field(i);
        }
        throw std::runtime_error("ZQuery1: Field '" + std::string(name) + "' not found");
    }

private:
    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    const Script& script_;
    ScriptedConnection& connection_;
    std::shared_ptr<SessionLog> ran_;
    FinishLog& finished_;
    std::string sql_;
    const ScriptedResult* current_ = nullptr;
    std::size_t row_ = 0;
};

// Makes sessions against one script and keeps the log of each one it made.
class SessionMaker {
public:
    explicit SessionMaker(const Script& script) : script_(script) {}

    Session operator()() {
        auto connection = std::make_unique<ScriptedConnection>(script_);
        logs.push_back(std::make_shared<SessionLog>());
        auto query = std::make_unique<ScriptedQuery>(script_, *connection, logs.back(), finished);
        return Session{std::move(connection), std::move(query)};
    }
    SessionFactory factory() {
        return [this] { return (*this)(); };
    }

    FinishLog finished;
    std::vector<std::shared_ptr<SessionLog>> logs;

private:
    const Script& script_;
};

// Records the calls that matter here, each with the thread that made it.
class ThreadRecordingOperator : public Operator {
public:
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
    std::vector<std::string> finishedTables;
    std::vector<std::string> messages;
    std::string status;
    std::vector<bool> answers;  // consumed in order; missing answers are No

    ConnectionSettings connectionSettings() const override { return networkSettings("h", "shop", "u", "p"); }
    void showProgress() override { record("progress shown"); }
    void hideProgress() override { record("progress hidden"); }
    void setProgressMaximum(int maximum) override { record("max " + std::to_string(maximum)); }
    void setProgressPosition(int position) override { record("position " + std::to_string(position)); }
    std::string statusLine() const override { return status; }
    void setStatusLine(const std::string& text) override {
        record("status");
        status = text;
    }
    void showMessage(const std::string& text) override {
        record("message");
        messages.push_back(text);
    }
    bool confirm(const std::string& question) override {
        record("confirm " + question);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    void setWaitCursor(bool) override { record("cursor"); }
    void processEvents() override { record("events"); }
    void tableStarted(std::size_t index, std::size_t count, const std::string& table) override {
        record("started " + std::to_string(index) + "/" + std::to_string(count) + " " + table);
    }
    void tableFinished(const TableReport& report) override {
        record("finished " + report.name);
        finishedTables.push_back(report.name);
    }

private:
    // Locked, so that a call from a worker shows up as a wrong thread id
    // rather than as a crash.
    void record(std::string event) {
        std::lock_guard lock(mutex_);
        events.push_back(std::move(event));
        threads.push_back(std::this_thread::get_id());
    }
    std::mutex mutex_;
};

}  // namespace zrk::test
