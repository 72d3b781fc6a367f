#pragma once
// What the passes and the connection test need from the window (or terminal)
// that drives them.

#include <cstddef>
#include <string>

#include "maintenance/connection.h"
#include "maintenance/report.h"

namespace zrk {

class Operator {
public:
    virtual ~Operator() = default;

    // The fields as they stand now; read at the start of every action.
    virtual ConnectionSettings connectionSettings() const = 0;

    virtual void showProgress() = 0;
    virtual void hideProgress() = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;

    virtual std::string statusLine() const = 0;
    virtual void setStatusLine(const std::string& text) = 0;
    // Adds one " - name" entry. Front ends may override it with something
    // cheaper than re-reading the whole line.
    virtual void appendToStatusLine(const std::string& entry) { setStatusLine(statusLine() + entry); }

    virtual void showMessage(const std::string& text) = 0;
    // The message that ends a pass. Front ends that can show the per-table
    // detail behind it override this.
    virtual void showCompletion(const PassReport& report) { showMessage(report.completionMessage()); }
    // true only for an explicit Yes.
    virtual bool confirm(const std::string& question) = 0;
    virtual void setWaitCursor(bool waiting) = 0;
    // Lets the window handle its pending events once.
    virtual void processEvents() = 0;

    // The copy of `table`'s files could not be made (`reason`): whether to
    // repair it all the same. The default repairs, for front ends that keep a
    // rule of their own (PassOptions::repairOnlyWithCopy).
    virtual bool repairWithoutCopy(const std::string& /*table*/, const std::string& /*reason*/) { return true; }

    // Optional hooks for front ends that show more than the window does.
    virtual void tableStarted(std::size_t /*index*/, std::size_t /*count*/, const std::string& /*table*/) {}
    virtual void tableFinished(const TableReport& /*report*/) {}
};

}  // namespace zrk
