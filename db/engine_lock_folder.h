#pragma once
// Firebird's embedded engine keeps its lock files in a folder of ours.
//
// Left to itself it uses /tmp/firebird, shared by every user: whoever makes
// that folder first can plant links there that the engine, running as root,
// opens, chowns and truncates. Ours is the user's own, mode 0700
// ("zrk-firebird-<uid>" in the temporary folder), or, when another user made
// that name first or it is open to others, a new one for this run.

namespace zrk::db {

// Once per process, before the Firebird client library loads: makes the
// folder or finds it (through the parent's descriptor, no link followed),
// checks it is ours and closed to others, and names it in FIREBIRD_LOCK. A
// folder made for the run is removed when the program ends normally. Throws
// std::runtime_error when it cannot be made; every later call then throws
// the same.
void useOwnFirebirdLockFolder();

}  // namespace zrk::db
