#pragma once
// The argument parser's messages in Turkish. CLI11 writes them in English;
// they are recognised by their fixed wording and rewritten with the names and
// values they carry.

#include <string>
#include <string_view>

namespace zrk::cli {

// The Turkish form of one of CLI11's error messages; a message not known here
// is kept after a Turkish lead, so that nothing the user needs is lost.
std::string turkishParserMessage(std::string_view message);

}  // namespace zrk::cli
