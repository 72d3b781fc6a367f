#pragma once
// Whether the files at the server's data folder path on this machine are the
// server's own. A host name and a path the server reports agree just as well
// on a cloned machine; the process at the other end of the session does not.

#include <string>

#include "maintenance/connection.h"

namespace zrk {

// Throws std::runtime_error, saying why, when the server of the session is
// known to run elsewhere, or runs here in another folder than `serverDataDir`
// (its @@datadir) as this machine resolves it. Where the session cannot tell,
// the caller's own checks (host name, data folder) stand alone.
void requireServerWorksIn(const ServerLocation& server, const std::string& serverDataDir);

}  // namespace zrk
