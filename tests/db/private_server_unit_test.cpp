/*
 * Tests for finding, starting and probing the private MariaDB server. Each fixture test gets a
 * scratch folder named with the process id, holding a data folder with a mysql subfolder and a bin
 * folder of small shell scripts that are passed as the server program. startError builds
 * PrivateServerOptions on that folder and returns the constructor's runtime_error text, or an
 * empty string if the start succeeded, in which case the server goes out of scope at once. The
 * scripts write what they see (their pid, descriptors, arguments) to files under the root, and the
 * tests read those files back after the start fails.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "db/data_folder.h"
#include "db/private_server.h"
#include "tests/support/error_text.h"

namespace zrk::db {
namespace {
namespace fs = std::filesystem;
using test::errorOf;

// A scratch folder with stand-in server programs and a folder that passes for a data folder.
class MariadbPrivateServer : public testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps parallel test processes apart, and remove_all clears
        // whatever a crashed run left in the folder.
        root_ = fs::temp_directory_path() / ("zrk-fake-server-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "data" / "mysql");
        fs::create_directories(root_ / "bin");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path program(const std::string& name, const std::string& script) {
        const fs::path path = root_ / "bin" / name;
        // The shebang makes the file directly executable. The temporary ofstream is flushed and
        // closed at the end of this statement, before the permissions are changed.
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        // owner_all (0700) makes the script executable by the test user only, so no other account
        // can write it.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // Only runtime_error is caught, so any other exception escapes and fails the test instead of
    // being returned as text.
    std::string startError(const fs::path& serverProgram, std::chrono::milliseconds startupTimeout) {
        PrivateServerOptions options;
        options.dataDir = (root_ / "data").string();
        options.program = serverProgram;
        options.startupTimeout = startupTimeout;
        // The shutdown bound is fixed, and only the startup bound varies between tests.
        options.shutdownTimeout = std::chrono::seconds(5);
        try {
            PrivateServer server(options);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }

    // Returns 0 when the script never wrote the file or wrote no number, and callers assert the
    // pid is positive.
    pid_t recordedPid() {
        pid_t pid = 0;
        std::ifstream(root_ / "pid") >> pid;
        return pid;
    }

    fs::path root_;
};

// The owner of a data folder (the server's account) may replace the files
// probed for a running server with a FIFO, which a plain open would wait on
// forever: it is refused at once. A writer opened after five seconds ends the
// wait (and fails the test) should the probe wait anyway.
TEST_F(MariadbPrivateServer, AFifoInPlaceOfAProbedFileIsRefusedWithoutWaiting) {
    // Each probed name is tried in turn, each with its own FIFO, which is removed at the end of
    // the iteration.
    for (const char* name : {"aria_log_control", "ibdata1"}) {
        const fs::path fifo = root_ / "data" / name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<bool> done{false};
        std::atomic<bool> released{false};
        std::thread release([&] {
            // Checks done every 100 ms for at most 50 rounds, five seconds in total, so a probe
            // that returns quickly lets the thread leave without opening anything.
            for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (done) return;
            released = true;
            // A non-blocking open of the write end succeeds only while a reader is blocked opening
            // the FIFO, and that releases the reader. With no reader it fails, and nothing is
            // released.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        });
        std::string error;
        try {
            ensureNoServerHolds(root_ / "data");
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // done must be set before join, or the thread would sleep out its five seconds, set
        // released and make the check below fail.
        done = true;
        release.join();
        EXPECT_FALSE(released) << name << ": the probe waited on the FIFO";
        // The message must name this particular file, not merely report some error.
        EXPECT_NE(error.find(std::string(" içindeki ") + name + " düz bir dosya değil"), std::string::npos) << error;
        fs::remove(fifo);
    }
}

TEST_F(MariadbPrivateServer, ProgramIsMariadbdBeforeMysqldInFolderOrder) {
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    // With no folder holding either name, the error tells the user which package to install.
    EXPECT_EQ(errorOf([&] { findServerProgram({elsewhere}); }),
              "MariaDB sunucu programı (mariadbd ya da mysqld) bulunamadı; mariadb-server paketini kurun");
    const fs::path mysqld = program("mysqld", "exit 0");
    EXPECT_EQ(findServerProgram({elsewhere, root_ / "bin"}), mysqld);
    // A mariadbd without execute permission is passed over, and the executable mysqld in the later
    // folder is still chosen.
    std::ofstream(elsewhere / "mariadbd") << "not executable";
    EXPECT_EQ(findServerProgram({elsewhere, root_ / "bin"}), mysqld);
    const fs::path mariadbd = program("mariadbd", "exit 0");
    // Within the same folder, an executable mariadbd is chosen over mysqld.
    EXPECT_EQ(findServerProgram({elsewhere, root_ / "bin"}), mariadbd);
}

// Root with a user's folder in PATH must not run that user's "mariadbd".
TEST_F(MariadbPrivateServer, AProgramAnotherUserCouldChangeIsSkipped) {
    // Each case loosens one thing so that someone other than root or the current user could change
    // the planted program: the folder's group write bit, the program's write bit for others, or
    // ownership of either by another account.
    struct Case {
        const char* label;
        bool needsRoot;
        std::function<void(const fs::path& folder, const fs::path& program)> loosen;
    };
    const Case cases[] = {
        {"folder writable by the group", false, [](const fs::path& folder, const fs::path&) {
             fs::permissions(folder, fs::perms(0775));
         }},
        {"program writable by others", false, [](const fs::path&, const fs::path& program) {
             fs::permissions(program, fs::perms(0757));
         }},
        {"folder of another user", true, [](const fs::path& folder, const fs::path&) {
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         }},
        {"program of another user", true, [](const fs::path&, const fs::path& program) {
             ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
         }},
    };
    const fs::path trusted = program("mysqld", "exit 0");
    for (const Case& c : cases) {
        // Giving a file to another account with chown needs root, so those cases are skipped for
        // any other user.
        if (c.needsRoot && ::geteuid() != 0) continue;
        const fs::path userBin = root_ / "user-bin";
        fs::create_directories(userBin);
        // 0755 on both the folder and the program is the baseline that must be accepted, as the
        // ASSERT below checks before anything is loosened.
        fs::permissions(userBin, fs::perms(0755));
        const fs::path planted = userBin / "mariadbd";
        std::ofstream(planted) << "#!/bin/sh\nexit 0\n";
        fs::permissions(planted, fs::perms(0755));
        ASSERT_EQ(findServerProgram({userBin, root_ / "bin"}), planted) << c.label << ": trusted before it is loosened";
        c.loosen(userBin, planted);
        // Once loosened, the planted program is skipped and the search goes on to the mysqld in
        // bin.
        EXPECT_EQ(findServerProgram({userBin, root_ / "bin"}), trusted) << c.label;
        // With only the loosened folder to search, the not-found error also names the skipped path
        // and the reason it was not used.
        EXPECT_EQ(errorOf([&] { findServerProgram({userBin}); }),
                  "MariaDB sunucu programı (mariadbd ya da mysqld) bulunamadı; mariadb-server paketini kurun (" +
                      planted.string() +
                      " kullanılmadı: o ya da klasörü root'a veya bu kullanıcıya ait değil ya da başkaları da "
                      "yazabiliyor)")
            << c.label;
        // Removed each round, so the next case starts again from an untouched 0755 folder and
        // program.
        fs::remove_all(userBin);
    }
}

// Expects four fixed folders, with /usr/sbin first and only that one checked by name, followed by
// every PATH entry in order with empty entries dropped.
TEST(ServerProgramFolders, TheSystemsFoldersComeBeforePath) {
    const std::vector<fs::path> folders = serverProgramFolders();
    ASSERT_GE(folders.size(), 4u);
    EXPECT_EQ(folders[0], "/usr/sbin");
    std::vector<fs::path> fromPath;
    // An unset PATH is treated as empty text, giving no entries.
    std::istringstream entries(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    for (std::string entry; std::getline(entries, entry, ':');)
        if (!entry.empty()) fromPath.emplace_back(entry);
    EXPECT_EQ(std::vector<fs::path>(folders.begin() + 4, folders.end()), fromPath);
}

TEST_F(MariadbPrivateServer, AServerThatExitsGivesItsErrorLines) {
    // The script prints a note and two error lines, then exits 1. The expected message gives the
    // exit status and only the first error, because the last error is Aborting.
    const std::string error = startError(program("mariadbd",
                                                 "echo '2024-01-01  0:00:00 0 [Note] Starting'\n"
                                                 "echo '2024-01-01  0:00:00 0 [ERROR] the real cause'\n"
                                                 "echo '2024-01-01  0:00:00 0 [ERROR] Aborting'\n"
                                                 "exit 1"),
                                         std::chrono::seconds(30));
    EXPECT_EQ(error, "\"" + (root_ / "data").string() +
                         "\" veri klasöründeki MariaDB sunucusu başlatılamadı (çıkış durumu 1): the real cause");
}

TEST_F(MariadbPrivateServer, StartUpIsBoundedAndTheProgramIsStopped) {
    // exec makes sleep take over the shell's pid, so the pid written by echo $$ is the very
    // process that must be stopped.
    const fs::path hanging =
        program("mariadbd", "echo $$ > '" + (root_ / "pid").string() + "'\necho 'still thinking'\nexec sleep 600");
    // With a one-second bound, the message states the bound and quotes the script's last output
    // line.
    const std::string error = startError(hanging, std::chrono::seconds(1));
    EXPECT_EQ(error, "\"" + (root_ / "data").string() +
                         "\" veri klasöründeki MariaDB sunucusu 1 s içinde hazır olmadı: still thinking");
    const pid_t pid = recordedPid();
    ASSERT_GT(pid, 0);
    // Signal 0 only tests whether the pid exists. A zombie would still be found, so ESRCH shows
    // the process was both killed and reaped.
    EXPECT_EQ(::kill(pid, 0), -1);  // gone and reaped
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(MariadbPrivateServer, GetsNoDescriptorsOfOursAndAPrivateFolder) {
    // The stand-in records what it was given, then exits so that start-up fails.
    const fs::path seen = root_ / "seen";
    // The script appends to seen the descriptors it holds, then each argument on its own line,
    // then the octal mode of the folder holding the --socket path.
    const fs::path spy = program(
        "mariadbd", "exec >> '" + seen.string() +
                        "'\n"
                        "ls /proc/self/fd | tr '\\n' ' '; echo\n"
                        "for a in \"$@\"; do echo \"$a\"; case \"$a\" in --socket=*) s=${a#--socket=};; esac; done\n"
                        "stat -c %a \"$(dirname \"$s\")\"\n"
                        "exit 3");
    // kept stays open during the start, so a descriptor leaked into the server would show up as an
    // extra number.
    std::ofstream kept(root_ / "kept-open");  // a descriptor of ours that must not reach the server
    ASSERT_TRUE(kept.is_open());
    EXPECT_NE(startError(spy, std::chrono::seconds(30)), "");
    std::ifstream in(seen);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    // Only the three standard descriptors reach the script; a descriptor inherited from kept-open
    // would add a number here.
    EXPECT_EQ(lines.at(0), "0 1 2 3 ");  // 3: the folder ls reads
    // --no-defaults must be the very first argument, because MariaDB honours it only in that
    // position.
    EXPECT_EQ(lines.at(1), "--no-defaults");
    for (const std::string& flag : {std::string("--skip-networking"), std::string("--skip-grant-tables"),
                                    "--datadir=" + (root_ / "data").string()})
        EXPECT_NE(std::find(lines.begin(), lines.end(), flag), lines.end()) << flag;
    // The socket's folder must be mode 700, open to its owner only.
    EXPECT_EQ(lines.back(), "700");
}

TEST(MariadbServerLog, SummaryIsTheFirstErrorAndTheLastWithoutAborting) {
    // In the first case, two errors are separated by a note and followed by Aborting. The summary
    // keeps the text after the tag, drops the timestamp, and adds the last error that is not
    // Aborting in parentheses. Text without tags yields its last non-empty line, and empty text
    // yields an empty summary.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2024-01-01 0 [ERROR] InnoDB: Inconsistent tablespace ID in ./ibdata1\n2024-01-01 0 [Note] note\n"
         "2024-01-01 0 [ERROR] Unknown/unsupported storage engine: InnoDB\n2024-01-01 0 [ERROR] Aborting\n\n",
         "InnoDB: Inconsistent tablespace ID in ./ibdata1 (son hata: Unknown/unsupported storage engine: InnoDB)"},
        {"0 [Note] starting\n0 [ERROR] the only cause\n0 [ERROR] Aborting\n", "the only cause"},
        {"no tags\nlast words\n", "last words"},
        {"", ""},
    };
    for (const auto& [text, summary] : cases) EXPECT_EQ(startupErrorSummary(text), summary) << text;
}

TEST(MariadbServerLog, LastLinesSkipEmptyOnesAndEndInALineBreak) {
    // Trace of the first case: the lines are a, b, an empty line, c and d. The empty line is
    // dropped, the last two lines are c and d, and a line break is added after d. Asking for more
    // lines than exist returns all of them.
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
        {"a\nb\n\nc\nd", 2, "c\nd\n"},
        {"a\n\nb\n", 5, "a\nb\n"},
        {"", 3, ""},
        {"\n\n", 3, ""},
        {"only", 1, "only\n"},
    };
    for (const auto& [log, count, tail] : cases) EXPECT_EQ(lastLogLines(log, count), tail) << log;
}

}  // namespace
}  // namespace zrk::db
