/*
 * Converts between UTF-8 and either Windows-1254 or UTF-16, using iconv. Converter runs iconv to
 * the end of the input and passes each refused sequence to a callback. The callback appends a
 * replacement and reports how many input bytes that replacement consumed. Unmappable or broken
 * input becomes '?' or U+FFFD, while the bytes 1254 leaves undefined pass both ways as C2-prefixed
 * UTF-8. The fits checks run the same encoding and only report whether any replacement happened.
 * UTF-16 goes through iconv as little-endian bytes, which fromUtf16Le and toUtf16Le turn into and
 * out of char16_t units.
 */
#include "settings/cp1254.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>

namespace zrk::settings {
namespace {

class Converter {
public:
    // iconv_open signals failure, such as an unknown charset name, with (iconv_t)-1 rather than a
    // null handle.
    Converter(const char* to, const char* from) : handle_(::iconv_open(to, from)) {
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("No converter from ") + from + " to " + to);
        }
    }
    // The handle is closed exactly once, because copying is deleted.
    ~Converter() { ::iconv_close(handle_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `input`; at a sequence the converter refuses, `substitute`
    // appends its replacement and returns how many input bytes it stands for.
    std::string convert(std::string_view input,
                        const std::function<std::size_t(std::string_view rest, std::string& out)>& substitute) {
        std::string out;
        out.reserve(input.size() * 2);
        char* in = const_cast<char*>(input.data());  // iconv's signature; it does not write there
        std::size_t inLeft = input.size();
        char buffer[512];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t done = ::iconv(handle_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            // E2BIG only means the 512-byte buffer filled; its bytes were just appended and the
            // loop continues. Any other failure stops in at the refused bytes, so the callback
            // sees them at the start of rest.
            if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // The callback must return between 1 and inLeft: zero would loop forever, and more
                // would wrap inLeft. The null iconv call afterwards resets the converter's shift
                // state.
                const std::size_t skipped = substitute(std::string_view(in, inLeft), out);
                in += skipped;
                inLeft -= skipped;
                ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t handle_;
};

// The bytes that have no character in 1254.
bool undefinedIn1254(unsigned char byte) {
    switch (byte) {
    case 0x81: case 0x8D: case 0x8E: case 0x8F: case 0x90: case 0x9D: case 0x9E: return true;
    default: return false;
    }
}

// The length of the (possibly broken) UTF-8 sequence that starts `rest`.
std::size_t sequenceLength(std::string_view rest) {
    const auto lead = static_cast<unsigned char>(rest.front());
    // The lead byte sets the expected length, and only real continuation bytes extend it. For
    // example, E2 82 41 yields 2, so the 41 is converted afterwards as 'A'.
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t length = 1;
    while (length < expected && length < rest.size() &&
           (static_cast<unsigned char>(rest[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

}  // namespace

namespace {

// `lost` counts the characters that became '?'.
std::string encodeCp1254(std::string_view utf8, std::size_t& lost) {
    Converter converter("CP1254", "UTF-8");
    return converter.convert(utf8, [&lost](std::string_view rest, std::string& out) {
        const std::size_t length = sequenceLength(rest);
        const auto lead = static_cast<unsigned char>(rest[0]);
        // U+0080..U+009F is C2 xx in UTF-8; the undefined bytes map back to themselves.
        if (length == 2 && lead == 0xC2 && undefinedIn1254(static_cast<unsigned char>(rest[1]))) {
            out += rest[1];
        } else {
            // Anything else iconv refused, whether a character 1254 lacks or a broken sequence,
            // costs one '?' and one count, however many bytes it spans.
            out += '?';
            ++lost;
        }
        return length;
    });
}

}  // namespace

std::string utf8ToCp1254(std::string_view utf8) {
    std::size_t lost = 0;
    return encodeCp1254(utf8, lost);
}

bool fitsCp1254(std::string_view utf8) {
    std::size_t lost = 0;
    // The whole string is encoded only to count losses; the bytes are discarded.
    encodeCp1254(utf8, lost);
    return lost == 0;
}

std::string cp1254ToUtf8(std::string_view cp1254) {
    Converter converter("UTF-8", "CP1254");
    return converter.convert(cp1254, [](std::string_view rest, std::string& out) {
        const auto byte = static_cast<unsigned char>(rest[0]);
        // Each refused byte consumes exactly one input byte; for example, 0x9D becomes C2 9D.
        if (undefinedIn1254(byte)) {
            out += static_cast<char>(0xC2);
            out += rest[0];
        } else {
            out += '?';
        }
        return std::size_t{1};
    });
}

std::u16string fromUtf16Le(std::string_view bytes) {
    // An odd trailing byte falls out of the division. The low byte comes first, so 41 00 becomes
    // 0x0041.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return units;
}

std::string toUtf16Le(std::u16string_view units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

namespace {

// `lost` counts the broken sequences that became U+FFFD.
std::u16string encodeUtf16(std::string_view utf8, std::size_t& lost) {
    Converter converter("UTF-16LE", "UTF-8");
    return fromUtf16Le(converter.convert(utf8, [&lost](std::string_view rest, std::string& out) {
        out += "\xFD\xFF";  // U+FFFD, little-endian
        ++lost;
        // Each U+FFFD consumes one whole broken sequence, measured as in encodeCp1254.
        return sequenceLength(rest);
    }));
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::size_t lost = 0;
    return encodeUtf16(utf8, lost);
}

bool fitsUtf16(std::string_view utf8) {
    std::size_t lost = 0;
    encodeUtf16(utf8, lost);
    return lost == 0;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    Converter converter("UTF-8", "UTF-16LE");
    return converter.convert(toUtf16Le(utf16), [](std::string_view rest, std::string& out) {
        out += "\uFFFD";
        // A refused unit, such as a lone surrogate, consumes its 2 bytes, or the single byte left
        // at the end.
        return std::min<std::size_t>(2, rest.size());
    });
}

}  // namespace zrk::settings
