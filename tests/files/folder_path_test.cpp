// Walking to a folder when other users own folders on the way: links they
// could have planted are refused, ours are followed, folders they may write
// are refused where only trusted ones will do.
#include "files/folder_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zrk::files {
namespace {
namespace fs = std::filesystem;

// Owner and group that giveAway hands paths to; every test that uses them first skips unless it
// runs with an effective uid of 0, so they always differ from the test's own user.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Each test gets a fresh folder under the system temp folder with an empty "target" folder inside
// for links to point at, and TearDown removes the whole tree.
class FolderPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zrk-walk-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // canonical resolves any link in the temp path itself, so root_ / "target" is exactly the
        // path the walk reports when a link leads there, and the equality checks compare like with
        // like.
        root_ = fs::canonical(pattern);
        fs::create_directory(root_ / "target");
    }
    void TearDown() override { fs::remove_all(root_); }

    // What another account would have made: the file's owner is what counts.
    static void giveAway(const fs::path& path) {
        // lchown changes the owner of a link itself rather than of what it leads to, so a link can
        // be given away while its target keeps the test's owner.
        ASSERT_EQ(::lchown(path.c_str(), kNobody, kNoGroup), 0) << path;
    }
    // Returns only the path openFolderPath reports it reached through its third argument;
    // openFolderPath's own result is discarded.
    static fs::path reached(const fs::path& folder, const FolderWalk& walk = {}) {
        fs::path where;
        openFolderPath(folder, walk, &where);
        return where;
    }
    static bool requiresRoot() { return ::geteuid() == 0; }

    fs::path root_;
};

TEST_F(FolderPathTest, OurOwnLinkIsFollowedAndTheWalkSaysWhereItLed) {
    // A link the test made, in a folder the test owns, leading to a folder it also owns: the walk
    // follows it.
    fs::create_directory_symlink(root_ / "target", root_ / "ours");
    fs::create_directory(root_ / "target" / "inner");
    // The reported path is where the link led, not the path as written through "ours".
    EXPECT_EQ(reached(root_ / "ours" / "inner"), root_ / "target" / "inner");
    // ".." is taken as written, not as the parent of where a link led.
    EXPECT_EQ(reached(root_ / "ours" / ".." / "target"), root_ / "target");
    // A relative link is resolved against the folder that holds it, root_, so "target/inner" leads
    // to root_ / "target" / "inner".
    fs::create_symlink("target/inner", root_ / "relative");
    EXPECT_EQ(reached(root_ / "relative"), root_ / "target" / "inner");
}

TEST_F(FolderPathTest, ALinkInAFolderAnotherUserOwnsIsNotFollowed) {
    if (!requiresRoot()) GTEST_SKIP() << "only root can give a folder to another user";
    const fs::path theirs = root_ / "theirs";
    fs::create_directory(theirs);
    fs::create_directory_symlink(root_ / "target", theirs / "link");
    // The folder is given away after the link is made, so the link stands in a folder another user
    // owns and could have replaced.
    giveAway(theirs);
    try {
        // With create set, a walk that followed the link would make "made" inside target; the
        // check after the catch confirms nothing was made there.
        openFolderPath(theirs / "link" / "made", {.create = true});
        ADD_FAILURE() << "the link was followed";
    } catch (const UntrustedFolder& refused) {
        // The refusal names the link's own path, not the folder holding it, and marks a link as
        // the cause.
        EXPECT_TRUE(refused.link);
        EXPECT_EQ(refused.folder, theirs / "link");
    }
    EXPECT_FALSE(fs::exists(root_ / "target" / "made"));
    // Their folder itself, a real one, is still reachable where trust is not asked for.
    EXPECT_EQ(reached(theirs), theirs);
}

TEST_F(FolderPathTest, InAStickyFolderOnlyRootsOrOurLinksAreFollowed) {
    if (!requiresRoot()) GTEST_SKIP() << "only root can give a link to another user";
    const fs::path shared = root_ / "shared";
    fs::create_directory(shared);
    // 01777 lets anyone add names while the sticky bit keeps others from removing or replacing
    // names they do not own; a link there is followed only when root or the walking user owns it.
    fs::permissions(shared, fs::perms(01777));
    fs::create_directory_symlink(root_ / "target", shared / "planted");
    // Only the link changes hands; the folder it leads to still belongs to the test.
    giveAway(shared / "planted");
    fs::create_directory_symlink(root_ / "target", shared / "ours");
    EXPECT_THROW(openFolderPath(shared / "planted"), UntrustedFolder);
    EXPECT_EQ(reached(shared / "ours"), root_ / "target");
}

TEST_F(FolderPathTest, TrustedWalkRefusesFoldersOthersMayWriteButNotAStickyParent) {
    const fs::path group = root_ / "group";
    fs::create_directories(group / "inside");
    // 0770 lets the group write, so a trusted walk refuses this folder and anything reached
    // through it.
    fs::permissions(group, fs::perms(0770));
    const fs::path sticky = root_ / "sticky";
    fs::create_directories(sticky / "inside");
    // The sticky, world-writable folder is passed through on the way to "inside" but refused as
    // the end of a trusted walk, as the loop below checks.
    fs::permissions(sticky, fs::perms(01777));
    const FolderWalk trusted{.trustedFolders = true};

    EXPECT_EQ(reached(sticky / "inside", trusted), sticky / "inside");
    // Each path a trusted walk refuses still opens with the default walk, which asks nothing of
    // who may write.
    for (const fs::path& refused : {group, group / "inside", sticky}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(openFolderPath(refused, trusted), UntrustedFolder);
        EXPECT_NO_THROW(openFolderPath(refused));
    }
}

TEST_F(FolderPathTest, TrustedWalkRefusesAFolderOfAnotherUser) {
    if (!requiresRoot()) GTEST_SKIP() << "only root can give a folder to another user";
    fs::create_directories(root_ / "theirs" / "inside");
    giveAway(root_ / "theirs");
    // A trusted walk refuses a folder on the way that another user owns, even when the end of the
    // path is the test's.
    EXPECT_THROW(openFolderPath(root_ / "theirs" / "inside", {.trustedFolders = true}), UntrustedFolder);
    // With create also set, the refusal comes before anything is made, so "new" is never created
    // in the other user's tree.
    EXPECT_THROW(openFolderPath(root_ / "theirs" / "inside" / "new", {.create = true, .trustedFolders = true}),
                 UntrustedFolder);
    EXPECT_FALSE(fs::exists(root_ / "theirs" / "inside" / "new"));
}

TEST_F(FolderPathTest, MissingFoldersAreMadeOnlyWhenAskedFor) {
    // Three levels, none of which exist yet.
    const fs::path deep = root_ / "a" / "b" / "c";
    try {
        // Without create, the walk stops at the first missing folder with ENOENT and makes no
        // folder on the way.
        openFolderPath(deep);
        ADD_FAILURE() << "a missing folder opened";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_FALSE(fs::exists(root_ / "a"));
    // With create, every missing level is made and the path reached is the path asked for.
    EXPECT_EQ(reached(deep, {.create = true}), deep);
    EXPECT_TRUE(fs::is_directory(deep));
}

TEST_F(FolderPathTest, AFileOnTheWayIsNotAFolder) {
    ::close(::open((root_ / "file").c_str(), O_CREAT | O_WRONLY, 0600));
    try {
        // A regular file where a folder is expected gives ENOTDIR, even with create set.
        openFolderPath(root_ / "file" / "below", {.create = true});
        ADD_FAILURE() << "opened";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::not_a_directory);
    }
}

}  // namespace
}  // namespace zrk::files
