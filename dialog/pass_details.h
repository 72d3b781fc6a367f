#pragma once
// The details behind a pass's closing message: every table that was not
// simply healthy, with the statements sent for it and what the server
// answered to each.

#include <string>

#include "maintenance/report.h"

namespace zrk::gui {

// Empty when every table ended well.
std::string passDetails(const PassReport& report);

}  // namespace zrk::gui
