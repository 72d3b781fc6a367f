// The server's file-name encoding of database names, read back.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "maintenance/server_file_names.h"

namespace zrk::test {
namespace {

struct Spelling {
    const char* folder;
    std::optional<std::string> name;
};

class FolderNames : public ::testing::TestWithParam<Spelling> {};

TEST_P(FolderNames, ReadAsTheServerWroteThem) {
    EXPECT_EQ(decodeServerFileName(GetParam().folder), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderNames,
    ::testing::Values(Spelling{"dukkan_sube", "dukkan_sube"}, Spelling{"d@1okkan_@4gube", "dükkan_şube"},
                      Spelling{"@0G@0Ka@1o@0N@0n@4g@0130@2w@0P@0p@1I@1i", "ÀÄaüÇçşİıÉéÖö"},
                      Spelling{"a@0023b@002d@0020c", "a#b- c"}, Spelling{"@0131", std::nullopt},  // ı is "@2w"
                      Spelling{"@00fc", std::nullopt},                                            // so has ü
                      Spelling{"#mysql50#eski-ad", std::nullopt}, Spelling{"a-b", std::nullopt},
                      Spelling{"@", std::nullopt}, Spelling{"ab@1", std::nullopt}, Spelling{"@00zz", std::nullopt},
                      Spelling{"@0000", std::nullopt}, Spelling{"lost+found", std::nullopt},
                      Spelling{"@0440@0435", std::nullopt}));  // Cyrillic has short codes too

TEST(FolderNames, EncodingAndDecodingMeet) {
    for (const char* name : {"dükkan_şube", "Ağaç İşleri", "a#b", "Ωmega", "日本", "x"}) {
        EXPECT_EQ(decodeServerFileName(encodeServerFileName(name)), name) << name;
    }
    EXPECT_EQ(encodeServerFileName("日本"), "@65e5@672c");
}

TEST(CopyFolderNames, CarryTheDatabasesNameWhereAFileNameCanHoldIt) {
    struct Case {
        const char* serverFolder;
        const char* copyFolder;
    };
    const Case cases[] = {
        {"d@1okkan_@4gube", "dükkan_şube"},
        {"Ma@2nazas@2w@0020@0028eski@0029", "Mağazası (eski)"},
        {"a@002fb", "a@002fb"},          // '/' cannot stand in a file name
        {"a@005cb@003ac", "a@005cb@003ac"},  // nor, on Windows, '\\' and ':'
        {"x@0040y", "x@0040y"},          // '@' keeps its spelling: "a@002fb" above is another database's
        {"@002eyedek", "@002eyedek"},    // a leading dot would hide the folder
        {"v1@002e2", "v1.2"},
        {"#mysql50#eski-ad", "#mysql50#eski-ad"},  // not the server's spelling: kept as it is
    };
    for (const Case& c : cases) EXPECT_EQ(copyFolderName(c.serverFolder), c.copyFolder) << c.serverFolder;
}

}  // namespace
}  // namespace zrk::test
