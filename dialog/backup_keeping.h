#pragma once
// What the windows keep beside the copies taken before repairs: a marker in
// each pass folder they made, the removal of their own copies once older than
// the retention period, the size of a copy, and a log of every pass, one file
// per month.
//
// The backup folder may belong to another user, and the program runs as root:
// everything below it is reached through the folder's descriptor, never
// following a link (openat/unlinkat, O_NOFOLLOW), and only regular files are
// opened.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "maintenance/table_backup.h"

namespace zrk::gui {

using WallClock = std::chrono::system_clock;

// The file that marks a pass folder as ours; it holds when the pass began.
inline constexpr const char* kPassFolderMarker = ".zrktamir-kopya";

// Takes copies through `inner` and marks each pass folder it copies into
// (the parent of the folder a copy returns) as made by this program.
class MarkedBackup final : public TableBackup {
public:
    MarkedBackup(TableBackup& inner, WallClock::time_point passStart) : inner_(inner), passStart_(passStart) {}
    std::string copy(const TableFiles& table) override;
    void noteVerdict(const std::string& folder, const std::string& fileStem, const std::string& verdict) override {
        inner_.noteVerdict(folder, fileStem, verdict);
    }

private:
    TableBackup& inner_;
    WallClock::time_point passStart_;
    std::mutex mutex_;
    std::set<std::filesystem::path> marked_;
};

// The file that keeps a pass folder of ours past the retention period: it
// holds the copy of a table that lost rows.
inline constexpr const char* kKeepMarker = ".zrktamir-sakla";

// Writes the marker into `passFolder`; a folder already marked is left as it is.
void markPassFolder(const std::filesystem::path& passFolder, WallClock::time_point passStart);
// Keeps the pass folder that holds `copyFolder` (a database folder in it) for good.
void keepPassFolder(const std::filesystem::path& copyFolder);

struct OldCopies {
    std::vector<std::string> removed;  // the pass folders removed
    std::vector<std::string> errors;   // what could not be removed, and why
};

// Removes the pass folders directly under `root` that carry our marker, belong
// to this user and began more than `retentionDays` days before `now`; 0 keeps
// everything. Folders without the marker, kept ones, and `keep` are never touched.
OldCopies removeOldCopies(const std::filesystem::path& root, int retentionDays, WallClock::time_point now,
                          const std::string& keep = {});

// The bytes of the regular files in `folder` and below, links not followed.
std::uintmax_t folderSize(const std::filesystem::path& folder);

// "zrktamir-2026-12.log": the month's log in the backup folder.
std::string passLogName(WallClock::time_point time);

// Appends `entry` to the month's log under `root` (made, private, when
// missing). Throws std::runtime_error saying why it could not.
void appendPassLog(const std::filesystem::path& root, WallClock::time_point time, const std::string& entry);

}  // namespace zrk::gui
