// The settings folder as the package makes it: root's, and writable by a
// group whose members save settings too. A member (here "nobody", given the
// folder's group) may plant a link, a FIFO or a device under the file's name;
// root must neither write through the link nor wait on the FIFO nor read the
// device, and must say why in words an operator acts on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "settings/durable_file.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "tests/settings/ordinary_user.h"
#include "tests/settings/temp_folder.h"

namespace zrk::settings {
namespace {

namespace fs = std::filesystem;
using testing::kNoGroup;
using testing::readBytes;
using testing::runAsOrdinaryUser;
using testing::TempFolder;
using testing::writeBytes;

constexpr const char* kSettings = "[SECURITY]\r\nPASSWORD=old\r\n";

// The package's layout in a throwaway folder: `etc` is root's, sticky and
// writable by the group (that of "nobody" here), the settings file the
// group's to read and write; `private` holds a file only root may touch.
class SharedSettingsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root, to act as another user of the group";
        fs::permissions(top_.path(), fs::perms(0711));
        fs::create_directory(etc());
        ASSERT_EQ(::chown(etc().c_str(), 0, kNoGroup), 0);
        fs::permissions(etc(), fs::perms(01770));
        writeBytes(file(), kSettings);
        ASSERT_EQ(::chown(file().c_str(), 0, kNoGroup), 0);
        fs::permissions(file(), fs::perms(0660));
        fs::create_directory(top_ / "private");
        fs::permissions(top_ / "private", fs::perms(0700));
        writeBytes(rootOnly(), "root's own\n");
        fs::permissions(rootOnly(), fs::perms(0600));
    }

    fs::path etc() const { return top_ / "etc"; }
    fs::path file() const { return etc() / "ZRK-WIN32.INI"; }
    fs::path rootOnly() const { return top_ / "private" / "secret"; }

    // The sticky bit keeps a member from removing root's file; a file that
    // is gone (deleted by an administrator, say) leaves the name free.
    void plantAsMember(const std::function<void(const fs::path&)>& plant) {
        fs::remove(file());
        EXPECT_EQ(runAsOrdinaryUser([&] { plant(file()); }), "");
    }

    TempFolder top_;
};

TEST_F(SharedSettingsFolder, AMemberSavesSettingsAndCannotSwapRootsFileForALink) {
    EXPECT_EQ(runAsOrdinaryUser([&] { IniFile(file()).writeString("SECURITY", "PASSWORD", "member's"); }), "");
    EXPECT_EQ(readBytes(file()), "[SECURITY]\r\nPASSWORD=member's\r\n");
    struct stat status {};
    ASSERT_EQ(::stat(file().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u) << "still root's file";
    EXPECT_EQ(status.st_mode & 07777, 0660u);

    const std::string swap = runAsOrdinaryUser([&] {
        fs::remove(file());
        fs::create_symlink(rootOnly(), file());
    });
    EXPECT_NE(swap, "") << "a member removed root's settings file";
    EXPECT_FALSE(fs::is_symlink(file()));
}

TEST_F(SharedSettingsFolder, RootNeverWritesThroughALinkAMemberPlanted) {
    plantAsMember([&](const fs::path& name) { fs::create_symlink(rootOnly(), name); });

    try {
        IniFile(file()).writeString("SECURITY", "PASSWORD", "x");
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unable to write to " + file().string() +
                      " (dosyanın yerinde bir bağlantı var ve klasörüne root'tan başka kullanıcılar da yazabiliyor; "
                      "bağlantı izlenmedi)");
    }
    EXPECT_EQ(readBytes(rootOnly()), "root's own\n");
    EXPECT_TRUE(fs::is_symlink(file())) << "the link itself is left for the operator to see";
    // Nor is root's file read for the dialog's fields.
    EXPECT_EQ(IniFile(file()).readString("SECURITY", "PASSWORD", "default"), "default");
    EXPECT_EQ(settingsFileProblem(file()),
              "dosyanın yerinde bir bağlantı var ve klasörüne root'tan başka kullanıcılar da yazabiliyor; bağlantı "
              "izlenmedi");
    // Reached through a link of root's (the package's Ayarlar), the reason says where it led.
    fs::create_directory_symlink(etc(), top_ / "Ayarlar");
    EXPECT_EQ(settingsFileProblem(top_ / "Ayarlar" / "ZRK-WIN32.INI"),
              "dosyanın yerinde bir bağlantı var ve klasörüne root'tan başka kullanıcılar da yazabiliyor; bağlantı "
              "izlenmedi: " +
                  file().string());
}

// Opens the writing end of a FIFO after a while, so that code that waits on
// the reading end ends (and the test fails) instead of hanging.
class FifoRelease {
public:
    explicit FifoRelease(fs::path fifo)
        : fifo_(std::move(fifo)), thread_([this] {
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

TEST_F(SharedSettingsFolder, AFifoOrADeviceInTheFilesPlaceIsRefusedWithoutWaiting) {
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0); }},
        // Only root makes device nodes; an administrator's link to one is followed in a
        // folder of root's alone, so the device itself must be refused.
        {"device", [](const fs::path& name) { ASSERT_EQ(::mknod(name.c_str(), S_IFCHR | 0666, ::makedev(1, 5)), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(file());
        if (std::string(c.label) == "FIFO") {
            plantAsMember(c.plant);
        } else {
            c.plant(file());
        }
        FifoRelease release(file());
        const std::string reason = "düzenli bir dosya değil (FIFO, aygıt ya da klasör)";
        EXPECT_EQ(settingsFileProblem(file()), reason);
        EXPECT_EQ(IniFile(file()).readString("SECURITY", "PASSWORD", "default"), "default");
        try {
            IniFile(file()).writeString("SECURITY", "PASSWORD", "x");
            ADD_FAILURE() << "written";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Unable to write to " + file().string());
        }
        EXPECT_FALSE(release.released) << "waited on the FIFO";
    }
}

// /dev/zero never ends: a link to it in a folder of root's alone is followed
// (an administrator put it there), and the device is still refused.
TEST(SettingsFileSize, ADeviceOrAFileLargerThanASettingsFileIsRefused) {
    TempFolder folder;
    const fs::path zero = folder / "zero.ini";
    fs::create_symlink("/dev/zero", zero);
    EXPECT_EQ(settingsFileProblem(zero), "düzenli bir dosya değil (FIFO, aygıt ya da klasör): /dev/zero");

    const fs::path large = folder / "large.ini";
    writeBytes(large, "[SECURITY]\r\nPASSWORD=x\r\n" + std::string(kLargestSettingsFile, ';'));
    EXPECT_EQ(settingsFileProblem(large), "dosya bir ayar dosyası için çok büyük (en çok 1 MiB)");
    EXPECT_EQ(IniFile(large).readString("SECURITY", "PASSWORD", "default"), "default");
    EXPECT_THROW(IniFile(large).writeString("SECURITY", "PASSWORD", "y"), std::runtime_error);

    const fs::path fits = folder / "fits.ini";
    writeBytes(fits, "[SECURITY]\r\nPASSWORD=x\r\n" + std::string(kLargestSettingsFile - 64, ';'));
    EXPECT_EQ(settingsFileProblem(fits), std::nullopt);
    EXPECT_EQ(IniFile(fits).readString("SECURITY", "PASSWORD", "default"), "x");
}

}  // namespace
}  // namespace zrk::settings
