// What a hostile owner of a folder can plant there: links, FIFOs, devices.
#include "files/folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zrk::files {
namespace {
namespace fs = std::filesystem;

// Each test makes a fresh temp folder and opens it once; folder_ is the descriptor every *At call
// resolves its names against.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zrk-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = openFolder(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // std::ofstream follows links, so these helpers only set the scene and read results; they are
    // not the calls under test.
    static void write(const fs::path& file, const std::string& bytes) { std::ofstream(file) << bytes; }
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root_;
    FileDescriptor folder_;
};

TEST_F(FolderTest, ReplacingANameThatIsALinkReplacesTheLinkNotItsTarget) {
    write(root_ / "target", "precious");
    // The name to be replaced is a link to a file whose bytes must survive.
    fs::create_symlink(root_ / "target", root_ / "metrics.prom");
    // The name ends as a regular file with the new bytes and exactly mode 0644, while the file the
    // link led to keeps "precious".
    replaceFileAt(folder_.get(), "metrics.prom", "new", 0644);
    EXPECT_EQ(read(root_ / "target"), "precious");
    EXPECT_FALSE(fs::is_symlink(root_ / "metrics.prom"));
    EXPECT_EQ(read(root_ / "metrics.prom"), "new");
    EXPECT_EQ(fs::status(root_ / "metrics.prom").permissions(), fs::perms(0644));
    // Only the two files: no temporary left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
}

TEST_F(FolderTest, AnUncommittedReplacementLeavesNothingBehind) {
    write(root_ / "file", "old");
    {
        // A Replacement that goes out of scope without being committed must drop its temporary and
        // leave the old file as it was.
        Replacement replacement(folder_.get(), "file", 0600);
        // The half-written bytes go only to the temporary, which the count of one entry afterwards
        // shows is gone.
        writeAll(replacement.fd(), "half", replacement.temporaryName());
    }
    EXPECT_EQ(read(root_ / "file"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(FolderTest, ANewFileHasItsModeFromTheStartAndNeverTakesAnExistingName) {
    // A umask of 0077 would strip the group bits from a mode applied through it; 0640 surviving
    // shows the mode is set regardless of the umask.
    const mode_t before = ::umask(0077);
    FileDescriptor created = createFileAt(folder_.get(), "copy", 0640);
    ::umask(before);
    ASSERT_TRUE(created.valid());
    EXPECT_EQ(fs::status(root_ / "copy").permissions(), fs::perms(0640));

    // A dangling link: an open that followed it would create "elsewhere", which the next check
    // rules out.
    fs::create_symlink(root_ / "elsewhere", root_ / "planted");
    // createFileAt refuses a name that already exists, a link included, with a system_error.
    EXPECT_THROW(createFileAt(folder_.get(), "planted", 0600), std::system_error);
    EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

TEST_F(FolderTest, OnlyARegularFileOpensAndNothingWaits) {
    write(root_ / "plain", "x");
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(root_ / "folder");
    fs::create_symlink(root_ / "plain", root_ / "link");

    // A plain file opens; every other kind below throws, so a caller never reads from a device,
    // folder or FIFO.
    EXPECT_TRUE(openRegularFileAt(folder_.get(), "plain").valid());
    // A FIFO opened for reading would wait for a writer forever.
    EXPECT_THROW(openRegularFileAt(folder_.get(), "fifo"), NotARegularFile);
    EXPECT_THROW(openRegularFileAt(folder_.get(), "folder"), NotARegularFile);
    // A link is refused with a plain system_error, not NotARegularFile, so the name itself is
    // never followed.
    EXPECT_THROW(openRegularFileAt(folder_.get(), "link"), std::system_error);
    EXPECT_THROW(openRegularFileAt(folder_.get(), "missing"), std::system_error);
    // The IfPresent form turns only a missing name into an invalid descriptor; a FIFO still
    // throws.
    EXPECT_FALSE(openRegularFileIfPresentAt(folder_.get(), "missing").valid());
    EXPECT_THROW(openRegularFileIfPresentAt(folder_.get(), "fifo"), NotARegularFile);
    // /dev is opened as a folder so that "null", a character device, can be tried through the same
    // call.
    FileDescriptor devNull = openFolder("/dev");
    EXPECT_THROW(openRegularFileAt(devNull.get(), "null"), NotARegularFile);
}

TEST_F(FolderTest, AFolderIsNotOpenedThroughALink) {
    fs::create_directory(root_ / "real");
    fs::create_directory_symlink(root_ / "real", root_ / "linked");
    EXPECT_TRUE(openFolderAt(folder_.get(), "real").valid());
    // A link to a folder is refused both by name under an open folder and as the last part of a
    // full path.
    EXPECT_THROW(openFolderAt(folder_.get(), "linked"), std::system_error);
    EXPECT_THROW(openFolder(root_ / "linked"), std::system_error);
}

}  // namespace
}  // namespace zrk::files
