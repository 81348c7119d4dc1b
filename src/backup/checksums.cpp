/*
 * Writes and checks the text that ties each archive entry to its digest. Verification first parses
 * the whole text into a map of path to digest, then compares in both directions: entries against
 * lines, and lines against entries. The first problem found ends it.
 */
#include "backup/checksums.hpp"

#include <fmt/format.h>

#include "backup/archive_documents.hpp"
#include "backup/entry_path.hpp"
#include "core/unicode.hpp"

namespace marlinde::backup {

void append_checksum_line(std::string& text, std::string_view digest_hex, std::string_view path) {
    text.append(digest_hex);
    text.append("  ");
    text.append(path);
    text.push_back('\n');
}

Result<void> verify_backup_checksums(const EntryDigests& digests, std::string_view checksums_file) {
    if (!is_valid_utf8(checksums_file))
        return Error("decode backup checksum file", Error("checksum file is not valid UTF-8"));
    // Keys and values are views into checksums_file, so nothing is copied and the text must
    // outlive the map.
    std::unordered_map<std::string_view, std::string_view> recorded;
    recorded.reserve(digests.size());
    std::size_t at = 0;
    // The bound is inclusive so that an empty remainder after the last newline is still visited
    // and skipped as blank; the last line then moves at past the end to stop the loop.
    while (at <= checksums_file.size()) {
        std::size_t end = checksums_file.find('\n', at);
        bool last = end == std::string_view::npos;
        std::string_view line = checksums_file.substr(at, last ? std::string_view::npos : end - at);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        at = last ? checksums_file.size() + 1 : end + 1;
        if (trim_white_space(line).empty()) continue;
        // Splits at the first double space, so a path may contain one itself: "d  a  b" gives
        // digest "d" and path "a  b".
        std::size_t split = line.find("  ");
        if (split == std::string_view::npos)
            return Error(fmt::format("invalid checksum line: {}", shown_entry_name(line)));
        recorded[line.substr(split + 2)] = line.substr(0, split);  // a later line for a path wins
    }
    for (const auto& [path, digest] : digests) {
        // The checksums file cannot contain its own digest, so no line is required for it.
        if (path == kChecksumsPath) continue;
        auto found = recorded.find(path);
        if (found == recorded.end())
            return Error(fmt::format("backup checksum missing entry for {}", shown_entry_name(path)));
        // Compared as text, so a digest in upper case does not match.
        if (found->second != digest)
            return Error(fmt::format("backup checksum mismatch for {}", shown_entry_name(path)));
    }
    for (const auto& [path, digest] : recorded)
        if (!digests.contains(std::string(path)))
            return Error(fmt::format("backup checksum references missing entry {}", shown_entry_name(path)));
    return ok();
}

}  // namespace marlinde::backup
