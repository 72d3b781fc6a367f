/*
 * Maps the SECURITY section of the settings file to a Settings value and back, and reads the keys
 * that are only ever read: backup folder, backup retention and access-code hash. Every read goes
 * through IniFile::readString with a fallback, so a missing key yields its Defaults value or an
 * empty string. Saving hands all written keys to one writeStrings call and only then flushes the
 * file by its path.
 */
#include "settings/settings.h"

#include <algorithm>
#include <system_error>

#include "settings/durable_file.h"

#include "text/ascii.h"

namespace zrk::settings {

// Exact and case-sensitive: "y", "Yes" and " Y" all read as false.
bool isYes(std::string_view value) { return value == "Y"; }

Settings loadSettings(const IniFile& file) {
    // Each call reads one key of kSection, falling back to the default given.
    const auto read = [&file](const char* key, const char* fallback) {
        return file.readString(kSection, key, fallback);
    };
    Settings values;
    values.password = read(key::Password, Defaults::Password);
    values.username = read(key::Username, Defaults::Username);
    values.dbServer = read(key::DbServer, Defaults::DbServer);
    values.dbName = read(key::DbName, Defaults::DbName);
    values.soap = read(key::Soap, Defaults::Soap);
    values.dbYolu = read(key::DbYolu, Defaults::DbYolu);
    // A missing AUTO_LOGIN reads as the default "N", so false.
    values.autoLogin = isYes(read(key::AutoLogin, Defaults::AutoLogin));
    values.autoLoginUser = read(key::AutoLoginUser, Defaults::AutoLoginUser);
    values.autoLoginPassword = read(key::AutoLoginPassword, Defaults::AutoLoginPassword);
    values.dbType = read(key::DbType, Defaults::DbType);
    values.exProvider = isYes(read(key::ExProvider, Defaults::ExProvider));
    values.vtNetworkType = read(key::VtNetworkType, Defaults::VtNetworkType);
    return values;
}

void saveSettings(IniFile& file, const Settings& values) {
    // Each bool becomes a one-character string from BoolToYN, the form isYes reads back.
    const auto flag = [](bool value) { return std::string(1, BoolToYN(value)); };
    // DB_YOLU is not in the list, so a save never changes it.
    file.writeStrings(kSection, {
                                    {key::Password, values.password},
                                    {key::DbServer, values.dbServer},
                                    {key::Username, values.username},
                                    {key::DbName, values.dbName},
                                    {key::Soap, values.soap},
                                    {key::DbType, values.dbType},
                                    {key::AutoLogin, flag(values.autoLogin)},
                                    {key::AutoLoginUser, values.autoLoginUser},
                                    {key::AutoLoginPassword, values.autoLoginPassword},
                                    {key::ExProvider, flag(values.exProvider)},
                                    {key::VtNetworkType, values.vtNetworkType},
                                });
    // Reached only after writeStrings returns; if it throws, no flush happens.
    FlushIniFile(file.path());
}

std::filesystem::path backupFolder(const IniFile& file) {
    const std::string configured = file.readString(kSection, key::YedekYolu, "");
    if (!configured.empty()) return configured;
    // Two parent_path steps drop the file and its folder: X/Ayarlar/ZRK-WIN32.INI gives X/Yedek.
    return file.path().parent_path().parent_path() / "Yedek";
}

std::optional<std::string> dataFolderOverride(std::string_view dbYolu) {
    // Compared exactly, so the default folder spelled in another case or without its trailing
    // backslash counts as an override.
    if (dbYolu.empty() || dbYolu == Defaults::DbYolu) return std::nullopt;
    if (dbYolu.size() > 1 && dbYolu.back() == '\\') dbYolu.remove_suffix(1);
    return std::string(dbYolu);
}

int backupRetentionDays(const IniFile& file) {
    // Only spaces and tabs are trimmed, from both ends.
    std::string configured = file.readString(kSection, key::YedekSaklamaGun, "");
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!configured.empty() && blank(configured.back())) configured.pop_back();
    while (!configured.empty() && blank(configured.front())) configured.erase(0, 1);
    if (configured.empty()) return Defaults::YedekSaklamaGun;
    // Digits only, at most five: a sign or letters fail, and the cap keeps std::stoi below 100000.
    const bool days = configured.size() <= 5 &&
                      std::all_of(configured.begin(), configured.end(), [](char c) { return c >= '0' && c <= '9'; });
    // "-5", "7d" and "123456" all give 0.
    if (!days) return 0;
    return std::stoi(configured);
}

std::optional<std::string> settingsFileProblem(const std::filesystem::path& file) {
    // Reading the whole file is the check; its content is discarded.
    try {
        readFileIfPresent(file);
        return std::nullopt;
    } catch (const RefusedFile& refused) {
        // A refusal gives its own message, a system failure the text of its error code; other
        // exceptions reach the caller.
        return refused.what();
    } catch (const std::system_error& error) {
        return error.code().message();
    }
}

std::string accessCodeSha256(const IniFile& file) {
    // An absent key and an empty value both come back empty.
    std::string hash = file.readString(kSection, key::AccessCodeSha256, "");
    return text::asciiLower(hash);
}

}  // namespace zrk::settings
