/*
 * Turns downloaded bytes into a VerifiedPackage once the key and signature parse and the check
 * passes; each failure returns early through check_failed.
 */
#include "desktop_services/updates/update_package.hpp"

#include <string>

#include "desktop_services/updates/minisign.hpp"

namespace marlinde::updates {
namespace {

// An empty `what` adds no second colon, so the reason directly follows the prefix.
Error check_failed(std::string_view what, const Error& reason) {
    std::string message = "update signature check failed: ";
    message.append(what);
    if (!what.empty()) message += ": ";
    message += reason.joined();
    return Error(std::move(message));
}

}  // namespace

Result<VerifiedPackage> verify_update_package(std::string bytes, std::string_view signature,
                                              std::string_view public_key) {
    // Tested before parsing so that a missing key gets its own message.
    if (public_key.empty()) return check_failed("", Error("no updater public key is configured"));
    auto key = parse_minisign_public_key(public_key);
    if (!key) return check_failed("invalid updater public key", key.error());
    auto parsed = parse_minisign_signature(signature);
    if (!parsed) return check_failed("invalid update signature", parsed.error());
    // The view points into `bytes`, so the string may be moved away only after the check.
    const ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (auto verified = verify_minisign(*key, *parsed, view); !verified) return check_failed("", verified.error());
    return VerifiedPackage(std::move(bytes));
}

}  // namespace marlinde::updates
