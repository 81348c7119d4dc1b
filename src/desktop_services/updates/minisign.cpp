/*
 * Parses minisign public keys and signature files and checks a message against them with
 * libsodium. Both parsers take the text plain or wrapped in Base64, and compare decoded sizes
 * before copying into fixed-size arrays. verify_minisign prepares the library itself, then
 * requires three things in turn: equal key ids, a valid signature over the message or its hash,
 * and a valid signature over the trusted comment.
 */
#include "desktop_services/updates/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/assets/base64.hpp"
#include "core/shared_libraries.hpp"

namespace marlinde::updates {
namespace {

// Only the trusted prefix includes the blank after the colon: what follows it is signed text and
// must be cut off exactly, whereas the untrusted comment is just recognised and then ignored.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines are views into text, which must outlive them. LF and CRLF both end a line, and a final
// line end adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

Result<Bytes> decode(std::string_view text, std::string_view what) {
    auto bytes = decode_base64_strict(text);
    if (!bytes) return Error(std::string(what) + " is not valid Base64", std::move(bytes.error()));
    return bytes;
}

// A file's text given either as it is or as its Base64.
std::string file_text(std::string_view text) {
    if (text.starts_with(kUntrusted)) return std::string(text);
    auto decoded = decode_base64_strict(text);
    if (!decoded) return std::string(text);
    std::string out(decoded->begin(), decoded->end());
    // Text that is neither form comes back unchanged. A bare key line takes this way: it is valid
    // Base64 but does not decode to a key file.
    return out.starts_with(kUntrusted) ? out : std::string(text);
}

Result<void> ready() {
    TRY(require_signature_library());
    // Negative only on failure; a repeated call returns 1, so this can run before each
    // verification.
    if (sodium_init() < 0) return Error("libsodium could not be initialised");
    return ok();
}

}  // namespace

Result<void> require_signature_library() { return require_libraries({"libsodium.so."}); }

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // minisign stores the id little-endian and prints it as a number, without
    // leading zeros (one id in sixteen starts with one).
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        out += hex[*it >> 4];
        out += hex[*it & 0xF];
    }
    // Id bytes 01 02 followed by six zeros read backwards as 0000000000000201 and print as 201. If
    // all digits are zero the search returns npos, and the limit of size - 1 = 15 keeps one 0.
    out.erase(0, std::min(out.find_first_not_of('0'), out.size() - 1));
    return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    const std::string file = file_text(text);
    std::string_view key_line = file;
    const auto lines = lines_of(file);
    // Takes either a key file, whose second line is the key, or that line alone. Empty text has no
    // lines and ends in the last branch.
    if (!lines.empty() && lines[0].starts_with(kUntrusted)) {
        if (lines.size() < 2) return Error("public key file has no key line");
        key_line = lines[1];
    } else if (lines.size() == 1) {
        key_line = lines[0];
    } else {
        return Error("public key is neither a key file nor a key line");
    }
    const Bytes bytes = TRY(decode(key_line, "public key"));
    // 42 is 2 bytes of algorithm, 8 of key id and 32 of key, so the exact size keeps the copies
    // from offsets 2 and 10 in range.
    if (bytes.size() != 42) return Error("public key has " + std::to_string(bytes.size()) + " bytes, not 42");
    if (bytes[0] != 'E' || bytes[1] != 'd') return Error("public key is not an Ed25519 minisign key");
    MinisignPublicKey key;
    std::copy_n(bytes.begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes.begin() + 10, 32, key.key.begin());
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const std::string file = file_text(text);
    const auto lines = lines_of(file);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted))
        return Error("signature is not a minisign signature file");
    const Bytes signature = TRY(decode(lines[1], "signature"));
    // 74 is 2 bytes of algorithm, 8 of key id and 64 of signature.
    if (signature.size() != 74) return Error("signature has " + std::to_string(signature.size()) + " bytes, not 74");
    MinisignSignature out;
    // The case of the second letter decides what verify_minisign checks later: the message itself
    // or its hash.
    if (signature[0] == 'E' && signature[1] == 'd')
        out.prehashed = false;
    else if (signature[0] == 'E' && signature[1] == 'D')
        out.prehashed = true;
    else
        return Error("signature algorithm is neither Ed nor ED");
    std::copy_n(signature.begin() + 2, 8, out.key_id.begin());
    std::copy_n(signature.begin() + 10, 64, out.signature.begin());
    if (!lines[2].starts_with(kTrusted)) return Error("signature has no trusted comment");
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    const Bytes global = TRY(decode(lines[3], "trusted comment signature"));
    if (global.size() != 64) return Error("trusted comment signature has " + std::to_string(global.size()) + " bytes");
    std::copy(global.begin(), global.end(), out.global_signature.begin());
    // Empty lines at the end are let through; other text is refused, as neither signature covers
    // it.
    for (std::size_t i = 4; i < lines.size(); ++i)
        if (!lines[i].empty()) return Error("signature file has text after the trusted comment signature");
    return out;
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, ByteView message) {
    TRY(ready());
    // Compared first so that a package signed with another key gets a message naming both ids.
    // Equal ids prove nothing by themselves; the signature checks below do.
    if (key.key_id != signature.key_id)
        return Error("the package was signed with key " + key_id_text(signature.key_id) +
                     ", not with the updater key " + key_id_text(key.key_id));
    int verified = -1;
    if (signature.prehashed) {
        // Must be the full 64 bytes: BLAKE2b mixes the output length into the hash, so a shorter
        // one would differ altogether and no signature would match.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
    } else {
        verified =
            crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data());
    }
    if (verified != 0) return Error("the package does not match its signature");

    // The trusted comment is signed together with the signature it follows.
    Bytes global_message(signature.signature.begin(), signature.signature.end());
    // The order counts: the 64 signature bytes, then the comment without its prefix. A comment of
    // 20 characters gives a signed message of 84 bytes.
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    key.key.data()) != 0)
        return Error("the signature's trusted comment does not match its signature");
    return ok();
}

}  // namespace marlinde::updates
