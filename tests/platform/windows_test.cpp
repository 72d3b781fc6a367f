// What only Windows has: symbolic links and junctions as reparse points, files
// held open without sharing, and who may write a folder told by its ACL.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "files/folder.h"
#include "platform/system.h"
#include "tests/platform/scratch_folder.h"

namespace zrk::test {
namespace {

TEST(WindowsFolder, ASymbolicLinkInPlaceOfAFileOrFolderIsRefusedNotFollowed) {
    const ScratchFolder scratch;
    std::ofstream(scratch.path() / "hedef") << "gizli";
    std::filesystem::create_directory(scratch.path() / "hedef-klasor");
    // The unprivileged flag lets links be made without elevation where the system allows it; if
    // either link cannot be made, the test is skipped rather than failed.
    const bool file = CreateSymbolicLinkW((scratch.path() / "bag").c_str(), (scratch.path() / "hedef").c_str(),
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
    const bool folder = CreateSymbolicLinkW((scratch.path() / "klasor-bag").c_str(),
                                            (scratch.path() / "hedef-klasor").c_str(),
                                            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
    if (!file || !folder) GTEST_SKIP() << "this system does not let us make symbolic links";
    const files::FileDescriptor scratchFd = files::openFolder(scratch.path());
    try {
        files::openRegularFileAt(scratchFd.get(), "bag");
        ADD_FAILURE() << "the link was followed";
    } catch (const std::system_error& error) {
        // Wine shows its own links as missing names; Windows opens the link
        // itself, which is then refused.
        EXPECT_TRUE(error.code().value() == ELOOP || error.code().value() == ENOENT) << error.what();
    }
    // A linked folder is refused both when opened relative to the scratch folder and when opened
    // by its full path.
    EXPECT_THROW(files::openFolderAt(scratchFd.get(), "klasor-bag"), std::system_error);
    EXPECT_THROW(files::openFolder(scratch.path() / "klasor-bag"), std::system_error);
    // Replacing the name replaces the link, never its target.
    files::replaceFileAt(scratchFd.get(), "bag", "yeni", 0600);
    std::ifstream in(scratch.path() / "hedef");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "gizli");
}

TEST(WindowsFolder, NamesThatAreNotOnePlainEntryAreRefused) {
    const ScratchFolder scratch;
    std::filesystem::create_directory(scratch.path() / "alt");
    std::ofstream(scratch.path() / "alt" / "dosya") << "x";
    const files::FileDescriptor folder = files::openFolder(scratch.path());
    // Each name reaches something other than one plain entry of the folder: a file in a subfolder
    // by either separator, the parent, or a named stream of a file, and each must fail with
    // EINVAL.
    for (const char* name : {"alt\\dosya", "alt/dosya", "..", "dosya:akis"}) {
        try {
            files::openRegularFileAt(folder.get(), name);
            ADD_FAILURE() << name << " was opened";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EINVAL) << name;
        }
    }
}

TEST(WindowsFolder, AFileHeldWithoutSharingIsReportedBusy) {
    const ScratchFolder scratch;
    std::ofstream(scratch.path() / "kilitli") << "x";
    // Share mode 0 keeps any other open from succeeding while this handle lives, and
    // openRegularFileAt must report that refusal as EBUSY.
    const HANDLE held = CreateFileW((scratch.path() / "kilitli").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const files::FileDescriptor folder = files::openFolder(scratch.path());
    try {
        files::openRegularFileAt(folder.get(), "kilitli");
        ADD_FAILURE() << "a file held without sharing was opened";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EBUSY) << error.what();
    }
    CloseHandle(held);
    // Once the handle is closed the same open succeeds, showing the failure came only from the
    // held handle.
    EXPECT_NO_THROW(files::openRegularFileAt(folder.get(), "kilitli"));
}

// Makes the file `path` with exactly the ACL `sddl` describes.
void makeFileWithAcl(const std::filesystem::path& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The SDDL text becomes a security descriptor that CreateFileW applies to the new file;
    // CREATE_NEW fails on an existing name, and the descriptor from the conversion is released
    // with LocalFree.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    LocalFree(descriptor);
}

// Wine's ntdll exports wine_get_version and Windows' does not, so finding that export tells the
// two apart.
bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(WindowsFolder, AFileThatUsersOrEveryoneMayWriteIsToldFromAnOwnerOnlyOne) {
    if (underWine()) GTEST_SKIP() << "Wine does not keep a new file's ACL as Windows does";
    const ScratchFolder scratch;
    struct Case {
        const wchar_t* acl;
        bool othersMayWrite;
        bool othersMayRead;
    };
    // Each case pairs an ACL with what statusOfPath should report about writing by others and what
    // othersMayRead should report about reading; ownerTrusted is expected in every case.
    const Case cases[] = {
        {L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)", false, false},
        {L"D:P(A;;FA;;;OW)(A;;FR;;;BU)", false, true},
        {L"D:P(A;;FA;;;OW)(A;;FW;;;BU)", true, false},
        {L"D:P(A;;FA;;;OW)(A;;FA;;;WD)", true, true},
        {L"D:P(A;;FA;;;OW)(A;OICIIO;FA;;;AU)", false, false},  // only inherited by what is made inside
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets its own numbered name because the file is made with CREATE_NEW, which
        // would fail on a name already used.
        const std::filesystem::path folder = scratch.path() / std::to_string(index++);
        makeFileWithAcl(folder, c.acl);
        platform::FileStatus status;
        ASSERT_EQ(platform::statusOfPath(folder, status), 0);
        EXPECT_EQ(status.othersMayWrite, c.othersMayWrite) << index;
        EXPECT_TRUE(status.ownerTrusted) << index;
        EXPECT_EQ(platform::othersMayRead(folder), c.othersMayRead) << index;
    }
}

}  // namespace
}  // namespace zrk::test
