// The copy of a table's files: byte for byte, only from this machine's data
// folder, never into it, never outside the database's folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "maintenance/table_backup.h"
#include "tests/settings/ordinary_user.h"
#include "tests/settings/temp_folder.h"

namespace zrk::test {
namespace {

namespace fs = std::filesystem;
using settings::testing::readBytes;
using settings::testing::TempFolder;
using settings::testing::writeBytes;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Fixture {
    TempFolder temp;
    fs::path data = temp / "data";
    fs::path backupRoot = temp / "Yedek";
    // 2026-12-12 20:53:10 UTC; the folder name is in local time.
    std::chrono::system_clock::time_point passStart = std::chrono::system_clock::from_time_t(1797108790);
    FolderBackup backup{backupRoot, data, passStart};

    Fixture() {
        fs::create_directories(data / "shop");
        writeBytes(data / "shop" / "t.frm", std::string("frm\0bytes", 9));
        writeBytes(data / "shop" / "t.MYD", std::string(5000, '\xff'));
        writeBytes(data / "shop" / "t.MYI", "index");
        writeBytes(data / "shop" / "other.MYD", "not this one");
        backup.localHostName = "here";
    }
    TableFiles table(std::string stem = "t") const {
        return {(data / "").string(), "here", "shop", std::move(stem)};
    }
};

TEST(FolderBackup, CopiesEachFileOfTheTableByteForByteIntoAPrivateFolderOfThePass) {
    Fixture f;

    const fs::path copy = f.backup.copy(f.table());

    EXPECT_EQ(copy, f.backupRoot / passTimestamp(f.passStart) / "shop");
    for (const char* name : {"t.frm", "t.MYD", "t.MYI"}) EXPECT_EQ(readBytes(copy / name), readBytes(f.data / "shop" / name)) << name;
    EXPECT_FALSE(fs::exists(copy / "other.MYD"));
    EXPECT_FALSE(fs::exists(copy / "t.MAD"));
    EXPECT_EQ(fs::status(copy.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(copy / "t.MYD").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FolderBackup, AFolderNamedByTheDateAndTimeInLocalTime) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(passTimestamp(std::chrono::system_clock::from_time_t(1797108790)), "2026-12-12_20-53-10");
}

TEST(FolderBackup, ALaterPassInTheSameSecondGetsAFolderOfItsOwn) {
    Fixture f;
    FolderBackup second{f.backupRoot, f.data, f.passStart};
    second.localHostName = "here";
    const fs::path first = f.backup.copy(f.table());
    const fs::path other = second.copy(f.table());
    EXPECT_NE(first, other);
    EXPECT_EQ(other.parent_path().filename(), passTimestamp(f.passStart) + "-2");
}

TEST(FolderBackup, RefusesWhatItCannotCopySafely) {
    struct Case {
        const char* label;
        std::function<void(Fixture&, TableFiles&)> change;
        const char* reason;
    };
    const Case cases[] = {
        {"server on another machine", [](Fixture&, TableFiles& t) { t.serverHostName = "elsewhere"; },
         "sunucu bu makinede değil (elsewhere)"},
        {"another data folder", [](Fixture& f, TableFiles& t) {
             fs::create_directories(f.temp / "other");
             t.serverDataDir = (f.temp / "other").string();
         }, "sunucunun veri klasörü ("},
        {"server folder missing here", [](Fixture&, TableFiles& t) { t.serverDataDir = "/nonexistent/zrk/data/"; },
         "sunucunun veri klasörü (/nonexistent/zrk/data/)"},
        {"name reaching out", [](Fixture&, TableFiles& t) { t.fileStem = "../../etc/passwd"; },
         "sunucunun bildirdiği dosya adı kullanılamaz"},
        {"dot-dot folder", [](Fixture&, TableFiles& t) { t.databaseFolder = ".."; },
         "sunucunun bildirdiği dosya adı kullanılamaz"},
        {"no files", [](Fixture&, TableFiles& t) { t.fileStem = "gone"; }, "tablonun dosyaları bulunamadı"},
    };
    for (const Case& c : cases) {
        Fixture f;
        TableFiles table = f.table();
        c.change(f, table);
        try {
            f.backup.copy(table);
            ADD_FAILURE() << c.label << ": copied";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), StartsWith(c.reason)) << c.label;
        }
        EXPECT_FALSE(fs::exists(f.backupRoot / passTimestamp(f.passStart) / "shop" / "t.MYD")) << c.label;
    }
}

TEST(FolderBackup, NeverWritesIntoTheDataFolder) {
    Fixture f;
    FolderBackup inside{f.data / "Yedek", f.data, f.passStart};
    inside.localHostName = "here";
    try {
        inside.copy(f.table());
        ADD_FAILURE() << "copied into the data folder";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("yedek klasörü veri klasörünün içinde"));
    }
    EXPECT_FALSE(fs::exists(f.data / "Yedek"));
}

