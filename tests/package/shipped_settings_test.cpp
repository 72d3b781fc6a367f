// The settings file that the package installs reads as the program's own
// defaults, except for the data folder, which is Debian's, and the backup
// folder, which is kept out of the program's folder.

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace zrk::settings {
namespace {

IniFile shippedFile() { return IniFile(ZRK_SHIPPED_SETTINGS); }

TEST(ShippedSettings, EveryKeyIsWrittenOut) {
    const IniFile shipped = shippedFile();
    for (const char* name : {key::Password, key::Username, key::DbServer, key::DbName, key::Soap, key::DbYolu,
                             key::AutoLogin, key::AutoLoginUser, key::AutoLoginPassword, key::DbType,
                             key::ExProvider, key::VtNetworkType, key::YedekYolu}) {
        EXPECT_NE(shipped.readString(kSection, name, "<absent>"), "<absent>") << name;
    }
    EXPECT_EQ(accessCodeSha256(shipped), "");
}

TEST(ShippedSettings, ValuesAreTheDefaultsButForTheFoldersOfThisSystem) {
    const Settings values = loadSettings(shippedFile());
    const Settings defaults;
    EXPECT_EQ(values.password, defaults.password);
    EXPECT_EQ(values.username, defaults.username);
    EXPECT_EQ(values.dbServer, defaults.dbServer);
    EXPECT_EQ(values.dbName, defaults.dbName);
    EXPECT_EQ(values.soap, defaults.soap);
    EXPECT_EQ(values.dbYolu, "/var/lib/mysql/");
    EXPECT_EQ(values.autoLogin, defaults.autoLogin);
    EXPECT_EQ(values.autoLoginUser, defaults.autoLoginUser);
    EXPECT_EQ(values.autoLoginPassword, defaults.autoLoginPassword);
    EXPECT_EQ(values.dbType, defaults.dbType);
    EXPECT_EQ(values.exProvider, defaults.exProvider);
    EXPECT_EQ(StrToInt(values.vtNetworkType), 0);
    EXPECT_EQ(backupFolder(shippedFile()), "/var/backups/zrktamir");
}

}  // namespace
}  // namespace zrk::settings
