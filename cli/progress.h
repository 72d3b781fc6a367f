#pragma once
// The progress line drawn on a terminal while a pass runs.

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace zrk::cli {

using Clock = std::chrono::steady_clock;

// One line of at most `width` columns: a bar, "position/count", the estimated
// time left (from the tables finished so far) and the current table, cut at
// a character boundary when it does not fit.
std::string progressLine(std::size_t position, std::size_t count, std::size_t finished, const std::string& table,
                         Clock::duration elapsed, std::size_t width);

// "mm:ss", or "h:mm:ss" from an hour on.
std::string clockText(std::chrono::seconds duration);

// Draws progressLine on a terminal in place, at most once per redraw interval
// (ten times a second by default) but always when the count changes. A
// line still drawn when the display goes away is ended, not erased, so the
// last position stays visible above an error message.
class ProgressDisplay {
public:
    ProgressDisplay(std::ostream& terminal, std::size_t width,
                    Clock::duration redrawInterval = std::chrono::milliseconds(100))
        : terminal_(terminal), width_(width), redrawInterval_(redrawInterval) {}
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    void show();
    void hide();
    void setMaximum(std::size_t count);
    void setPosition(std::size_t position);
    void tableStarted(const std::string& table);
    void tableFinished();
    // Erases the line so that other output can take its place; the next
    // update draws it again.
    void makeRoom();

private:
    void draw(bool force);

    std::ostream& terminal_;
    std::size_t width_;
    Clock::duration redrawInterval_;
    bool visible_ = false;
    bool counted_ = false;
    bool drawn_ = false;
    std::size_t count_ = 0;
    std::size_t position_ = 0;
    std::size_t finished_ = 0;
    std::string table_;
    Clock::time_point started_{};
    Clock::time_point lastDraw_{};
};

}  // namespace zrk::cli
