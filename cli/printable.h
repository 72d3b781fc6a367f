#pragma once
// Text from the server (table names, its messages) made safe to print on a
// terminal: a name holding ESC could otherwise rewrite the operator's screen,
// and one holding a line break could forge a report line.

#include <string>
#include <string_view>

namespace zrk::cli {

// `text` with every control character (C0, DEL, C1) and every byte that is
// not part of valid UTF-8 written as a visible escape: "\x1b", "\n",
// "\u009b". Other text, Turkish letters and a path's backslashes included, is
// shown as it is.
std::string printable(std::string_view text);

// A message on one line for a JSON string: each run of line breaks becomes
// one space, any other control character (C0, DEL) a space, so that a reader
// of the report never meets one.
std::string oneLine(std::string_view text);

// "database.table", each part printable.
std::string qualifiedName(std::string_view database, std::string_view table);

}  // namespace zrk::cli
