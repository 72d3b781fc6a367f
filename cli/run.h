#pragma once
// One run of zrktamir-cli after its command line has been parsed.

#include <string>
#include <string_view>

#include "cli/console.h"
#include "cli/options.h"
#include "maintenance/connection.h"
#include "settings/settings.h"

namespace zrk::cli {

// Runs the command and returns the exit code. Every error ends here as its
// message on stderr (and, with --format json, as {"error": ...} on stdout).
int run(const CliOptions& options, Console& console);

// The stored settings with the command line's overrides, without the
// password (which has sources of its own).
ConnectionSettings connectionSettingsFrom(const CliOptions& options, const settings::Settings& stored);

// `host` (which may carry a port already) on `port`: "db:3307", "[::1]:3307".
std::string hostWithPort(std::string_view host, unsigned port);

}  // namespace zrk::cli
