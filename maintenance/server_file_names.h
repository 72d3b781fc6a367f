#pragma once
// The server's file-name encoding of database and table names (MariaDB's
// "filename" character set): letters, digits and '_' stand for themselves;
// other characters of the Latin, Greek, Cyrillic and Armenian alphabets, and
// a few more, take "@" and two characters ("ü" is "@1o", "ş" is "@4g"); any
// other character is "@" and four lower-case hex digits ("#" is "@0023").

#include <optional>
#include <string>
#include <string_view>

namespace zrk {

// The name a folder name stands for, in UTF-8; nullopt when the server would
// not have written it so (a character outside the encoding, a bad escape, or
// another spelling of the same name).
std::optional<std::string> decodeServerFileName(std::string_view folderName);

// The folder name the server gives a name (UTF-8; characters beyond U+FFFF
// are written as '?', as the server cannot store them in a file name).
std::string encodeServerFileName(std::string_view name);

// The name of the folder a copy of a database's tables goes into: the
// database's own name, but for the characters a file name cannot hold on
// Linux or Windows (and '@', a leading '.', control characters), which keep
// the server's spelling ("dükkan_şube", "a@002fb" for "a/b"). A folder name
// the server would not have written stays as it is.
std::string copyFolderName(std::string_view folderName);

}  // namespace zrk
