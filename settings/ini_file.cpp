#include "settings/ini_file.h"

#include <stdexcept>
#include <system_error>

#include "settings/cp1254.h"
#include "settings/durable_file.h"
#include "settings/profile_text.h"

namespace zrk::settings {
namespace {

bool holdsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Names come from the program, never from the operator: a bad one is a fault here.
void requireName(std::string_view name, std::string_view forbidden) {
    if (name.empty() || holdsLineBreak(name) || name.find_first_of(forbidden) != std::string_view::npos) {
        throw std::runtime_error("Geçersiz ayar adı: \"" + std::string(name) + "\"");
    }
}

// A line break would end the line early and let the rest pose as other keys;
// a character the file's code page lacks would be stored as '?', and a
// password read back that way no longer signs in.
void requireStorable(const KeyValue& entry) {
    if (holdsLineBreak(entry.value)) {
        throw std::runtime_error(entry.key + " değeri satır sonu içeremez; ayarlar yazılmadı.");
    }
    if (!fitsCp1254(entry.value)) {
        throw std::runtime_error(entry.key +
                                 " değeri Türkçe Windows kod sayfasında (1254) olmayan bir karakter içeriyor; "
                                 "ayarlar yazılmadı.");
    }
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view fallback) const {
    std::optional<std::string> bytes;
    try {
        bytes = readFileIfPresent(path_);
    } catch (const std::system_error&) {
        // An unreadable file reads like a missing one, as with the profile functions.
    }
    if (!bytes) return std::string(fallback);
    const std::optional<std::string> value = profile::findValue(*bytes, utf8ToCp1254(section), utf8ToCp1254(key));
    return value ? cp1254ToUtf8(*value) : std::string(fallback);
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    writeStrings(section, {KeyValue{std::string(key), std::string(value)}});
}

void IniFile::writeStrings(std::string_view section, const std::vector<KeyValue>& entries) {
    requireName(section, "]");
    for (const KeyValue& entry : entries) {
        requireName(entry.key, "=");
        requireStorable(entry);
    }
    const std::runtime_error unableToWrite("Unable to write to " + path_.string());
    try {
        std::string text = readFileIfPresent(path_).value_or(std::string());
        const std::string encodedSection = utf8ToCp1254(section);
        for (const KeyValue& entry : entries) {
            text = profile::withValue(text, encodedSection, utf8ToCp1254(entry.key), utf8ToCp1254(entry.value));
        }
        replaceFileContents(path_, text);
    } catch (const std::system_error&) {
        throw unableToWrite;
    }
}

char BoolToYN(bool flag) { return flag ? 'Y' : 'N'; }

void FlushIniFile(const std::filesystem::path& path) {
    try {
        syncFileAndFolder(path);
    } catch (const std::system_error&) {
        throw std::runtime_error("Unable to write to " + path.string());
    }
}

}  // namespace zrk::settings
