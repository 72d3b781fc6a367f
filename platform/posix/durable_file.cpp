#include "settings/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/folder.h"
#include "files/folder_path.h"

namespace zrk::settings {
namespace {

namespace fs = std::filesystem;
using files::FileDescriptor;

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

constexpr int kMostLinks = 40;

// The file's folder, open, and the file's name in it, which is not a link.
struct Place {
    FileDescriptor folder;
    std::string name;
    fs::path path;       // links resolved
    fs::path requested;  // as asked for, normalised

    // What a reason adds to the path its caller names: where links led.
    std::string elsewhere() const { return path == requested ? std::string() : ": " + path.string(); }
};

bool missing(const std::system_error& error) {
    return error.code() == std::errc::no_such_file_or_directory || error.code() == std::errc::not_a_directory;
}

// Finds the file through its folder's descriptor; nullopt when the folder is
// missing. A link in the file's place is followed the way the folders'
// own links are: only where no one but root and this user could have put it.
// A member of a group that may write the settings folder could otherwise make
// root write its settings into any file.
std::optional<Place> locate(const fs::path& file) {
    const fs::path requested = fs::absolute(file).lexically_normal();
    fs::path path = requested;
    for (int links = 0;; ++links) {
        Place place;
        place.requested = requested;
        fs::path folderPath;
        try {
            place.folder = files::openFolderPath(path.parent_path(), {}, &folderPath);
        } catch (const files::UntrustedFolder& refused) {
            throw LinkRefused("yolundaki bir bağlantı başka kullanıcıların da yazabildiği bir klasörde, izlenmedi: " +
                                  refused.folder.string());
        } catch (const std::system_error& error) {
            if (missing(error)) return std::nullopt;
            throw;
        }
        place.name = path.filename().string();
        place.path = folderPath / place.name;
        struct stat status {};
        if (::fstatat(place.folder.get(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(status.st_mode))
            return place;
        if (!files::mayFollowLinkIn(place.folder.get(), status))
            throw LinkRefused("dosyanın yerinde bir bağlantı var ve klasörüne root'tan başka kullanıcılar da "
                              "yazabiliyor; bağlantı izlenmedi" +
                              place.elsewhere());
        if (links == kMostLinks) throw std::system_error(ELOOP, std::generic_category(), place.path.string());
        path = files::linkTarget(place.folder.get(), place.name, folderPath);
    }
}

// Opens the file (nothing waits, no link followed); invalid when it does not exist.
FileDescriptor openExisting(const Place& place, files::Access access) {
    try {
        return files::openRegularFileIfPresentAt(place.folder.get(), place.name, access);
    } catch (const files::NotARegularFile&) {
        throw RefusedFile(std::errc::invalid_argument,
                          "düzenli bir dosya değil (FIFO, aygıt ya da klasör)" + place.elsewhere());
    }
}

// Closing can report a late write error, so it is checked where it matters.
void closeChecked(FileDescriptor& fd, const std::string& what) {
    if (fd.close() != 0) throwErrno(what);
}

// Rewrites an existing file through its own descriptor: the way to keep an
// owner that a new file could not be given. Not atomic, so only the fallback.
void rewriteInPlace(int fd, std::string_view bytes, const std::string& file) {
    if (::lseek(fd, 0, SEEK_SET) != 0) throwErrno("write " + file);
    files::writeAll(fd, bytes, file);
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) throwErrno("write " + file);
    if (::fsync(fd) != 0) throwErrno("write " + file);
}

}  // namespace

std::optional<std::string> readFileIfPresent(const fs::path& file) {
    const std::optional<Place> place = locate(file);
    if (!place) return std::nullopt;
    const FileDescriptor fd = openExisting(*place, files::Access::read);
    if (!fd.valid()) return std::nullopt;
    try {
        return files::readAllBounded(fd.get(), kLargestSettingsFile, place->path.string());
    } catch (const files::FileTooLarge&) {
        throw RefusedFile(std::errc::file_too_large,
                          "dosya bir ayar dosyası için çok büyük (en çok 1 MiB)" + place->elsewhere());
    }
}

void replaceFileContents(const fs::path& file, std::string_view bytes, unsigned newFileMode) {
    const std::optional<Place> place = locate(file);
    if (!place) throw std::system_error(ENOENT, std::generic_category(), "open folder of " + file.string());
    const std::string shown = place->path.string();
    // The file itself must be writable: a rename would otherwise replace a file
    // its owner made read-only, because only the folder's permissions count.
    FileDescriptor existing = openExisting(*place, files::Access::write);
    struct stat status {};
    if (existing.valid() && ::fstat(existing.get(), &status) != 0) throwErrno("stat " + shown);

    files::Replacement replacement(place->folder.get(), place->name, existing.valid() ? 0600 : newFileMode);
    if (existing.valid()) {
        if (::fchown(replacement.fd(), status.st_uid, status.st_gid) != 0) {
            // Only a privileged process may give a file away: rather than hand the
            // settings to another owner, write them into the file itself.
            rewriteInPlace(existing.get(), bytes, shown);
            closeChecked(existing, "close " + shown);
            return;
        }
        // After fchown, which may clear the set-id bits.
        if (::fchmod(replacement.fd(), status.st_mode & 07777) != 0) throwErrno("chmod " + replacement.temporaryName());
    }
    files::writeAll(replacement.fd(), bytes, replacement.temporaryName());
    replacement.commit();
}

void syncFileAndFolder(const fs::path& file) {
    const std::optional<Place> place = locate(file);
    if (!place) return;
    const FileDescriptor fd = openExisting(*place, files::Access::read);
    if (!fd.valid()) return;
    if (::fsync(fd.get()) != 0) throwErrno("fsync " + place->path.string());
    // The content is on disk now. Flushing the folder entry as well is worth a
    // try, but a file system that does not flush folders does not make the
    // saved settings unsaved.
    files::syncFolder(place->folder.get());
}

}  // namespace zrk::settings
