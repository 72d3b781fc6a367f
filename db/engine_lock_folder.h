#pragma once
// Firebird's embedded engine keeps its lock files in a folder of ours.
//
// Left to itself it uses /tmp/firebird, shared by every user: whoever makes
// that folder first can plant links there that the engine, running as root,
// opens, chowns and truncates. Ours is new, made for this run, mode 0700.

namespace zrk::db {

// Once per process, before the Firebird client library loads: makes the
// folder (in the temporary folder, a new name, through the parent's
// descriptor), checks it is ours and closed to others, and names it in
// FIREBIRD_LOCK. It is removed when the program ends normally. Throws
// std::runtime_error when it cannot be made; every later call then throws
// the same.
void useOwnFirebirdLockFolder();

}  // namespace zrk::db
