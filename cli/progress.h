#pragma once
// The progress line drawn on a terminal while a pass runs.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "text/clock.h"

namespace zrk::cli {

using Clock = std::chrono::steady_clock;

// How long a table may take before the line shows its time.
inline constexpr std::chrono::seconds kShowTableTimeAfter{3};

// One line of at most `width` columns: a bar, "position/count", the estimated
// time left (from the tables finished so far), the time spent on the current
// table once it passes kShowTableTimeAfter, and the current table (already
// printable), cut at a character boundary when it does not fit.
std::string progressLine(std::size_t position, std::size_t count, std::size_t finished, const std::string& table,
                         Clock::duration elapsed, std::size_t width, Clock::duration onTable = {});

using text::clockText;  // "mm:ss", or "h:mm:ss" from an hour on

// Draws progressLine on a terminal in place: on every change (at most once
// per redraw interval) and, from a thread of its own, once per tick while
// nothing changes, so a table that waits shows its time growing. The line is
// erased whenever other output needs the terminal and when the display goes away.
class ProgressDisplay {
public:
    ProgressDisplay(std::ostream& terminal, std::size_t width,
                    Clock::duration redrawInterval = std::chrono::milliseconds(100),
                    Clock::duration tick = std::chrono::milliseconds(500));
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    void show();
    void hide();
    void setMaximum(std::size_t count);
    void setPosition(std::size_t position);
    void tableStarted(const std::string& table);
    void tableFinished();
    // Erases the line so that other output can take its place; it is drawn
    // again at the next change.
    void makeRoom();

private:
    void draw(bool force);  // mutex_ held
    void erase();           // mutex_ held
    void tick();

    std::ostream& terminal_;
    const std::size_t width_;
    const Clock::duration redrawInterval_;
    const Clock::duration tickInterval_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    bool visible_ = false;
    bool counted_ = false;
    bool held_ = false;  // erased for other output until the next change
    bool drawn_ = false;
    std::size_t count_ = 0;
    std::size_t position_ = 0;
    std::size_t finished_ = 0;
    std::string table_;
    Clock::time_point started_{};
    Clock::time_point tableSince_{};
    Clock::time_point lastDraw_{};
    std::thread ticker_;
};

}  // namespace zrk::cli
