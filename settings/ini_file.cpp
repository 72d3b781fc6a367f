#include "settings/ini_file.h"

#include <stdexcept>
#include <system_error>

#include "settings/cp1254.h"
#include "settings/durable_file.h"
#include "settings/profile_text.h"

namespace zrk::settings {
namespace {

bool holdsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }
bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The platform's words for any failure to read or write the file while saving.
std::runtime_error unableToWrite(const std::filesystem::path& path) {
    return std::runtime_error("Unable to write to " + path.string());
}

// A link refused keeps the reason: it may be another user's doing, and the
// operator has to look.
std::runtime_error refusedWrite(const std::filesystem::path& path, const LinkRefused& refused) {
    return std::runtime_error("Unable to write to " + path.string() + " (" + refused.what() + ")");
}

// Names come from the program, never from the operator: a bad one is a fault here.
void requireName(std::string_view name, std::string_view forbidden) {
    if (name.empty() || holdsLineBreak(name) || holdsNul(name) ||
        name.find_first_of(forbidden) != std::string_view::npos) {
        throw std::runtime_error("Geçersiz ayar adı: \"" + std::string(name) + "\"");
    }
}

// A line break would end the line early and let the rest pose as other keys;
// a NUL would end the value for Windows, which reads it as a C string.
void requireOneLine(const KeyValue& entry) {
    if (holdsLineBreak(entry.value)) {
        throw std::runtime_error(entry.key + " değeri satır sonu içeremez; ayarlar yazılmadı.");
    }
    if (holdsNul(entry.value)) {
        throw std::runtime_error(entry.key + " değeri NUL karakteri içeremez; ayarlar yazılmadı.");
    }
}

// The file as the profile functions see it: its text, single bytes or (after
// the UTF-16LE byte-order mark) UTF-16 code units, and what follows the text
// and is kept as it is: the NULs that end a file a crash left zero-filled, and
// the odd last byte of a UTF-16 file. New lines go before that tail, where a
// reader that stops at the first NUL still sees them.
class FileText {
public:
    explicit FileText(std::string_view bytes) {
        if (bytes.starts_with(kUtf16Mark)) {
            utf16_ = true;
            bytes.remove_prefix(kUtf16Mark.size());
            std::size_t end = bytes.size() - bytes.size() % 2;
            while (end >= 2 && bytes[end - 1] == '\0' && bytes[end - 2] == '\0') end -= 2;
            units_ = fromUtf16Le(bytes.substr(0, end));
            tail_ = bytes.substr(end);
        } else {
            const std::size_t end = bytes.find_last_not_of('\0') + 1;  // npos + 1 == 0: all NULs
            ansi_ = bytes.substr(0, end);
            tail_ = bytes.substr(end);
        }
    }

    std::optional<std::string> find(std::string_view section, std::string_view key) const {
        if (utf16_) {
            const auto value = profile::findValue(units_, utf8ToUtf16(section), utf8ToUtf16(key));
            return value ? std::optional(utf16ToUtf8(*value)) : std::nullopt;
        }
        const auto value = profile::findValue(ansi_, utf8ToCp1254(section), utf8ToCp1254(key));
        return value ? std::optional(cp1254ToUtf8(*value)) : std::nullopt;
    }

    bool hasSection(std::string_view section) const {
        return utf16_ ? profile::hasSection(units_, utf8ToUtf16(section))
                      : profile::hasSection(ansi_, utf8ToCp1254(section));
    }

    // A character the file cannot hold would be stored as '?' (or U+FFFD), and
    // a password read back that way no longer signs in.
    void requireStorable(const KeyValue& entry) const {
        if (utf16_ ? !fitsUtf16(entry.value) : !fitsCp1254(entry.value)) {
            throw std::runtime_error(entry.key + (utf16_ ? " değeri geçersiz bir karakter içeriyor; ayarlar yazılmadı."
                                                         : " değeri Türkçe Windows kod sayfasında (1254) olmayan bir "
                                                           "karakter içeriyor; ayarlar yazılmadı."));
        }
    }

    void set(std::string_view section, std::string_view key, std::string_view value) {
        if (utf16_) {
            units_ = profile::withValue(units_, utf8ToUtf16(section), utf8ToUtf16(key), utf8ToUtf16(value));
        } else {
            ansi_ = profile::withValue(ansi_, utf8ToCp1254(section), utf8ToCp1254(key), utf8ToCp1254(value));
        }
    }

    std::string bytes() const {
        if (utf16_) return std::string(kUtf16Mark) + toUtf16Le(units_) + tail_;
        return ansi_ + tail_;
    }

private:
    static constexpr std::string_view kUtf16Mark = "\xFF\xFE";

    bool utf16_ = false;
    std::string ansi_;
    std::u16string units_;
    std::string tail_;
};

// The file's text, as a missing one when it cannot be read, as with the profile functions.
std::optional<FileText> readText(const std::filesystem::path& path) {
    try {
        if (const std::optional<std::string> bytes = readFileIfPresent(path)) return FileText(*bytes);
    } catch (const std::system_error&) {
    }
    return std::nullopt;
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view fallback) const {
    const std::optional<FileText> text = readText(path_);
    const std::optional<std::string> value = text ? text->find(section, key) : std::nullopt;
    return value.value_or(std::string(fallback));
}

bool IniFile::hasSection(std::string_view section) const {
    const std::optional<FileText> text = readText(path_);
    return text && text->hasSection(section);
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    writeStrings(section, {KeyValue{std::string(key), std::string(value)}});
}

void IniFile::writeStrings(std::string_view section, const std::vector<KeyValue>& entries) {
    requireName(section, "]");
    for (const KeyValue& entry : entries) {
        requireName(entry.key, "=");
        requireOneLine(entry);
    }
    std::optional<std::string> bytes;
    try {
        bytes = readFileIfPresent(path_);
    } catch (const LinkRefused& refused) {
        throw refusedWrite(path_, refused);
    } catch (const std::system_error&) {
        throw unableToWrite(path_);
    }
    FileText text(bytes.value_or(std::string()));
    for (const KeyValue& entry : entries) text.requireStorable(entry);
    for (const KeyValue& entry : entries) text.set(section, entry.key, entry.value);
    try {
        replaceFileContents(path_, text.bytes());
    } catch (const LinkRefused& refused) {
        throw refusedWrite(path_, refused);
    } catch (const std::system_error&) {
        throw unableToWrite(path_);
    }
}

char BoolToYN(bool flag) { return flag ? 'Y' : 'N'; }

void FlushIniFile(const std::filesystem::path& path) {
    try {
        syncFileAndFolder(path);
    } catch (const std::system_error&) {
        throw unableToWrite(path);
    }
}

}  // namespace zrk::settings
