/*
 * Opens a folder path without trusting any name on it. The path is made absolute and normalised,
 * then split into names, and each folder is opened with openat through the descriptor of the one
 * before, never following a link. A step that fails on a link reads the link's target, but only
 * where mayFollowLinkIn allows it. The remaining names are then spliced after that target and the
 * walk restarts from "/", at most kMostLinks times. FolderWalk's options make missing folders and
 * check each folder reached with requireTrusted.
 */
#include "files/folder_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

namespace zrk::files {
namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Passing through needs only the search right, as in the kernel's own walk.
constexpr int kPassingFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Counts restarts of the whole walk: the 41st link followed throws ELOOP.
constexpr int kMostLinks = 40;  // as many as the kernel follows in one path

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

bool ourOwn(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

bool othersMayWrite(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// The owner must be root or the effective user, and group or other write is allowed only on a
// sticky folder before the last, so root's /tmp (1777) passes on the way but not as the target.
void requireTrusted(int fd, const fs::path& reached, bool last) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) throwErrno(errno, "stat " + reached.string());
    const bool sticky = (status.st_mode & S_ISVTX) != 0;
    if (!ourOwn(status.st_uid) || (othersMayWrite(status) && (last || !sticky))) throw UntrustedFolder(reached, false);
}

// The last folder is opened to be listed where we may read it, else only to
// be passed through (what is in it still opens, renames and goes through it).
int openStep(int parent, const std::string& name, bool last) {
    int fd = ::openat(parent, name.c_str(), last ? kFolderFlags : kPassingFlags);
    // An unreadable last folder is retried with O_PATH, which needs only the search right.
    if (fd < 0 && last && errno == EACCES) fd = ::openat(parent, name.c_str(), kPassingFlags);
    return fd;
}

int openOrMake(int parent, const std::string& name, bool last, bool create) {
    int fd = openStep(parent, name, last);
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST means the name appeared meanwhile; the reopen then meets whatever it is, a link
        // included.
        if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
        fd = openStep(parent, name, last);
    }
    return fd;
}

}  // namespace

bool writableOnlyByUs(const struct stat& folder) { return ourOwn(folder.st_uid) && !othersMayWrite(folder); }

bool mayFollowLinkIn(int folder, const struct stat& link) {
    struct stat status {};
    if (::fstat(folder, &status) != 0) return false;
    if (writableOnlyByUs(status)) return true;
    // In a sticky folder of ours, only the link's owner, the folder's owner or root may replace
    // the link, so a link of ours there was put by one of us.
    return ourOwn(status.st_uid) && (status.st_mode & S_ISVTX) != 0 && ourOwn(link.st_uid);
}

fs::path linkTarget(int folder, const std::string& name, const fs::path& folderPath) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (length < 0) throwErrno(errno, "readlink " + (folderPath / name).string());
    // readlinkat adds no terminator, so the buffer is cut to the returned length.
    target.resize(static_cast<std::size_t>(length));
    return (folderPath / target).lexically_normal();  // an absolute target replaces folderPath
}

FileDescriptor openFolderPath(const fs::path& folder, const FolderWalk& walk, fs::path* reachedAs) {
    fs::path path = fs::absolute(folder).lexically_normal();
    for (int links = 0;;) {
        std::vector<std::string> names;
        for (const fs::path& part : path.relative_path())
            if (!part.empty()) names.push_back(part.string());  // a trailing separator leaves an empty one

        FileDescriptor current(::open("/", kFolderFlags));
        if (!current.valid()) throwErrno(errno, "open folder /");
        fs::path reached = "/";
        if (walk.trustedFolders) requireTrusted(current.get(), reached, names.empty());
        bool followed = false;
        for (std::size_t i = 0; i < names.size() && !followed; ++i) {
            const std::string& name = names[i];
            FileDescriptor next(openOrMake(current.get(), name, i + 1 == names.size(), walk.create));
            if (!next.valid()) {
                const int error = errno;
                struct stat link {};
                // ELOOP or ENOTDIR may come from a link; fstatat without following tells a link
                // from a real non-folder, whose error is thrown as is.
                if ((error == ELOOP || error == ENOTDIR) &&
                    ::fstatat(current.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
                    if (!mayFollowLinkIn(current.get(), link)) throw UntrustedFolder(reached / name, true);
                    if (++links > kMostLinks) throwErrno(ELOOP, "open folder " + path.string());
                    // For example, at /a a link l to ../x with c left to walk gives /x/c, and an
                    // absolute target /y gives /y/c.
                    fs::path rest = linkTarget(current.get(), name, reached);
                    for (std::size_t j = i + 1; j < names.size(); ++j) rest /= names[j];
                    path = rest.lexically_normal();
                    followed = true;  // walk the new path from "/" again, every folder checked anew
                    continue;
                }
                throwErrno(error, "open folder " + (reached / name).string());
            }
            current = std::move(next);
            reached /= name;
            if (walk.trustedFolders) requireTrusted(current.get(), reached, i + 1 == names.size());
        }
        if (followed) continue;
        if (reachedAs != nullptr) *reachedAs = reached;
        return current;
    }
}

}  // namespace zrk::files
