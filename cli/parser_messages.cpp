/*
 * Rewrites CLI11's English error messages in Turkish by matching each message against an ordered
 * list of whole-message patterns. The first match's captures are formatted into its Turkish
 * template. A brace-enclosed set at the end of the result is then shown as a comma list. A message
 * that no pattern matches is returned whole after a Turkish lead.
 */
#include "cli/parser_messages.h"

#include <regex>
#include <vector>

namespace zrk::cli {
namespace {

// One pattern and its template; $1, $2 in the template stand for the pattern's capture groups.
struct Translation {
    std::regex english;
    const char* turkish;  // std::regex_replace format: $1, $2...
};

// "{a,b,c}" as "a, b, c".
std::string listed(std::string text) {
    // Braces are dropped only when both ends have them; each comma then becomes a comma and a
    // space, so `{text,json}` reads `text, json`.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
    std::string shown;
    for (const char c : text) shown += c == ',' ? std::string(", ") : std::string(1, c);
    return shown;
}

const std::vector<Translation>& translations() {
    // Built once, on the first call, and kept for the run. Order matters because the first match
    // wins: `komut is required` must precede the general `(\S+) is required`, and the range rule
    // the set rule.
    static const std::vector<Translation> table = [] {
        const auto rule = [](const char* english, const char* turkish) {
            return Translation{std::regex(english), turkish};
        };
        return std::vector<Translation>{
            rule(R"(^komut is required$)", "Komut verilmedi: test, check, optimize ya da analyze yazın."),
            rule(R"(^(\S+) is required$)", "$1 verilmeli."),
            rule(R"(^The following arguments? (?:was|were) not expected: (.*)$)", "Beklenmeyen argüman: $1"),
            rule(R"(^(\S+): Value (.*) not in range (\S+) to (\S+)$)",
                 "$1: \"$2\" geçerli değil; $3 ile $4 arasında bir tam sayı olmalı."),
            rule(R"(^(\S+): (.*) not in \{(.*)\}$)", "$1: \"$2\" geçerli değil; şunlardan biri olmalı: {$3}"),
            rule(R"(^(\S+): At Most (\d+) required but received (\d+)$)",
                 "$1 en çok $2 kez verilebilir ($3 kez verildi)."),
            rule(R"(^(\S+): At least (\d+) required but received (\d+)$)", "$1 en az $2 değer ister ($3 verildi)."),
            rule(R"(^(\S+): \d+ required \S+ missing$)", "$1 bir değer ister."),
            rule(R"(^Expected (?:exactly|at least) (\d+) arguments? to (\S+), got (\d+)$)",
                 "$2 $1 değer ister ($3 verildi)."),
            rule(R"(^(\S+) requires (\S+)$)", "$1 ancak $2 ile birlikte verilebilir."),
            rule(R"(^(\S+) excludes (\S+)$)", "$1 ile $2 birlikte verilemez."),
            rule(R"(^Could not convert: (\S+) = (.*)$)", "$1: \"$2\" anlaşılamadı."),
            rule(R"(^(\S+): too many inputs for a flag$)", "$1 değer almaz."),
            rule(R"(^(\S+): Should be true/false or a number$)", "$1: true/false ya da bir sayı olmalı."),
            rule(R"(^The value (\S+) is not an allowed value for (\S+)$)", "$2: \"$1\" geçerli değil."),
            rule(R"(^(.*) was not readable \(missing\?\)$)", "$1 okunamadı."),
            rule(R"(^Exactly 1 option from \[(.*?)\].*$)", "Şunlardan tam olarak biri verilmeli: $1"),
            rule(R"(^At least 1 option from \[(.*?)\].*$)", "Şunlardan en az biri verilmeli: $1"),
            rule(R"(^Requires at most (\d+) options? be (?:given|used).*from \[(.*?)\].*$)",
                 "Şunlardan en çok $1 tanesi verilebilir: $2"),
        };
    }();
    return table;
}

}  // namespace

std::string turkishParserMessage(std::string_view message) {
    const std::string english(message);
    for (const Translation& translation : translations()) {
        std::smatch match;
        // regex_match needs the whole message to match, so a message with extra text falls through
        // to later rules or the fallback.
        if (!std::regex_match(english, match, translation.english)) continue;
        std::string turkish = match.format(translation.turkish);
        // A set of allowed values reads as a list.
        if (const auto open = turkish.find('{'); open != std::string::npos && turkish.back() == '}')
            turkish = turkish.substr(0, open) + listed(turkish.substr(open));
        return turkish;
    }
    return "Komut satırı anlaşılamadı: " + english;
}

}  // namespace zrk::cli
