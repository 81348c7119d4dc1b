#pragma once
// The checksums file of a backup archive ("checksums.sha256"): one line per
// other entry, "{digest}  {path}\n", and its verification against the digests
// the reader computed.
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.hpp"

namespace marlinde::backup {

// Entry path -> 64 lowercase hexadecimal digits of its content's SHA-256.
using EntryDigests = std::unordered_map<std::string, std::string>;

// Appends one line of the checksums file.
void append_checksum_line(std::string& text, std::string_view digest_hex, std::string_view path);

// Every entry but the checksums file must have its line with the same digest,
// and every line must name an entry.
Result<void> verify_backup_checksums(const EntryDigests& digests, std::string_view checksums_file);

}  // namespace marlinde::backup
