/*
 * Splits a version text into its parts and orders two parsed versions. Parsing cuts from the
 * right, build metadata first and then the pre-release, so that what remains must be exactly three
 * numbers. Numbers stay as digit strings throughout, and the comparison depends on parsing having
 * refused leading zeros. The first broken rule ends the parse with its message.
 */
#include "desktop_services/updates/semver.hpp"

#include <algorithm>

namespace marlinde::updates {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

// Returns the digits unconverted, so no size can overflow; "0" passes but "01" fails.
Result<std::string> numeric_part(std::string_view text, std::string_view what) {
    if (text.empty()) return Error(std::string(what) + " version is empty");
    if (!all_digits(text)) return Error(std::string(what) + " version is not a number");
    if (text.size() > 1 && text.front() == '0') return Error(std::string(what) + " version has a leading zero");
    return std::string(text);
}

// Splits at dots and checks each piece. An empty text, or a dot at either end, yields an empty
// piece and fails, which is how "1.2.3-" and "1.2.3+" are refused.
Result<std::vector<std::string>> identifiers(std::string_view text, bool pre_release) {
    std::vector<std::string> out;
    const std::string_view what = pre_release ? "pre-release" : "build metadata";
    while (true) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        if (part.empty()) return Error(std::string(what) + " has an empty identifier");
        if (!std::all_of(part.begin(), part.end(), is_identifier_char))
            return Error(std::string(what) + " may hold only ASCII letters, digits and '-'");
        // Only all-digit identifiers are held to this: "01" fails, "0a" passes, and build metadata
        // may hold "001".
        if (pre_release && part.size() > 1 && part.front() == '0' && all_digits(part))
            return Error("pre-release number has a leading zero");
        out.emplace_back(part);
        if (dot == std::string_view::npos) return out;
        text.remove_prefix(dot + 1);
    }
}

// Without leading zeros the longer number is the larger, so "9" < "10" by length; equal lengths
// compare digit by digit.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a <=> b;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    SemVer out;
    std::string_view rest = text;
    // This must come before the search for '-', because build metadata may hold dashes:
    // "1.2.3+a-b" has no pre-release.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        TRY(identifiers(rest.substr(plus + 1), false));
        out.build = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
    }
    // The first dash starts the pre-release; later ones belong to its identifiers.
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        out.pre_release = TRY(identifiers(rest.substr(dash + 1), true));
        rest = rest.substr(0, dash);
    }
    const auto first = rest.find('.');
    const auto second = first == std::string_view::npos ? first : rest.find('.', first + 1);
    if (second == std::string_view::npos || rest.find('.', second + 1) != std::string_view::npos)
        return Error("expected major.minor.patch");
    out.major = TRY(numeric_part(rest.substr(0, first), "major"));
    out.minor = TRY(numeric_part(rest.substr(first + 1, second - first - 1), "minor"));
    out.patch = TRY(numeric_part(rest.substr(second + 1), "patch"));
    return out;
}

// The first difference decides. Equal means equal precedence, not equal text, since the build
// field is not read.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
    if (auto c = compare_numbers(a.major, b.major); c != 0) return c;
    if (auto c = compare_numbers(a.minor, b.minor); c != 0) return c;
    if (auto c = compare_numbers(a.patch, b.patch); c != 0) return c;
    // A release ranks above any of its pre-releases.
    if (a.pre_release.empty() && b.pre_release.empty()) return std::strong_ordering::equal;
    if (a.pre_release.empty()) return std::strong_ordering::greater;
    if (b.pre_release.empty()) return std::strong_ordering::less;
    const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        const bool x_num = all_digits(x), y_num = all_digits(y);
        if (x_num && y_num) {
            if (auto c = compare_numbers(x, y); c != 0) return c;
        } else if (x_num != y_num) {
            return x_num ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers rank lower
        } else if (auto c = x <=> y; c != 0) {
            return c;
        }
    }
    // All shared identifiers match here, so the longer list ranks higher: alpha < alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace marlinde::updates
