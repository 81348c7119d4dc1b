/*
 * Decides from spelling alone whether a file name is one this program writes; the disk is not
 * consulted. Small character and length tests build up to patterns for ids, assets, thumbnails and
 * database companions. The tests for final names are also handed to the test for temporary names,
 * so a temporary file counts only if the name wrapped inside it would count too.
 */
#include "core/assets/owned_names.hpp"

#include <algorithm>

#include "core/unicode.hpp"

namespace marlinde {
namespace {

// Uppercase digits are refused.
bool is_hex_or_hyphen(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; }
bool is_lower_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }
bool is_alnum(char c) { return is_lower_alnum(c) || (c >= 'A' && c <= 'Z'); }

bool all_of(std::string_view text, bool (*test)(char)) {
    // Empty text fails, which refuses a name such as "asset_1f." with nothing after the dot.
    return !text.empty() && std::all_of(text.begin(), text.end(), test);
}

bool is_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Hyphens part the groups of 8, 4, 4, 4 and 12 digits.
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // The character test lets hyphens through, so they are excluded again outside those four
        // places.
        if (hyphen ? text[i] != '-' : !(is_hex_or_hyphen(text[i]) && text[i] != '-')) return false;
    }
    return true;
}

// ".<final name>.<uuid>.tmp" with a final name that `is_final` accepts.
bool is_temporary_of(std::string_view name, bool (*is_final)(std::string_view)) {
    constexpr std::size_t kUuid = 36;
    if (!name.starts_with('.') || !name.ends_with(".tmp")) return false;
    // Takes off the leading dot and ".tmp", five characters. For the bare name ".tmp" the
    // subtraction wraps, substr yields "tmp", and the length test below refuses it.
    std::string_view middle = name.substr(1, name.size() - 5);
    // At least one character of final name, a dot and the UUID. For ".asset_1f.png.<uuid>.tmp" the
    // middle has 49 characters, with the dot at 12 and the UUID from 13.
    if (middle.size() < kUuid + 2 || middle[middle.size() - kUuid - 1] != '.') return false;
    return is_uuid(middle.substr(middle.size() - kUuid)) && is_final(middle.substr(0, middle.size() - kUuid - 1));
}

bool is_final_asset_file_name(std::string_view name) {
    // Splits at the first dot, so "asset_1f.tar.gz" is refused: its extension would contain a dot.
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return is_own_id("asset", name);
    return is_own_id("asset", name.substr(0, dot)) && all_of(name.substr(dot + 1), is_lower_alnum);
}

bool is_final_thumbnail_file_name(std::string_view name) {
    constexpr std::string_view kPrefix = "thumb_v1_320_";
    if (!name.starts_with(kPrefix)) return false;
    name.remove_prefix(kPrefix.size());
    // The digest may have any length above zero, but its hexadecimal digits must be lowercase and
    // free of hyphens.
    for (std::string_view extension : {".png", ".jpg"})
        if (name.ends_with(extension))
            return all_of(name.substr(0, name.size() - extension.size()),
                          [](char c) { return is_hex_or_hyphen(c) && c != '-'; });
    return false;
}

// Checks digits and length only, not whether they form a real date or time.
bool is_digits(std::string_view text, std::size_t count) {
    return text.size() == count && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What is left of `name` once one SQLite companion suffix is taken off.
std::string_view without_sqlite_companion(std::string_view name) {
    for (std::string_view suffix : {"-wal", "-shm", "-journal"})
        if (name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
    return name;
}

// "marlinde.rollback-20260309-174501-<uuid>.sqlite".
bool is_import_rollback_snapshot(std::string_view name) {
    constexpr std::string_view kPrefix = "marlinde.rollback-", kSuffix = ".sqlite";
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    std::string_view rest = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    // Date, hyphen, time, hyphen and UUID make 52 characters. The length is tested first, so the
    // fixed positions 8, 9, 15 and 16 exist.
    return rest.size() == 8 + 1 + 6 + 1 + 36 && is_digits(rest.substr(0, 8), 8) && rest[8] == '-' &&
           is_digits(rest.substr(9, 6), 6) && rest[15] == '-' && is_uuid(rest.substr(16));
}

}  // namespace

bool is_own_database_companion(std::string_view database_name, std::string_view name) {
    if (name.starts_with(database_name)) {
        std::string_view suffix = name.substr(database_name.size());
        for (std::string_view own : {"-wal", "-shm", "-journal", ".asset-lock"})
            if (suffix == own) return true;
        // Accepts the record itself and any name that extends it and ends in ".tmp".
        if (suffix.starts_with(kImportIntentSuffix) && (suffix == kImportIntentSuffix || suffix.ends_with(".tmp")))
            return true;
        // Whatever follows is accepted, which takes in the snapshot's temporary name and its
        // SQLite companions.
        if (suffix.starts_with(".rollback-")) return true;
    }
    // A migration names its snapshot after a database name that is no UTF-8 thus.
    if (!is_valid_utf8(database_name) && name.starts_with("marlinde.sqlite.rollback-")) return true;
    // This form does not contain the database's own name, so it matches beside any database.
    return is_import_rollback_snapshot(without_sqlite_companion(name));
}

bool is_own_id(std::string_view kind, std::string_view text) {
    // The length test comes first: it makes the index of the underscore valid and demands at least
    // one character after it.
    return text.size() > kind.size() + 1 && text.starts_with(kind) && text[kind.size()] == '_' &&
           all_of(text.substr(kind.size() + 1), is_hex_or_hyphen);
}

bool is_own_asset_file_name(std::string_view name) {
    constexpr std::string_view kDownloadPrefix = ".marlinde-asset-";
    // The 10 is six variable characters plus ".tmp".
    if (name.starts_with(kDownloadPrefix) && name.ends_with(".tmp") && name.size() == kDownloadPrefix.size() + 10)
        return all_of(name.substr(kDownloadPrefix.size(), 6), is_alnum);
    return is_final_asset_file_name(name) || is_temporary_of(name, is_final_asset_file_name);
}

bool is_own_thumbnail_file_name(std::string_view name) {
    return is_final_thumbnail_file_name(name) || is_temporary_of(name, is_final_thumbnail_file_name);
}

}  // namespace marlinde
