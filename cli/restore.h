#pragma once
// `zrktamir-cli restore KLASÖR [--table AD]`: a copy taken before a repair,
// put back in place of its table's files on the server of the settings.

#include "cli/console.h"
#include "cli/options.h"
#include "cli/run_connection.h"
#include "maintenance/connection.h"

namespace zrk::cli {

// Checks the copy, asks (unless --yes), and puts each table back, saying what
// it did; returns the exit code. Errors propagate as std::runtime_error.
int restoreCopy(const ConnectionSettings& settings, const CliOptions& options, Console& console, ServerNote& note);

}  // namespace zrk::cli
