#pragma once
// A process that holds a database password must not leave it in a core file.

namespace zrk::db {

// No core file, and no other process of the same user may read this one's
// memory (ptrace, /proc/<pid>/mem). Call at the start of main(), before a
// password is read. Children get the core limit too; exec restores the rest.
void disableCoreDumps();

}  // namespace zrk::db
