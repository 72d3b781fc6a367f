#include "cli/progress.h"

#include <algorithm>

namespace zrk::cli {
namespace {

constexpr const char* kEraseLine = "\r\x1b[K";

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest prefix of `text` of at most `columns` characters.
std::string firstColumns(const std::string& text, std::size_t columns) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuationByte(text[i])) continue;
        if (seen == columns) return text.substr(0, i);
        ++seen;
    }
    return text;
}

}  // namespace

std::string clockText(std::chrono::seconds duration) {
    const long long total = std::max<long long>(duration.count(), 0);
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long seconds = total % 60;
    auto twoDigits = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    return (hours > 0 ? std::to_string(hours) + ":" : "") + twoDigits(minutes) + ":" + twoDigits(seconds);
}

std::string progressLine(std::size_t position, std::size_t count, std::size_t finished, const std::string& table,
                         Clock::duration elapsed, std::size_t width) {
    const std::size_t barWidth = width >= 60 ? 20 : 10;
    const std::size_t filled = count == 0 ? barWidth : std::min(barWidth, barWidth * finished / count);
    std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "] ";
    line += std::to_string(position) + "/" + std::to_string(count);

    std::string left = "--:--";
    if (finished > 0 && finished <= count) {
        const auto perTable = elapsed / finished;
        left = clockText(std::chrono::duration_cast<std::chrono::seconds>(perTable * (count - finished)));
    }
    line += "  kalan " + left;
    if (!table.empty()) line += "  " + table;
    return firstColumns(line, width > 0 ? width - 1 : 0);
}

ProgressDisplay::~ProgressDisplay() {
    if (drawn_) terminal_ << "\n" << std::flush;
}

void ProgressDisplay::show() {
    visible_ = true;
    counted_ = false;
    count_ = position_ = finished_ = 0;
    table_.clear();
    started_ = Clock::now();
}

void ProgressDisplay::hide() {
    visible_ = false;
    makeRoom();
}

void ProgressDisplay::setMaximum(std::size_t count) {
    count_ = count;
    counted_ = true;
    draw(true);
}

void ProgressDisplay::setPosition(std::size_t position) {
    position_ = position;
    draw(false);
}

void ProgressDisplay::tableStarted(const std::string& table) {
    table_ = table;
    draw(false);
}

void ProgressDisplay::tableFinished() {
    ++finished_;
    draw(finished_ == count_);
}

void ProgressDisplay::makeRoom() {
    if (!drawn_) return;
    terminal_ << kEraseLine << std::flush;
    drawn_ = false;
}

void ProgressDisplay::draw(bool force) {
    // Nothing to show before the table list is in.
    if (!visible_ || !counted_) return;
    const auto now = Clock::now();
    if (!force && drawn_ && now - lastDraw_ < redrawInterval_) return;
    lastDraw_ = now;
    terminal_ << kEraseLine << progressLine(position_, count_, finished_, table_, now - started_, width_) << std::flush;
    drawn_ = true;
}

}  // namespace zrk::cli
