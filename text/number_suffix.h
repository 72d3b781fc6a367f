#pragma once
// Turkish case endings after a number written in digits ("6000'den",
// "40693'e"). The ending follows the number as it is read aloud: its last
// word's last vowel (front or back) and last sound (a vowel takes a buffer
// "y" before the dative; a voiceless consonant hardens "d" to "t").

#include <cstdint>
#include <string>
#include <string_view>

namespace zrk::text {

namespace detail {

// The last word of the number read aloud.
inline std::string_view lastSpokenWord(std::uint64_t n) {
    static constexpr std::string_view units[] = {"", "bir", "iki", "üç", "dört", "beş", "altı", "yedi", "sekiz", "dokuz"};
    static constexpr std::string_view tens[] = {"", "on", "yirmi", "otuz", "kırk", "elli", "altmış", "yetmiş", "seksen", "doksan"};
    static constexpr std::string_view scales[] = {"bin", "milyon", "milyar", "trilyon", "katrilyon", "kentilyon"};
    if (n == 0) return "sıfır";
    if (n % 10 != 0) return units[n % 10];
    if (n % 100 != 0) return tens[(n / 10) % 10];
    if (n % 1000 != 0) return "yüz";
    std::size_t scale = 0;
    for (n /= 1000; n % 1000 == 0; n /= 1000) ++scale;
    return scales[scale];
}

struct Sounds {
    bool frontVowel = true;   // e, i, ö, ü
    bool endsInVowel = false;
    bool endsVoiceless = false;  // ç, f, h, k, p, s, ş, t
};

inline Sounds soundsOf(std::string_view word) {
    static constexpr std::string_view front[] = {"e", "i", "ö", "ü"};
    static constexpr std::string_view back[] = {"a", "ı", "o", "u"};
    static constexpr std::string_view voiceless[] = {"ç", "f", "h", "k", "p", "s", "ş", "t"};
    Sounds sounds;
    bool last = true;
    // Walk back letter by letter (a letter is one or two UTF-8 bytes here).
    for (std::size_t end = word.size(); end > 0;) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(word[start]) & 0xC0) == 0x80) --start;
        const std::string_view letter = word.substr(start, end - start);
        const auto in = [&letter](const auto& set) {
            for (std::string_view s : set)
                if (s == letter) return true;
            return false;
        };
        const bool isFront = in(front);
        const bool isBack = in(back);
        if (last) {
            sounds.endsInVowel = isFront || isBack;
            sounds.endsVoiceless = in(voiceless);
            last = false;
        }
        if (isFront || isBack) {
            sounds.frontVowel = isFront;
            break;
        }
        end = start;
    }
    return sounds;
}

}  // namespace detail

// "6000'den", "2523'ten", "40693'ten", "30'dan".
inline std::string withAblative(std::uint64_t n) {
    const detail::Sounds s = detail::soundsOf(detail::lastSpokenWord(n));
    return std::to_string(n) + "'" + (s.endsVoiceless ? "t" : "d") + (s.frontVowel ? "en" : "an");
}

// "40693'e", "2500'e", "6'ya", "2'ye", "40'a".
inline std::string withDative(std::uint64_t n) {
    const detail::Sounds s = detail::soundsOf(detail::lastSpokenWord(n));
    return std::to_string(n) + "'" + (s.endsInVowel ? "y" : "") + (s.frontVowel ? "e" : "a");
}

}  // namespace zrk::text
