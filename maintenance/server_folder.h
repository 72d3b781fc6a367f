#pragma once
// Whether the files at the server's data folder path on this machine are the
// server's own. A host name and a path the server reports agree just as well
// on a cloned machine; the process at the other end of the session does not.

#include <string>

#include "maintenance/connection.h"

namespace zrk {

// Throws std::runtime_error, saying why, when the server of the session is
// known to run elsewhere, or runs here in another folder than `serverDataDir`
// (its @@datadir) as this machine resolves it. Returns true when the server is
// proven to be this machine's, working in `serverDataDir`; false when the
// session cannot tell, and the caller's own checks (host name, a data folder
// the operator named) must stand alone.
bool requireServerWorksIn(const ServerLocation& server, const std::string& serverDataDir);

}  // namespace zrk
