#pragma once
// The line the progress bar carries during a pass: where the pass is, the
// table in hand and, once it takes a while, for how long; whether it waits
// for another session's lock, and whether the pass is stopping.

#include <chrono>
#include <string>

namespace zrk::gui {

// How long a table may take before its time is shown (as on the CLI's line).
inline constexpr std::chrono::seconds kShowTableTimeAfter{3};

struct TableInHand {
    int position = 0;  // 1-based, as the bar stands
    int count = 0;
    std::string name;  // empty between tables
    std::chrono::seconds onTable{0};
    bool waitingForLock = false;
};

// "2 / 3  siparisler (00:12)", "2 / 3  siparisler: başka bir oturumun kilidi
// bekleniyor (01:05)"; `stopping` puts "durduruluyor" first.
std::string progressText(const TableInHand& table, bool stopping);

}  // namespace zrk::gui
