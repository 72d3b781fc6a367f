/*
 * Checks the platform layer and the files helpers against real files: each test makes its own
 * ScratchFolder, writes content with standard streams, then opens it through descriptors relative
 * to an opened folder and inspects it with statusOf, statusAt, readAt and the other platform
 * calls. The tests cover file identity and kind, reads at offsets beyond 32 bits, exclusive
 * creation and whole replacement, refusing a folder where a regular file is wanted, and the names,
 * error texts and time conversions the system layer gives. The int-returning calls checked here
 * give 0 on success and -1 with errno set on failure.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>

#include "files/folder.h"
#include "platform/system.h"
#include "tests/platform/scratch_folder.h"

namespace zrk::test {
namespace {

using platform::FileStatus;

// Binary mode keeps newline translation from changing the byte counts compared later; the
// temporary stream flushes and closes at the end of the statement.
void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(FileStatus, TellsTheSameFileFromAnotherByItsIdentityNeverAllZero) {
    const ScratchFolder scratch;
    writeBytes(scratch.path() / "a", "12345");
    writeBytes(scratch.path() / "b", "12345");
    const files::FileDescriptor folder = files::openFolder(scratch.path());
    const files::FileDescriptor a1 = files::openRegularFileAt(folder.get(), "a");
    const files::FileDescriptor a2 = files::openRegularFileAt(folder.get(), "a");
    const files::FileDescriptor b = files::openRegularFileAt(folder.get(), "b");
    // Two descriptors on the same name, one on a different file with identical content, and a
    // lookup by name give four statuses, so identity must follow the file itself, not its content
    // or how it was reached.
    FileStatus first, again, other, byName;
    ASSERT_EQ(platform::statusOf(a1.get(), first), 0);
    ASSERT_EQ(platform::statusOf(a2.get(), again), 0);
    ASSERT_EQ(platform::statusOf(b.get(), other), 0);
    ASSERT_EQ(platform::statusAt(folder.get(), "a", byName), 0);
    EXPECT_NE(first.identity, (std::array<std::uint64_t, 3>{})) << "a copy check must not pass vacuously";
    EXPECT_EQ(first.identity, again.identity);
    EXPECT_EQ(first.identity, byName.identity);
    EXPECT_NE(first.identity, other.identity);
    EXPECT_EQ(first.kind, FileStatus::Kind::regular);
    EXPECT_EQ(first.size, 5u);
    FileStatus folderStatus;
    ASSERT_EQ(platform::statusOf(folder.get(), folderStatus), 0);
    EXPECT_EQ(folderStatus.kind, FileStatus::Kind::folder);
    FileStatus missing;
    // errno is read right after the failing call so that no other call can overwrite it.
    EXPECT_EQ(platform::statusAt(folder.get(), "none", missing), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(ReadAt, ReadsBeyondFourGigabytesOfASparseFile) {
    const ScratchFolder scratch;
    // Five times two to the thirtieth is 5 GiB, more than a 32-bit offset holds, so any truncation
    // of the offset would read from the wrong place.
    constexpr std::uint64_t kFar = 5ull << 30;
    {
        // The stream lives in its own block so the file is flushed and closed before it is
        // reopened; seeking past the end before writing leaves a range that reads as zero bytes.
        std::ofstream out(scratch.path() / "big", std::ios::binary);
        out.seekp(static_cast<std::streamoff>(kFar));
        out << "tail";
        ASSERT_TRUE(out.good());
    }
    const files::FileDescriptor folder = files::openFolder(scratch.path());
    const files::FileDescriptor file = files::openRegularFileAt(folder.get(), "big");
    char bytes[8] = {};
    // Asking for 8 bytes at kFar returns only the 4 that exist, and a read at kFar + 4 returns 0,
    // which marks the end.
    EXPECT_EQ(platform::readAt(file.get(), bytes, sizeof bytes, kFar), 4);
    EXPECT_EQ(std::string(bytes, 4), "tail");
    EXPECT_EQ(platform::readAt(file.get(), bytes, sizeof bytes, kFar + 4), 0) << "the end";
    FileStatus status;
    ASSERT_EQ(platform::statusOf(file.get(), status), 0);
    // A size of kFar + 4 shows the status also reports sizes beyond 32 bits.
    EXPECT_EQ(status.size, kFar + 4);
}

TEST(FolderFiles, NewFilesAreExclusiveOwnerOnlyAndReplacedWholeLeavingNothingBehind) {
    const ScratchFolder scratch;
    const files::FileDescriptor folder = files::openFolder(scratch.path());
    {
        // The block closes the synced descriptor before the permission check and before the second
        // create on the same name.
        files::FileDescriptor created = files::createFileAt(folder.get(), "yeni", 0600);
        files::writeAll(created.get(), "bir", "yeni");
        ASSERT_EQ(platform::syncFile(created.get()), 0);
    }
    EXPECT_EQ(platform::othersMayRead(scratch.path() / "yeni"), false);
    try {
        // A second create on an existing name must fail with file_exists rather than truncate the
        // file, which is what makes creation exclusive.
        files::createFileAt(folder.get(), "yeni", 0600);
        ADD_FAILURE() << "an existing name was taken";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    files::replaceFileAt(folder.get(), "yeni", "iki", 0600);
    {
        std::ifstream in(scratch.path() / "yeni", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "iki");
    }
    // Listing after the replacement shows that no temporary name was left next to the file.
    EXPECT_EQ(files::namesIn(folder.get()), std::vector<std::string>{"yeni"});
    EXPECT_EQ(platform::removeFileAt(folder.get(), "yeni"), 0);
    EXPECT_TRUE(files::namesIn(folder.get()).empty());
}

TEST(FolderFiles, AFolderIsNoRegularFileAndAMissingOneIsNoError) {
    const ScratchFolder scratch;
    std::filesystem::create_directory(scratch.path() / "alt");
    const files::FileDescriptor folder = files::openFolder(scratch.path());
    // A subfolder where a regular file is wanted throws NotARegularFile, while a missing name
    // through the IfPresent variant gives an invalid descriptor instead of an exception.
    EXPECT_THROW(files::openRegularFileAt(folder.get(), "alt"), files::NotARegularFile);
    EXPECT_FALSE(files::openRegularFileIfPresentAt(folder.get(), "yok").valid());
    EXPECT_EQ(platform::makeFolderAt(folder.get(), "alt", 0700), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(platform::makeFolderAt(folder.get(), "yeni", 0700), 0);
    EXPECT_NO_THROW(files::openFolderAt(folder.get(), "yeni"));
}

TEST(System, NamesThisProgramThisMachineAndItsTime) {
    // Only the stem is compared, so an extension such as .exe on Windows does not matter.
    EXPECT_EQ(platform::executablePath().stem(), "platform_test");
    EXPECT_TRUE(platform::executablePath().is_absolute());
    EXPECT_FALSE(platform::hostName().empty());
    EXPECT_FALSE(platform::systemErrorText(ENOENT).empty());
    EXPECT_TRUE(platform::isOutOfSpace(ENOSPC));
    EXPECT_FALSE(platform::isOutOfSpace(ENOENT));
    // 2026-12-13 12:00:00 UTC
    const std::tm utc = platform::universalTime(1797163200);
    EXPECT_EQ(utc.tm_year + 1900, 2026);
    EXPECT_EQ(utc.tm_mon + 1, 12);
    EXPECT_EQ(utc.tm_mday, 13);
    EXPECT_EQ(utc.tm_hour, 12);
    // Local time is checked only by year, since the day and hour depend on the machine's time
    // zone.
    const std::tm local = platform::localTime(1797163200);
    EXPECT_EQ(local.tm_year + 1900, 2026);
}

}  // namespace
}  // namespace zrk::test