TEST(FolderBackup, ABackupFolderThatCannotBeMadeIsAReasonNotACrash) {
    Fixture f;
    writeBytes(f.temp / "plain-file", "x");  // not even root makes a folder inside a file
    FolderBackup blocked{f.temp / "plain-file" / "Yedek", f.data, f.passStart};
    blocked.localHostName = "here";
    EXPECT_THROW(blocked.copy(f.table()), std::runtime_error);
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string copyFailure(FolderBackup& backup, const TableFiles& table) {
    try {
        backup.copy(table);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "copied";
}

// Another user who can write the backup folder could swap the pass's folder
// for a link mid-pass; such a folder is refused before anything is copied.
// With no data folder named, the source is the server's own @@datadir, and
// only for a server proven to be this machine's; a folder named must be that one.
TEST(FolderBackup, CopiesFromTheServersOwnFolderOnlyWhenTheServerIsProvenLocal) {
    Fixture f;
    FolderBackup fromServer{f.backupRoot, std::nullopt, f.passStart};
    fromServer.localHostName = "here";
    TableFiles table = f.table();
    table.serverHostName = "a-name-the-server-was-given";
    table.serverHere = true;
    const fs::path copy = fromServer.copy(table);
    EXPECT_EQ(readBytes(copy / "t.MYD"), readBytes(f.data / "shop" / "t.MYD"));

    Fixture g;
    FolderBackup unproven{g.backupRoot, std::nullopt, g.passStart};
    unproven.localHostName = "here";
    EXPECT_THAT(copyFailure(unproven, g.table()),
                StartsWith("sunucunun bu makinede " + (g.data / "").string() + " klasöründe çalıştığı doğrulanamadı"));
    EXPECT_FALSE(fs::exists(g.backupRoot));

    Fixture h;
    fs::create_directories(h.temp / "named");
    FolderBackup otherNamed{h.backupRoot, h.temp / "named", h.passStart};
    TableFiles proven = h.table();
    proven.serverHere = true;
    EXPECT_EQ(copyFailure(otherNamed, proven), "sunucunun veri klasörü (" + (h.data / "").string() +
                                                   ") verilen veri klasörü (" + (h.temp / "named").string() +
                                                   ") değil; ikisi aynı klasör olmalı");
}

TEST(FolderBackup, RefusesARootThatAnotherUserCanWrite) {
    struct Case {
        const char* label;
        bool rootOnly;
        std::function<void(const fs::path& root)> make;
    };
    const Case cases[] = {
        {"owned by nobody", true, [](const fs::path& root) { settings::testing::giveToOrdinaryUser(root); }},
        {"group-writable", false, [](const fs::path& root) { fs::permissions(root, fs::perms(0770)); }},
        {"writable by all", false, [](const fs::path& root) { fs::permissions(root, fs::perms(0777)); }},
        {"a parent owned by nobody", true, [](const fs::path& root) {
             settings::testing::giveToOrdinaryUser(root.parent_path());
         }},
    };
    for (const Case& c : cases) {
        if (c.rootOnly && !settings::testing::runningAsRoot()) continue;
        Fixture f;
        const fs::path root = f.temp / "shared" / "Yedek";
        fs::create_directories(root);
        c.make(root);
        FolderBackup backup{root, f.data, f.passStart};
        backup.localHostName = "here";
        EXPECT_THAT(copyFailure(backup, f.table()), StartsWith("yedek klasörüne başka kullanıcılar yazabiliyor")) << c.label;
        EXPECT_TRUE(fs::is_empty(root)) << c.label;
    }
}

// A sticky shared folder such as /tmp is fine above the backup folder, but a
// link another user put there, where the backup folder's path goes on, would
// steer root's copies (and the folders made for them) into a folder of their
// choosing: it is not followed, and nothing is made at its end.
TEST(FolderBackup, ALinkAnotherUserPutOnTheWayIsNotFollowed) {
    if (!settings::testing::runningAsRoot()) GTEST_SKIP() << "needs root, to act as another user";
    Fixture f;
    fs::permissions(f.temp.path(), fs::perms(0755));
    const fs::path shared = f.temp / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    const fs::path rootsOwn = f.temp / "roots-own";
    fs::create_directory(rootsOwn);
    ASSERT_EQ(settings::testing::runAsOrdinaryUser([&] { fs::create_directory_symlink(rootsOwn, shared / "planted"); }),
              "");
    FolderBackup backup{shared / "planted" / "Yedek", f.data, f.passStart};
    backup.localHostName = "here";
    EXPECT_EQ(copyFailure(backup, f.table()),
              "yedek klasörünün yolundaki bir bağlantıyı başka bir kullanıcı koymuş olabilir, izlenmedi: " +
                  (shared / "planted").string());
    EXPECT_TRUE(fs::is_empty(rootsOwn));

    // Root's own link there is root's choice, and followed.
    fs::create_directory_symlink(rootsOwn, shared / "roots-link");
    FolderBackup followed{shared / "roots-link" / "Yedek", f.data, f.passStart};
    followed.localHostName = "here";
    EXPECT_EQ(fs::path(followed.copy(f.table())), rootsOwn / "Yedek" / passTimestamp(f.passStart) / "shop");
}

// The pass's folder is used through the descriptor taken when it was made:
// swapped for a link between two tables, the link leads nowhere.
TEST(FolderBackup, APassFolderSwappedForALinkMidPassStillGetsTheCopies) {
    Fixture f;
    writeBytes(f.data / "shop" / "u.MYD", "u data");
    const fs::path dated = f.backupRoot / passTimestamp(f.passStart);
    const fs::path moved = f.backupRoot / "moved";
    const fs::path elsewhere = f.temp / "elsewhere";
    fs::create_directories(elsewhere);
    f.backup.copy(f.table());
    f.backup.pauseAt = [&](FolderBackup::Stage stage, const TableFiles&) {
        if (stage != FolderBackup::Stage::Starting) return;
        fs::rename(dated, moved);
        fs::create_directory_symlink(elsewhere, dated);
    };

    const fs::path copy = f.backup.copy(f.table("u"));

    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(copy, moved / "shop") << "the folder that really holds the copy";
    EXPECT_EQ(readBytes(moved / "shop" / "u.MYD"), "u data");
}

// Opens the writing end of a FIFO after a while, so that a test whose code
// waits on the FIFO's reading end ends (and fails) instead of hanging.
class FifoRelease {
public:
    explicit FifoRelease(fs::path fifo) : fifo_(std::move(fifo)), thread_([this] {
        for (int i = 0; i < 50 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (done_) return;
        released = true;
        const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }) {}
    ~FifoRelease() {
        done_ = true;
        thread_.join();
    }
    std::atomic<bool> released{false};

private:
    fs::path fifo_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The owner of a data folder may put a FIFO, a device or a link in place of
// a table's file just before it is copied: nothing waits, nothing is followed.
TEST(FolderBackup, OnlyRegularFilesOfTheTableAreCopiedAndNothingWaits) {
    struct Case {
        const char* label;
        std::function<void(const fs::path& file)> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "tablonun dosyası düzenli bir dosya değil, kopyalanmadı: t.MYD"},
        {"link", [](const fs::path& file) { fs::create_symlink("/etc/passwd", file); },
         "tablonun dosyası bir bağlantı (DATA/INDEX DIRECTORY), kopyalanmadı: t.MYD"},
        {"device", [](const fs::path& file) {
             // Only root may make a device node; anyone else plants a FIFO again.
             if (::mknod(file.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) != 0) {
                 ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
             }
         }, "tablonun dosyası düzenli bir dosya değil, kopyalanmadı: t.MYD"},
    };
    for (const Case& c : cases) {
        Fixture f;
        const fs::path file = f.data / "shop" / "t.MYD";
        f.backup.pauseAt = [&](FolderBackup::Stage stage, const TableFiles&) {
            if (stage != FolderBackup::Stage::Starting) return;
            fs::remove(file);
            c.plant(file);
        };
        FifoRelease release(file);
        EXPECT_THAT(copyFailure(f.backup, f.table()), StartsWith(c.reason)) << c.label;
        EXPECT_FALSE(release.released) << c.label << ": the copy waited on the FIFO";
        EXPECT_FALSE(fs::exists(f.backupRoot / passTimestamp(f.passStart) / "shop" / "t.frm")) << c.label;
    }
}

// A MyISAM index file's head: magic, state length, open count and the state
// flags (bit 2: crashed) where the server keeps them.
std::string myisamIndex(unsigned openCount, unsigned char changed) {
    std::string bytes(2048, '\0');
    bytes.replace(0, 4, "\xfe\xfe\x07\x01");
    bytes[9] = static_cast<char>(0xb0);  // state length
    bytes[24] = static_cast<char>(openCount >> 8);
    bytes[25] = static_cast<char>(openCount & 0xff);
    bytes[26] = static_cast<char>(changed);
    return bytes;
}

// The check that found the damage marked the table crashed; a copy of a table
// that is no longer marked is of what someone else repaired, not the original.
TEST(FolderBackup, ACopyOfATableRepairedSinceTheCheckIsNoCopy) {
    Fixture f;
    writeBytes(f.data / "shop" / "t.MYI", myisamIndex(0, 0x32));
    EXPECT_NO_THROW(f.backup.copy(f.table()));

    Fixture g;
    writeBytes(g.data / "shop" / "t.MYI", myisamIndex(0, 0x20));
    writeBytes(g.data / "shop" / "t.MYD-261213094543.BAK", "old");
    writeBytes(g.data / "shop" / "t.MYD-261213094552.BAK", "original");
    try {
        g.backup.copy(g.table());
        ADD_FAILURE() << "called a copy";
    } catch (const NotTheOriginal& error) {
        EXPECT_TRUE(error.repairedByServer);
        const std::string serverBackup = (g.data / "shop" / "t.MYD-261213094552.BAK").string();
        EXPECT_EQ(error.serverBackup, serverBackup);
        EXPECT_EQ(std::string(error.what()), "sunucu tabloyu kendisi onardı; özgün veri dosyası sunucunun yedeğinde: " + serverBackup);
    }
    EXPECT_FALSE(fs::exists(g.backupRoot / passTimestamp(g.passStart))) << "an empty folder left behind";

    // Unmarked with no fresh copy of the server's (this one is older than the
    // pass): someone reached the table, who is not known.
    Fixture h;
    writeBytes(h.data / "shop" / "t.MYI", myisamIndex(0, 0x20));
    writeBytes(h.data / "shop" / "t.MYD-261213094552.BAK", "from an earlier recovery");
    FolderBackup later{h.backupRoot, h.data, std::chrono::system_clock::now() + std::chrono::hours(1)};
    later.localHostName = "here";
    try {
        later.copy(h.table());
        ADD_FAILURE() << "called a copy";
    } catch (const NotTheOriginal& error) {
        EXPECT_FALSE(error.repairedByServer);
        EXPECT_EQ(error.serverBackup, "");
        EXPECT_THAT(error.what(), StartsWith("tablonun hasar işareti denetimden sonra kalkmış"));
    }
}

// "Upgrade required", a missing data file or misplaced rows: the check set no
// crashed mark, and an unmarked table is then the table as the check found it.
TEST(FolderBackup, AnUnmarkedTableIsTheOriginalWhenTheCheckSetNoMark) {
    Fixture f;
    writeBytes(f.data / "shop" / "t.MYI", myisamIndex(0, 0x30));
    TableFiles table = f.table();
    table.crashMarkExpected = false;
    const fs::path copy = f.backup.copy(table);
    EXPECT_EQ(readBytes(copy / "t.MYI"), readBytes(f.data / "shop" / "t.MYI"));
}

// A copy refused or failed leaves nothing behind: no dated folder while the
// pass has kept no copy, and the copies it kept stay where they are.
TEST(FolderBackup, ACopyThatIsNotKeptLeavesNoEmptyFolder) {
    Fixture f;
    writeBytes(f.data / "shop" / "t.MYI", myisamIndex(0, 0x20));  // unmarked since a check that marks
    EXPECT_THROW(f.backup.copy(f.table()), NotTheOriginal);
    EXPECT_FALSE(fs::exists(f.backupRoot / passTimestamp(f.passStart)));
    EXPECT_TRUE(fs::is_empty(f.backupRoot));

    fs::create_directories(f.data / "stock");
    writeBytes(f.data / "stock" / "s.MYD", "rows");
    writeBytes(f.data / "stock" / "s.MYI", myisamIndex(0, 0x32));
    TableFiles kept = f.table("s");
    kept.databaseFolder = "stock";
    const fs::path copy = f.backup.copy(kept);
    EXPECT_EQ(copy.parent_path(), f.backupRoot / passTimestamp(f.passStart)) << "the pass's folder made again";
    EXPECT_THROW(f.backup.copy(f.table()), NotTheOriginal);
    EXPECT_EQ(readBytes(copy / "s.MYD"), "rows");
    EXPECT_FALSE(fs::exists(copy.parent_path() / "shop"));
}

TEST(FolderBackup, ATableChangedWhileItIsCopiedIsNoCopy) {
    Fixture f;
    writeBytes(f.data / "shop" / "t.MYI", myisamIndex(0, 0x32));
    f.backup.pauseAt = [&](FolderBackup::Stage stage, const TableFiles&) {
        if (stage == FolderBackup::Stage::FilesOpened) writeBytes(f.data / "shop" / "t.MYI", myisamIndex(1, 0x32));
    };
    try {
        f.backup.copy(f.table());
        ADD_FAILURE() << "called a copy";
    } catch (const NotTheOriginal& error) {
        EXPECT_FALSE(error.repairedByServer);
        EXPECT_THAT(error.what(), StartsWith("tablo kopyalanırken başka bir oturum tabloya ulaştı"));
    }
    EXPECT_FALSE(fs::exists(f.backupRoot / passTimestamp(f.passStart))) << "an empty folder left behind";
}

// The server's recovery, started by another session while our copy runs,
// renames the data file to its .BAK and writes a new one: the files differ
// from those opened, and it is still the server's repair that is reported.
TEST(FolderBackup, TheServersRepairDuringTheCopyIsNamedAsSuch) {
    Fixture f;
    writeBytes(f.data / "shop" / "t.MYI", myisamIndex(0, 0x32));
    const fs::path serverBackup = f.data / "shop" / "t.MYD-261213094552.BAK";
    f.backup.pauseAt = [&](FolderBackup::Stage stage, const TableFiles&) {
        if (stage != FolderBackup::Stage::FilesOpened) return;
        fs::rename(f.data / "shop" / "t.MYD", serverBackup);
        writeBytes(f.data / "shop" / "t.MYD", "repaired rows");
        writeBytes(f.data / "shop" / "t.MYI", myisamIndex(0, 0x20));
    };
    try {
        f.backup.copy(f.table());
        ADD_FAILURE() << "called a copy";
    } catch (const NotTheOriginal& error) {
        EXPECT_TRUE(error.repairedByServer);
        EXPECT_EQ(error.serverBackup, serverBackup.string());
        EXPECT_EQ(std::string(error.what()),
                  "sunucu tabloyu kendisi onardı; özgün veri dosyası sunucunun yedeğinde: " + serverBackup.string());
    }
    EXPECT_FALSE(fs::exists(f.backupRoot / passTimestamp(f.passStart))) << "a copy not kept leaves no folder";
}

// The .par file as the server writes it: words of four bytes, least
// significant first, whose XOR is 0.
std::string parFile(const std::vector<std::string>& partitions) {
    std::string names;
    for (const std::string& name : partitions) names += name + '\0';
    const std::size_t engineWords = (partitions.size() + 3) / 4;
    const std::size_t nameWords = (names.size() + 3) / 4;
    std::vector<std::uint32_t> words(4 + engineWords + nameWords, 0);
    words[0] = static_cast<std::uint32_t>(words.size());
    words[2] = static_cast<std::uint32_t>(partitions.size());
    words[3 + engineWords] = static_cast<std::uint32_t>(names.size());
    std::string bytes(words.size() * 4, '\0');
    std::memcpy(bytes.data() + (4 + engineWords) * 4, names.data(), names.size());
    for (std::size_t i = 0; i < partitions.size(); ++i) bytes[12 + i] = 9;  // MyISAM
    auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(0, words[0]);
    put(8, words[2]);
    put((3 + engineWords) * 4, words[3 + engineWords]);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t value = 0;
        for (int b = 3; b >= 0; --b) value = (value << 8) | static_cast<unsigned char>(bytes[i * 4 + b]);
        sum ^= value;
    }
    put(4, sum);
    return bytes + std::string(8, '\0');  // the server adds a few bytes after the counted words
}

TEST(FolderBackup, APartitionedTableIsCopiedWholeOrNotAtAll) {
    const std::vector<std::string> partitions{"p0#SP#p0sp0", "p0#SP#p0sp1", "p@00231#SP#p@00231sp0"};
    ASSERT_EQ(partitionNames(parFile(partitions)), partitions);
    std::string broken = parFile(partitions);
    broken[20] = 'x';
    EXPECT_EQ(partitionNames(broken), std::nullopt) << "the checksum";

    Fixture f;
    const fs::path shop = f.data / "shop";
    writeBytes(shop / "pt.frm", "frm");
    writeBytes(shop / "pt.par", parFile(partitions));
    for (const std::string& p : partitions) {
        writeBytes(shop / ("pt#P#" + p + ".MYD"), "rows of " + p);
        writeBytes(shop / ("pt#P#" + p + ".MYI"), "index of " + p);
    }
    writeBytes(shop / "pt#P#p9#TMP#.MYD", "left over from an ALTER");
    writeBytes(shop / "pt@0023P@0023p0.MYD", "another table whose name holds #P#");

    const fs::path copy = f.backup.copy(f.table("pt"));
    std::vector<std::string> expected{"kopya.json", "pt.frm", "pt.par"};
    for (const std::string& p : partitions) {
        expected.push_back("pt#P#" + p + ".MYD");
        expected.push_back("pt#P#" + p + ".MYI");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(copy), expected);
    for (const std::string& name : expected)
        if (name != "kopya.json") {
            EXPECT_EQ(readBytes(copy / name), readBytes(shop / name)) << name;
        }

    // A partition whose rows are missing: no copy of the rest either.
    Fixture g;
    writeBytes(g.data / "shop" / "pt.frm", "frm");
    writeBytes(g.data / "shop" / "pt.par", parFile(partitions));
    writeBytes(g.data / "shop" / "pt#P#p0#SP#p0sp0.MYD", "rows");
    EXPECT_THAT(copyFailure(g.backup, g.table("pt")), StartsWith("bölümün veri dosyası bulunamadı"));
    EXPECT_FALSE(fs::exists(g.backupRoot / passTimestamp(g.passStart) / "shop" / "pt.frm"));
}

// A full backup disk: a size-limited tmpfs as the backup folder.
TEST(FolderBackup, AFullBackupDiskLeavesNoPartialCopyAndSaysSo) {
    Fixture f;
    fs::create_directories(f.backupRoot);
    if (::mount("zrk-backup", f.backupRoot.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); needs root";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{f.backupRoot};
    writeBytes(f.data / "shop" / "t.MYD", std::string(512 * 1024, 'r'));

    EXPECT_EQ(copyFailure(f.backup, f.table()), "yedek diskinde yer kalmadı; yarım kalan kopya silindi");
    EXPECT_EQ(namesIn(f.backupRoot), std::vector<std::string>{}) << "no empty folder is left either";
}

}  // namespace
}  // namespace zrk::test
