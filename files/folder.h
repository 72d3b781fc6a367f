#pragma once
// Files reached through their folder's descriptor. A folder other users may
// write (a data, backup or metrics folder) can have any name in it swapped for
// a link, a FIFO or a device node at any moment; these calls never follow a
// link, never wait on an open, and create files with their final mode and
// O_EXCL, so what they touch is what the folder holds now. Failures throw
// std::system_error naming the file.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files/file_descriptor.h"

namespace zrk::files {

// What openRegularFileAt throws for a name that holds a FIFO, a device, a
// folder or a socket.
class NotARegularFile : public std::system_error {
public:
    explicit NotARegularFile(const std::string& name)
        : std::system_error(std::make_error_code(std::errc::invalid_argument), name + ": not a regular file") {}
};

// Opens a folder; a link as its last component is refused (ELOOP or ENOTDIR).
FileDescriptor openFolder(const std::filesystem::path& folder);
// Opens the folder `name` inside `parent` the same way.
FileDescriptor openFolderAt(int parent, const std::string& name);

// What readAllBounded throws for a file longer than its limit.
class FileTooLarge : public std::system_error {
public:
    FileTooLarge(const std::string& name, std::size_t limit)
        : std::system_error(std::make_error_code(std::errc::file_too_large),
                            name + ": larger than " + std::to_string(limit) + " bytes") {}
};

enum class Access { read, write, readWrite };

// Opens the regular file at `path` for reading, links followed, non-blocking:
// a FIFO, a device or a folder is refused with NotARegularFile.
FileDescriptor openRegularFile(const std::filesystem::path& path);

// All the bytes of the file open as `fd`, at most `limit` of them: a longer
// file (or one that never ends, like /dev/zero) throws FileTooLarge.
std::string readAllBounded(int fd, std::size_t limit, const std::string& name);

// Opens the existing regular file `name` in `folder`: no link followed,
// non-blocking (a FIFO in its place does not wait for a writer), and anything
// but a regular file refused with NotARegularFile.
FileDescriptor openRegularFileAt(int folder, const std::string& name, Access access = Access::read);
// The same, but a missing file gives an invalid descriptor instead of an error.
FileDescriptor openRegularFileIfPresentAt(int folder, const std::string& name, Access access = Access::read);

// Creates the new file `name` in `folder` for writing, with exactly `mode`
// (the umask does not apply) from the first moment. Any existing name there,
// a link included, is an error (EEXIST).
FileDescriptor createFileAt(int folder, const std::string& name, unsigned mode);

// Writes all of `bytes`; `what` names the file in the error.
void writeAll(int fd, std::string_view bytes, const std::string& what);

// A new file that takes the place of `name` in `folder` when committed: a
// temporary file created beside it (O_EXCL, no link followed, `mode`), which
// commit() flushes to disk and renames over the name. The rename replaces
// whatever the name is, a planted link included, never the link's target.
// Removed again unless committed. `folder` must stay open meanwhile.
class Replacement {
public:
    Replacement(int folder, std::string name, unsigned mode);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    int fd() const { return file_.get(); }
    const std::string& temporaryName() const { return temporary_; }
    void commit();

private:
    int folder_;
    std::string name_;
    std::string temporary_;
    FileDescriptor file_;
    bool committed_ = false;
};

// Replaces the content of `name` in `folder` by `bytes` through a Replacement.
void replaceFileAt(int folder, const std::string& name, std::string_view bytes, unsigned mode);

// The names in the folder open as `folder`, without "." and ".."; empty when
// it cannot be listed. The descriptor stays open and usable.
std::vector<std::string> namesIn(int folder);

// The same for a path: its folder is reached one folder at a time
// (openFolderPath: a link is followed only where no other user could have put
// it, UntrustedFolder otherwise) and the file replaced through it, so a link
// planted under the file's name is replaced, never followed. For folders other
// accounts may write.
void replaceFile(const std::filesystem::path& file, std::string_view bytes, unsigned mode);

// Flushes a folder's entries to disk, where the file system allows it.
void syncFolder(int folder) noexcept;

}  // namespace zrk::files
