#pragma once
// Folders reached from "/" one name at a time, each opened through the folder
// before it. A user who may write a folder on the way could otherwise swap a
// name in it for a link between our look and our use, and steer a root
// process's file into a folder of their choosing. A link is followed only
// where no one but root and this user could have put it.

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "files/file_descriptor.h"

namespace zrk::files {

// Only root and this user may change what a folder holds: it is theirs, and
// neither group nor others may write it.
bool writableOnlyByUs(const struct stat& folder);

// Whether the link `name` (its status `link`, not followed) in `folder` may be
// followed: the folder is writable only by root and us, or it is a sticky
// folder of theirs (such as /tmp) and the link is root's or ours.
bool mayFollowLinkIn(int folder, const struct stat& link);

// The path a link in `folder` (reached as `folderPath`, a path without links)
// leads to, normalised. Throws std::system_error when it cannot be read.
std::filesystem::path linkTarget(int folder, const std::string& name, const std::filesystem::path& folderPath);

// Thrown when a folder on the way, or a link that leads on, could be changed
// by another user. `folder` is the folder (or the link) refused.
class UntrustedFolder : public std::runtime_error {
public:
    UntrustedFolder(std::filesystem::path where, bool isLink)
        : std::runtime_error((isLink ? "başka bir kullanıcının koymuş olabileceği bir bağlantı izlenmedi: "
                                     : "klasöre root'tan ve bu kullanıcıdan başkaları da yazabiliyor: ") +
                             where.string()),
          folder(std::move(where)), link(isLink) {}
    std::filesystem::path folder;
    bool link;
};

struct FolderWalk {
    // What is missing is made (mode 0755, less what the umask removes).
    bool create = false;
    // Every folder on the way must be root's or ours and writable by no one
    // else; those above the last may also be sticky folders of root's or ours.
    bool trustedFolders = false;
};

// Opens `folder` walking from "/" one name at a time, ".." taken as written
// (the path is normalised first, so "a/link/../b" is "a/b"). Throws
// UntrustedFolder as above, std::system_error for any other failure (ENOENT
// for a missing folder when nothing is made). `reachedAs`, when given, gets
// the path of the folder opened, links resolved. A folder we may search but
// not read is opened only to be passed through (O_PATH): files in it open,
// but it cannot be listed or flushed.
FileDescriptor openFolderPath(const std::filesystem::path& folder, const FolderWalk& walk = {},
                              std::filesystem::path* reachedAs = nullptr);

}  // namespace zrk::files
