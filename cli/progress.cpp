/*
 * Draws a one-line progress bar on a terminal and keeps it current from a background thread. The
 * caller announces a pass with show, then calls setMaximum once the table count is known,
 * tableStarted and tableFinished for each table, and makeRoom before printing its own line. Every
 * one of these takes mutex_, which also guards the ticker's redraws. The destructor erases the
 * line and joins the thread.
 */
#include "cli/progress.h"

#include <algorithm>

#include "text/utf8.h"

namespace zrk::cli {
namespace {

constexpr const char* kEraseLine = "\r\x1b[K";

// The longest prefix of `text` of at most `columns` characters.
std::string firstColumns(const std::string& text, std::size_t columns) {
    // Counts only lead bytes, so a cut never falls inside a multi-byte letter; a `columns` of 0
    // gives an empty string.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text::isUtf8Continuation(text[i])) continue;
        if (seen == columns) return text.substr(0, i);
        ++seen;
    }
    return text;
}

std::chrono::seconds wholeSeconds(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration);
}

}  // namespace

std::string progressLine(std::size_t position, std::size_t count, std::size_t finished, const std::string& table,
                         Clock::duration elapsed, std::size_t width, Clock::duration onTable) {
    const std::size_t barWidth = width >= 60 ? 20 : 10;
    // At width 80 the bar has 20 cells, and 10 of 50 tables finished fill 20*10/50 = 4 of them; a
    // count of 0 shows a full bar.
    const std::size_t filled = count == 0 ? barWidth : std::min(barWidth, barWidth * finished / count);
    std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "] ";
    line += std::to_string(position) + "/" + std::to_string(count);

    std::string left = "--:--";
    // The mean time per finished table times the tables still to go: 10 finished in 300 s leaves
    // 40 * 30 s = 1200 s. Before any table finishes, or if more finish than were counted, it stays
    // `--:--`.
    if (finished > 0 && finished <= count) {
        const auto perTable = elapsed / finished;
        left = clockText(wholeSeconds(perTable * (count - finished)));
    }
    line += "  kalan " + left;
    if (!table.empty()) {
        line += "  ";
        // Before the name, so that a long name cannot push it off the line.
        if (onTable >= kShowTableTimeAfter) line += "[" + clockText(wholeSeconds(onTable)) + "] ";
        line += table;
    }
    // Cut one column short of the width, so a drawn line never reaches the terminal's last column.
    return firstColumns(line, width > 0 ? width - 1 : 0);
}

ProgressDisplay::ProgressDisplay(std::ostream& terminal, std::size_t width, Clock::duration redrawInterval,
                                 Clock::duration tick)
    : terminal_(terminal), width_(width), redrawInterval_(redrawInterval), tickInterval_(tick) {
    // The thread uses this object's members, so the destructor must stop and join it before they
    // are destroyed.
    ticker_ = std::thread([this] { this->tick(); });
}

ProgressDisplay::~ProgressDisplay() {
    {
        // ending_ set under the lock stops every later draw, and the line is erased before the
        // thread ends.
        std::lock_guard lock(mutex_);
        ending_ = true;
        erase();
    }
    wake_.notify_one();
    ticker_.join();
}

void ProgressDisplay::show() {
    std::lock_guard lock(mutex_);
    visible_ = true;
    // Resets all state for a new pass; nothing is drawn until setMaximum sets counted_.
    counted_ = held_ = false;
    count_ = position_ = finished_ = 0;
    table_.clear();
    started_ = tableSince_ = Clock::now();
}

void ProgressDisplay::hide() {
    std::lock_guard lock(mutex_);
    visible_ = false;
    erase();
}

void ProgressDisplay::setMaximum(std::size_t count) {
    std::lock_guard lock(mutex_);
    count_ = count;
    counted_ = true;
    draw(true);
}

void ProgressDisplay::setPosition(std::size_t position) {
    std::lock_guard lock(mutex_);
    position_ = position;
    draw(false);
}

void ProgressDisplay::tableStarted(const std::string& table) {
    std::lock_guard lock(mutex_);
    table_ = table;
    tableSince_ = Clock::now();
    draw(false);
}

void ProgressDisplay::tableFinished() {
    std::lock_guard lock(mutex_);
    ++finished_;
    // The last table forces a draw, so the full bar appears even within the redraw interval.
    draw(finished_ == count_);
}

void ProgressDisplay::makeRoom() {
    std::lock_guard lock(mutex_);
    erase();
    // held_ keeps the ticker from redrawing over what the caller prints next; the next event's
    // draw clears it.
    held_ = true;
}

void ProgressDisplay::erase() {
    if (!drawn_) return;
    terminal_ << kEraseLine << std::flush;
    drawn_ = false;
}

void ProgressDisplay::draw(bool force) {
    held_ = false;
    // Nothing to show before the table list is in.
    if (!visible_ || !counted_ || ending_) return;
    const auto now = Clock::now();
    // An unforced draw is skipped when the line was drawn less than redrawInterval_ ago.
    if (!force && drawn_ && now - lastDraw_ < redrawInterval_) return;
    lastDraw_ = now;
    terminal_ << kEraseLine
              << progressLine(position_, count_, finished_, table_, now - started_, width_, now - tableSince_)
              << std::flush;
    drawn_ = true;
}

void ProgressDisplay::tick() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        wake_.wait_for(lock, tickInterval_);
        // Redraws only when nothing was drawn for a whole tick, so the elapsed times keep moving
        // during a long table; an early or spurious wake fails this test.
        if (!ending_ && !held_ && Clock::now() - lastDraw_ >= tickInterval_) {
            draw(true);
        }
    }
}

}  // namespace zrk::cli
