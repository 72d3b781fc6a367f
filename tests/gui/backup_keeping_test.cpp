// What the windows keep beside the copies: old copies of ours removed and
// nothing else, and the month's log, never through a link.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "dialog/backup_keeping.h"
#include "maintenance/table_backup.h"
#include "tests/settings/ordinary_user.h"
#include "tests/settings/temp_folder.h"

namespace zrk::test {
namespace {

namespace fs = std::filesystem;
using gui::WallClock;
using settings::testing::TempFolder;

// One fixed instant for every test, so the marker times and the now passed to removeOldCopies
// agree.
const WallClock::time_point kNow = WallClock::now();

// For example, daysAgo(40) is 960 hours before kNow.
WallClock::time_point daysAgo(int days) { return kNow - std::chrono::hours(24) * days; }

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A pass folder as a pass of the windows leaves it: a database folder with a table's files.
fs::path passFolder(const fs::path& root, const std::string& name, std::optional<int> markedDaysAgo) {
    const fs::path folder = root / name;
    fs::create_directories(folder / "dukkan");
    std::ofstream(folder / "dukkan" / "t.MYD") << "rows";
    std::ofstream(folder / "dukkan" / "t.frm") << "definition";
    // A marker is written only when markedDaysAgo has a value; with nullopt the folder has no
    // marker and must never be taken as one of ours.
    if (markedDaysAgo) gui::markPassFolder(folder, daysAgo(*markedDaysAgo));
    return folder;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    // Entries are listed by their own names and links are not followed, so a link at root counts
    // as one name.
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(OldCopies, OnlyOurOwnFoldersOlderThanTheRetentionPeriodGo) {
    TempFolder root;
    TempFolder outside;
    std::ofstream(outside / "precious") << "keep me";
    // Marked 40 days ago, past the 30-day limit, with a pass folder's name: this folder is
    // removed, and the links inside it go with it as links.
    const fs::path old = passFolder(root.path(), "2026-10-01_03-30-00", 40);
    fs::create_symlink(outside / "precious", old / "dukkan" / "link-to-precious");
    fs::create_symlink(outside.path(), old / "link-to-folder");
    // A suffix after the time still counts as a pass folder's name; 35 days old, this is the
    // second of the two removals.
    passFolder(root.path(), "2026-10-02_03-30-00-2", 35);
    passFolder(root.path(), "2026-12-01_03-30-00", 10);             // young
    passFolder(root.path(), "2026-09-01_03-30-00", std::nullopt);   // not ours: no marker
    passFolder(root.path(), "eski-kopyalar", 40);                   // not a pass folder's name
    // Old, marked and well named, but passed below as the current pass's folder, so it stays.
    passFolder(root.path(), "2026-09-02_03-30-00", 40);             // the current pass's
    const fs::path linked = passFolder(outside.path(), "2026-09-03_03-30-00", 40);
    // The link at root is neither followed nor removed, so the marked folder it leads to keeps its
    // files.
    fs::create_symlink(linked, root / "2026-09-03_03-30-00");      // a link to an old folder of ours
    // A marker that is a link to one of ours does not make a folder ours.
    fs::create_directories(root / "2026-09-04_03-30-00");
    fs::create_symlink(old / gui::kPassFolderMarker, root / "2026-09-04_03-30-00" / gui::kPassFolderMarker);

    // A 30-day limit measured from kNow, with the current pass's folder name excluded from
    // removal.
    const gui::OldCopies result = gui::removeOldCopies(root.path(), 30, kNow, "2026-09-02_03-30-00");

    // errors.front() is evaluated only when the expectation fails, that is, only when errors holds
    // something.
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    // Only the 40-day and 35-day folders qualify; every other entry fails one rule and stays.
    EXPECT_EQ(result.removed.size(), 2u);
    EXPECT_EQ(namesIn(root.path()), (std::set<std::string>{"2026-12-01_03-30-00", "2026-09-01_03-30-00",
                                                           "eski-kopyalar", "2026-09-02_03-30-00",
                                                           "2026-09-03_03-30-00", "2026-09-04_03-30-00"}));
    EXPECT_EQ(contentOf(outside / "precious"), "keep me") << "a link inside is removed, never what it leads to";
    EXPECT_TRUE(fs::exists(linked / "dukkan" / "t.MYD"));
}

// A retention of zero removes nothing however old the copy; a root that does not exist yields no
// removals rather than an exception.
TEST(OldCopies, ZeroKeepsEverything) {
    TempFolder root;
    passFolder(root.path(), "2020-01-01_00-00-00", 2000);
    // The folder was marked 2000 days ago and still stays.
    EXPECT_TRUE(gui::removeOldCopies(root.path(), 0, kNow).removed.empty());
    EXPECT_TRUE(fs::exists(root / "2020-01-01_00-00-00"));
    EXPECT_TRUE(gui::removeOldCopies(root / "no-such-folder", 30, kNow).removed.empty());
}

TEST(OldCopies, AFolderAnotherUserOwnsIsNotOurs) {
    if (!settings::testing::runningAsRoot()) GTEST_SKIP() << "needs root to give a folder to another user";
    TempFolder root;
    const fs::path theirs = passFolder(root.path(), "2026-01-01_00-00-00", 100);
    settings::testing::giveToOrdinaryUser(theirs);
    // Marked and 100 days old, the folder is still kept once another user owns it.
    EXPECT_TRUE(gui::removeOldCopies(root.path(), 30, kNow).removed.empty());
    EXPECT_TRUE(fs::exists(theirs / "dukkan" / "t.MYD"));
}

// The marker goes into the folder the copy went to, once per pass folder.
class FakeBackup : public TableBackup {
public:
    explicit FakeBackup(fs::path passFolder) : passFolder_(std::move(passFolder)) {}
    std::string copy(const TableFiles& table) override {
        fs::create_directories(passFolder_ / table.databaseFolder);
        return (passFolder_ / table.databaseFolder).string();
    }

private:
    fs::path passFolder_;
};

TEST(OldCopies, TheCopiesOfAPassAreMarkedWithItsStart) {
    TempFolder root;
    FakeBackup inner(root / "2026-11-01_03-30-00");
    // The pass is marked as having started 31 days before kNow, one day past the 30-day limit used
    // below.
    gui::MarkedBackup marked(inner, daysAgo(31));
    // The third field is the databaseFolder copy joins to the pass folder, and the wrapped result
    // comes back unchanged.
    EXPECT_EQ(marked.copy({"", "", "dukkan", "a"}), (root / "2026-11-01_03-30-00" / "dukkan").string());
    // A second database in the same pass folder: removal takes the one pass folder, not each
    // database folder inside it.
    marked.copy({"", "", "magaza", "b"});
    const gui::OldCopies result = gui::removeOldCopies(root.path(), 30, kNow);
    EXPECT_EQ(result.removed, std::vector<std::string>{(root / "2026-11-01_03-30-00").string()});
}

TEST(PassLog, EachPassIsAppendedToTheMonthsFile) {
    TempFolder parent;
    // The backup folder does not exist yet; appendPassLog makes it.
    const fs::path root = parent / "Yedek";  // made when missing
    gui::appendPassLog(root, kNow, "Kontrol, veritabanı \"a\": 1 / 1 tablo; Kontrol Başarılı.");
    // A message that already ends in a newline gets no second one, so two messages give exactly
    // two lines.
    gui::appendPassLog(root, kNow, "Defrag, veritabanı \"a\": 1 / 1 tablo; Defrag Başarılı.\n");
    const fs::path log = root / gui::passLogName(kNow);
    const std::string text = contentOf(log);
    // Each message stands after a space at the start of its line, whatever precedes it.
    EXPECT_NE(text.find(" Kontrol, veritabanı \"a\": 1 / 1 tablo; Kontrol Başarılı.\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" Defrag, veritabanı \"a\": 1 / 1 tablo; Defrag Başarılı.\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    // Only the owner may read and write the log; group and others get nothing.
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // 45 days after the epoch falls in that year's second month, so the name carries the year and
    // a zero-padded month.
    EXPECT_EQ(gui::passLogName(WallClock::from_time_t(0) + std::chrono::hours(24 * 45)), "zrktamir-1970-02.log");
}

TEST(PassLog, ALinkOrAFifoInItsPlaceIsRefused) {
    TempFolder root;
    TempFolder outside;
    std::ofstream(outside / "target") << "untouched";
    const std::string name = gui::passLogName(kNow);
    // A link at the log's name to a file outside: the append throws and the file it leads to keeps
    // its bytes.
    fs::create_symlink(outside / "target", root / name);
    EXPECT_THROW(gui::appendPassLog(root.path(), kNow, "x"), std::runtime_error);
    EXPECT_EQ(contentOf(outside / "target"), "untouched");

    fs::remove(root / name);
    ASSERT_EQ(::mkfifo((root / name).c_str(), 0600), 0);
    // A FIFO there is refused too; an open for writing would otherwise wait for a reader that
    // never comes.
    EXPECT_THROW(gui::appendPassLog(root.path(), kNow, "x"), std::runtime_error) << "refused, not blocked";
}

// In a shared sticky folder such as /tmp another user puts a link where the
// backup folder is looked for, to a folder of root's: the copies would refuse
// that path, and so do the log and the removal of old copies, which write and
// delete nothing there.
TEST(PassLog, TheLogAndOldCopiesAreReachedUnderTheCopiesOwnRule) {
    if (!settings::testing::runningAsRoot()) GTEST_SKIP() << "needs root, to act as another user";
    TempFolder top;
    // The ordinary user must be able to pass through top to make the link inside shared.
    fs::permissions(top.path(), fs::perms(0755));
    const fs::path shared = top / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    const fs::path rootsOwn = top / "roots-own";
    fs::create_directory(rootsOwn);
    const fs::path old = passFolder(rootsOwn, "2026-01-01_00-00-00", 100);
    const fs::path planted = shared / "Yedek";
    // The ordinary user makes the link, so in the sticky folder it belongs to someone who is
    // neither root nor the walking user; an empty result means the action succeeded.
    ASSERT_EQ(settings::testing::runAsOrdinaryUser([&] { fs::create_directory_symlink(rootsOwn, planted); }), "");

    try {
        gui::appendPassLog(planted, kNow, "x");
        ADD_FAILURE() << "logged through the link";
    } catch (const std::runtime_error& error) {
        // The message names the path as given, planted, not the folder the link leads to.
        EXPECT_EQ(std::string(error.what()),
                  "yedek klasörünün yolundaki bir bağlantıyı başka bir kullanıcı koymuş olabilir, izlenmedi: " +
                      planted.string());
    }
    // Removal reports one error naming the path and deletes nothing, though behind the link sits a
    // marked copy 100 days old.
    const gui::OldCopies result = gui::removeOldCopies(planted, 30, kNow);
    EXPECT_TRUE(result.removed.empty());
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_NE(result.errors[0].find(planted.string()), std::string::npos) << result.errors[0];
    EXPECT_EQ(namesIn(rootsOwn), std::set<std::string>{old.filename().string()});
    EXPECT_TRUE(fs::exists(old / "dukkan" / "t.MYD"));

    // A backup folder the group may write is refused as the copies refuse it.
    fs::permissions(rootsOwn, fs::perms(0770));
    EXPECT_THROW(gui::appendPassLog(rootsOwn, kNow, "x"), std::runtime_error);
    EXPECT_EQ(namesIn(rootsOwn), std::set<std::string>{old.filename().string()});
}

TEST(CopySize, CountsTheFilesNotWhatLinksLeadTo) {
    TempFolder root;
    TempFolder outside;
    std::ofstream(outside / "big") << std::string(100000, 'x');
    const fs::path folder = passFolder(root.path(), "2026-11-01_03-30-00", std::nullopt) / "dukkan";
    fs::create_symlink(outside / "big", folder / "link");
    // 4 + 10 = 14 bytes from the two table files; the 100000 bytes behind the link are not
    // counted.
    EXPECT_EQ(gui::folderSize(folder), std::string("rows").size() + std::string("definition").size());
}

}  // namespace
}  // namespace zrk::test
