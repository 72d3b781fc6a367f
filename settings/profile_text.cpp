#include "settings/profile_text.h"

#include <algorithm>
#include <vector>

#include "text/ascii.h"

namespace zrk::settings::profile {
namespace {

// Written once for both kinds of text: bytes, and the code units of a UTF-16 file.
template <typename Char>
using View = std::basic_string_view<Char>;

constexpr bool isLineBreak(char32_t c) { return c == U'\r' || c == U'\n'; }
constexpr bool isBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\v' || c == U'\f'; }

struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;  // before the line ending
    std::size_t end = 0;         // after the line ending
};

// CR LF, LF and a lone CR each end a line.
template <typename Char>
std::vector<Line> splitLines(View<Char> text) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t contentEnd = begin;
        while (contentEnd < text.size() && !isLineBreak(text[contentEnd])) ++contentEnd;
        std::size_t end = contentEnd;
        if (end < text.size()) {
            const bool crlf = text[end] == Char('\r') && end + 1 < text.size() && text[end + 1] == Char('\n');
            end += crlf ? 2 : 1;
        }
        lines.push_back({begin, contentEnd, end});
        begin = end;
    }
    return lines;
}

// The first line ending of the text, which new lines follow; CRLF when there is none.
template <typename Char>
std::basic_string<Char> lineEndingOf(View<Char> text, const std::vector<Line>& lines) {
    const auto ended = std::ranges::find_if(lines, [](const Line& line) { return line.end > line.contentEnd; });
    if (ended == lines.end()) return {Char('\r'), Char('\n')};
    return std::basic_string<Char>(text.substr(ended->contentEnd, ended->end - ended->contentEnd));
}

template <typename Char>
View<Char> trimmed(View<Char> text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Up to the first NUL: what a C string of it holds.
template <typename Char>
View<Char> untilNul(View<Char> text) {
    return text.substr(0, text.find(Char('\0')));
}

bool sameName(std::string_view a, std::string_view b) { return text::equalsIgnoringAsciiCase(a, b); }
bool sameName(std::u16string_view a, std::u16string_view b) { return text::equalsIgnoringAsciiCase(a, b); }

enum class Kind { Other, Section, Entry };

template <typename Char>
struct Parsed {
    Kind kind = Kind::Other;
    View<Char> name;
    std::size_t valueOffset = 0;  // within the line, just after the first '='
};

// Comments, blank lines and lines without '=' come back as Kind::Other.
template <typename Char>
Parsed<Char> parseLine(View<Char> content) {
    const View<Char> text = trimmed(content);
    if (text.empty() || text.front() == Char(';')) return {};
    if (text.front() == Char('[')) {
        View<Char> name = text.substr(1);
        name = name.substr(0, name.find(Char(']')));
        return {Kind::Section, trimmed(name), 0};
    }
    const std::size_t equals = content.find(Char('='));
    if (equals == View<Char>::npos) return {};
    return {Kind::Entry, trimmed(content.substr(0, equals)), equals + 1};
}

// Where a key lives, or would go, in the first section of that name.
struct Location {
    std::vector<Line> lines;
    std::optional<std::size_t> header;  // line index of the section header
    std::optional<std::size_t> entry;   // line index of the key
    std::size_t lastOfSection = 0;      // last key line of the section, or its header
    std::size_t valueBegin = 0;         // offset of the key's value in the text
    std::size_t valueEnd = 0;           // end of the value: the line ending or the first NUL
};

template <typename Char>
Location locate(View<Char> text, View<Char> section, View<Char> key) {
    Location where{splitLines(text), {}, {}, 0, 0, 0};
    for (std::size_t index = 0; index < where.lines.size(); ++index) {
        const Line& line = where.lines[index];
        const View<Char> content = text.substr(line.begin, line.contentEnd - line.begin);
        const Parsed<Char> parsed = parseLine(content);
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
                where.valueEnd = where.valueBegin + untilNul(content.substr(parsed.valueOffset)).size();
            }
        }
    }
    return where;
}

template <typename Char>
View<Char> withoutQuotes(View<Char> value) {
    if (value.size() >= 2 && (value.front() == Char('"') || value.front() == Char('\'')) &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

template <typename Char>
std::optional<std::basic_string<Char>> find(View<Char> text, View<Char> section, View<Char> key) {
    const Location where = locate(text, section, key);
    if (!where.entry) return std::nullopt;
    const View<Char> raw = text.substr(where.valueBegin, where.valueEnd - where.valueBegin);
    return std::basic_string<Char>(withoutQuotes(trimmed(raw)).substr(0, kMaxValueLength));
}

template <typename Char>
std::basic_string<Char> with(View<Char> text, View<Char> section, View<Char> key, View<Char> value) {
    const Location where = locate(text, section, key);
    const std::basic_string<Char> eol = lineEndingOf(text, where.lines);
    std::basic_string<Char> result;
    result.reserve(text.size() + section.size() + key.size() + value.size() + 8);

    if (where.entry) {
        // What follows the value stays: its line ending, or the NULs a crash left there.
        result.append(text.substr(0, where.valueBegin));
        result.append(value);
        result.append(text.substr(where.valueEnd));
        return result;
    }

    const auto appendEntry = [&] {
        result.append(key);
        result += Char('=');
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
    if (!where.lines.empty() && where.lines.back().contentEnd == where.lines.back().end) result.append(eol);
    result += Char('[');
    result.append(section);
    result += Char(']');
    result.append(eol);
    appendEntry();
    return result;
}

}  // namespace

std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key) {
    return find(text, section, key);
}

std::optional<std::u16string> findValue(std::u16string_view text, std::u16string_view section,
                                        std::u16string_view key) {
    return find(text, section, key);
}

bool hasSection(std::string_view text, std::string_view section) {
    return locate(text, section, std::string_view()).header.has_value();
}

bool hasSection(std::u16string_view text, std::u16string_view section) {
    return locate(text, section, std::u16string_view()).header.has_value();
}

std::string withValue(std::string_view text, std::string_view section, std::string_view key, std::string_view value) {
    return with(text, section, key, value);
}

std::u16string withValue(std::u16string_view text, std::u16string_view section, std::u16string_view key,
                         std::u16string_view value) {
    return with(text, section, key, value);
}

}  // namespace zrk::settings::profile
