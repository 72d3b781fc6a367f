#pragma once
// The keys of the settings file, their defaults, and loading and saving them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/ini_file.h"
#include "settings/settings_path.h"  // where the file is
#include "settings/str_to_int.h"     // VT_NETWORK_TYPE is converted with it

namespace zrk::settings {

inline constexpr const char* kSection = "SECURITY";

namespace key {
inline constexpr const char* Password = "PASSWORD";
inline constexpr const char* Username = "USERNAME";
inline constexpr const char* DbServer = "DB_SERVER";
inline constexpr const char* DbName = "DB_NAME";
inline constexpr const char* Soap = "SOAP";
inline constexpr const char* DbYolu = "DB_YOLU";
inline constexpr const char* AutoLogin = "AUTO_LOGIN";
inline constexpr const char* AutoLoginUser = "AUTO_LOGIN_USER";
inline constexpr const char* AutoLoginPassword = "AUTO_LOGIN_PASSWORD";
inline constexpr const char* DbType = "DB_TYPE";
inline constexpr const char* ExProvider = "EX_PROVIDER";
inline constexpr const char* VtNetworkType = "VT_NETWORK_TYPE";
// Where the files of a table are copied before it is repaired; read only, like DB_YOLU.
inline constexpr const char* YedekYolu = "YEDEK_YOLU";
// How many days the windows keep those copies; 0 keeps them all. Read only.
inline constexpr const char* YedekSaklamaGun = "YEDEK_SAKLAMA_GUN";
// Lower-case hex SHA-256 of the access code; set by an administrator, never written here.
inline constexpr const char* AccessCodeSha256 = "ERISIM_KODU_SHA256";
}  // namespace key

// Every default in one place.
struct Defaults {
    static constexpr const char* Password = "zk";
    static constexpr const char* Username = "root";
    static constexpr const char* DbServer = "localhost";
    static constexpr const char* DbName = "ZerkovaLodrinData";
    static constexpr const char* Soap = "localhost";
    static constexpr const char* DbYolu = "C:\\Program Files\\MySQL\\MySQL Server 5.0\\data\\";
    static constexpr const char* AutoLogin = "N";
    static constexpr const char* AutoLoginUser = "";
    static constexpr const char* AutoLoginPassword = "";
    static constexpr const char* DbType = "mysql-5";
    static constexpr const char* ExProvider = "N";
    static constexpr const char* VtNetworkType = "0";
    static constexpr const char* AccessCode = "tervako";
    static constexpr int YedekSaklamaGun = 30;
};

struct Settings {
    std::string password = Defaults::Password;
    std::string username = Defaults::Username;
    std::string dbServer = Defaults::DbServer;
    std::string dbName = Defaults::DbName;
    std::string soap = Defaults::Soap;
    std::string dbYolu = Defaults::DbYolu;
    bool autoLogin = false;
    std::string autoLoginUser;
    std::string autoLoginPassword;
    std::string dbType = Defaults::DbType;
    bool exProvider = false;
    // Kept as text: converting it is a step of its own that can fail (StrToInt).
    std::string vtNetworkType = Defaults::VtNetworkType;
};

// Y/N flags: exactly "Y" is true.
bool isYes(std::string_view value);

// Reads the twelve keys in their fixed order, each with its default.
Settings loadSettings(const IniFile& file);

// Writes the eleven keys in their fixed order (DB_YOLU is never written) in one
// replacement of the file, then flushes it. Values holding a line break are
// refused before anything is written, and a failed write leaves the file as it was.
void saveSettings(IniFile& file, const Settings& values);

// YEDEK_YOLU, or when it is absent or empty the folder "Yedek" beside the
// folder that holds the settings file ("Ayarlar"). This program never writes the key.
std::filesystem::path backupFolder(const IniFile& file);

// DB_YOLU (or a data folder given on the command line) as a folder of this
// machine: nothing when it is empty or the default, a Windows path that names
// no folder here. The backslash that closes a folder written the Windows way
// is dropped.
std::optional<std::string> dataFolderOverride(std::string_view dbYolu);

// YEDEK_SAKLAMA_GUN: days, default 30 when absent or empty. A value that is
// not a whole number of days from 0 up keeps every copy (0), never deletes more.
int backupRetentionDays(const IniFile& file);

// Why the settings file cannot be read (the system's reason, or why it was
// refused: a link another user could have planted, not a regular file, too
// large), or nullopt when it can be read or does not exist: a missing file
// means the defaults, an unreadable one must not pass for them.
std::optional<std::string> settingsFileProblem(const std::filesystem::path& file);

// The access-code hash from the file (trimmed, lower case), or empty when the
// key is absent. This program never writes the key.
std::string accessCodeSha256(const IniFile& file);

}  // namespace zrk::settings
