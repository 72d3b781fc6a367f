/*
 * Composes the progress bar's line from a TableInHand snapshot and the stopping flag, formatting
 * the table's time with text::clockText once it reaches kShowTableTimeAfter.
 */
#include "dialog/progress_text.h"

#include "text/clock.h"

namespace zrk::gui {

std::string progressText(const TableInHand& table, bool stopping) {
    // Before the first table nothing is in hand to tell of.
    if (table.count == 0 && table.name.empty()) return stopping ? "durduruluyor" : "";
    std::string text = stopping ? "durduruluyor; " : "";
    if (stopping && !table.name.empty()) text += "şu an: ";
    text += std::to_string(table.position) + " / " + std::to_string(table.count);
    // Between tables only "position / count" remains.
    if (table.name.empty()) return text;
    text += "  " + table.name;
    if (table.waitingForLock) text += ": başka bir oturumun kilidi bekleniyor";
    // With a 3-second threshold, 12 seconds on a table shows its clock, while 2 seconds does not.
    if (table.onTable >= kShowTableTimeAfter) text += " (" + text::clockText(table.onTable) + ")";
    return text;
}

}  // namespace zrk::gui
