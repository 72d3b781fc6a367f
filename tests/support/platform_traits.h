#pragma once
// What the system under test offers, for the few cases that differ: POSIX
// mode bits (Windows keeps who may read a file in its ACL, which
// platform::othersMayRead reads; std::filesystem's permissions there only tell
// the read-only attribute), and what the Windows build does not do yet.

namespace zrk::test {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif
inline constexpr bool kPosixModes = !kWindows;

// Why a copy before a repair is refused on Windows.
inline constexpr const char* kNoServerProofOnWindows =
    "copies need the server proven to be this machine's, which the Windows build cannot do yet";

}  // namespace zrk::test
