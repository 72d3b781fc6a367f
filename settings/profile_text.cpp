#include "settings/profile_text.h"

#include <algorithm>

#include "text/ascii.h"
#include <vector>

namespace zrk::settings::profile {
namespace {

struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;  // before the line ending
    std::size_t end = 0;         // after the line ending
};

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t newline = text.find('\n', begin);
        if (newline == std::string_view::npos) {
            lines.push_back({begin, text.size(), text.size()});
            break;
        }
        const bool crlf = newline > begin && text[newline - 1] == '\r';
        lines.push_back({begin, crlf ? newline - 1 : newline, newline + 1});
        begin = newline + 1;
    }
    return lines;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool sameName(std::string_view a, std::string_view b) { return text::equalsIgnoringAsciiCase(a, b); }

enum class Kind { Other, Section, Entry };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;
    std::size_t valueOffset = 0;  // within the line, just after the first '='
};

// Comments, blank lines and lines without '=' come back as Kind::Other.
Parsed parseLine(std::string_view content) {
    const std::size_t first = content.find_first_not_of(" \t\r\v\f");
    if (first == std::string_view::npos || content[first] == ';') return {};
    if (content[first] == '[') {
        std::string_view name = content.substr(first + 1);
        name = name.substr(0, name.find(']'));
        return {Kind::Section, trimmed(name), 0};
    }
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return {};
    return {Kind::Entry, trimmed(content.substr(0, equals)), equals + 1};
}

// Where a key lives, or would go, in the first section of that name.
struct Location {
    std::vector<Line> lines;
    std::optional<std::size_t> header;  // line index of the section header
    std::optional<std::size_t> entry;   // line index of the key
    std::size_t lastOfSection = 0;      // last key line of the section, or its header
    std::size_t valueBegin = 0;         // byte offset of the key's value in the text
};

Location locate(std::string_view text, std::string_view section, std::string_view key) {
    Location where{splitLines(text), {}, {}, 0, 0};
    for (std::size_t index = 0; index < where.lines.size(); ++index) {
        const Line& line = where.lines[index];
        const Parsed parsed = parseLine(text.substr(line.begin, line.contentEnd - line.begin));
        if (parsed.kind == Kind::Section) {
            if (where.header) break;  // only the first section of that name counts
            if (sameName(parsed.name, section)) {
                where.header = index;
                where.lastOfSection = index;
            }
        } else if (parsed.kind == Kind::Entry && where.header) {
            where.lastOfSection = index;
            if (!where.entry && sameName(parsed.name, key)) {
                where.entry = index;
                where.valueBegin = line.begin + parsed.valueOffset;
            }
        }
    }
    return where;
}

std::string_view lineEndingOf(std::string_view text) {
    const std::size_t newline = text.find('\n');
    if (newline != std::string_view::npos && (newline == 0 || text[newline - 1] != '\r')) return "\n";
    return "\r\n";
}

std::string_view withoutQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key) {
    const Location where = locate(text, section, key);
    if (!where.entry) return std::nullopt;
    const Line& line = where.lines[*where.entry];
    const std::string_view raw = text.substr(where.valueBegin, line.contentEnd - where.valueBegin);
    return std::string(withoutQuotes(trimmed(raw)).substr(0, kMaxValueLength));
}

std::string withValue(std::string_view text, std::string_view section, std::string_view key, std::string_view value) {
    const Location where = locate(text, section, key);
    const std::string_view eol = lineEndingOf(text);
    std::string result;
    result.reserve(text.size() + section.size() + key.size() + value.size() + 8);

    if (where.entry) {
        const Line& line = where.lines[*where.entry];
        result.append(text.substr(0, where.valueBegin));
        result.append(value);
        result.append(text.substr(line.contentEnd));
        return result;
    }

    const auto appendEntry = [&] {
        result.append(key);
        result += '=';
        result.append(value);
        result.append(eol);
    };

    if (where.header) {
        const Line& after = where.lines[where.lastOfSection];
        result.append(text.substr(0, after.end));
        if (after.contentEnd == after.end) result.append(eol);  // last line had no ending
        appendEntry();
        result.append(text.substr(after.end));
        return result;
    }

    result.append(text);
    if (!text.empty() && text.back() != '\n') result.append(eol);
    result += '[';
    result.append(section);
    result += ']';
    result.append(eol);
    appendEntry();
    return result;
}

}  // namespace zrk::settings::profile
