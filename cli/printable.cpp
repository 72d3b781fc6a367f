/*
 * Makes server text printable by escaping control characters and invalid UTF-8 one byte at a time,
 * and flattens messages to one line for JSON.
 */
#include "cli/printable.h"

#include <cstdio>

#include "text/utf8.h"

namespace zrk::cli {
namespace {

std::string hexEscape(const char* format, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            shown += "\\n";
            ++i;
        } else if (c == '\t') {
            shown += "\\t";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            shown += hexEscape("\\x%02x", c);
            ++i;
        } else if (c < 0x80) {
            shown += static_cast<char>(c);
            ++i;
        } else if (const std::size_t length = text::utf8SequenceLength(text, i); length == 0) {
            shown += hexEscape("\\x%02x", c);
            ++i;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080..U+009F: C1 controls, which some terminals obey (CSI is U+009B).
            shown += hexEscape("\\u%04x", static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            shown.append(text.substr(i, length));
            i += length;
        }
    }
    return shown;
}

std::string oneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    bool inBreak = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool lineBreak = c == '\r' || c == '\n';
        // Only the first of a run of line breaks is written, as a space: `a\r\n\nb` becomes `a b`.
        if (lineBreak && inBreak) continue;
        inBreak = lineBreak;
        line += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    return line;
}

std::string qualifiedName(std::string_view database, std::string_view table) {
    return printable(database) + "." + printable(table);
}

}  // namespace zrk::cli
