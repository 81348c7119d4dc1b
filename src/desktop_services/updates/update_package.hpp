#pragma once
// A downloaded update package whose minisign signature has been checked
// against the updater key. Only verify_update_package makes one, so nothing
// can install bytes that were not verified.
#include <string>
#include <string_view>

#include "core/assets/bytes.hpp"
#include "core/error.hpp"

namespace marlinde::updates {

class VerifiedPackage {
public:
    ByteView bytes() const { return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()}; }

private:
    friend Result<VerifiedPackage> verify_update_package(std::string bytes, std::string_view signature,
                                                         std::string_view public_key);
    explicit VerifiedPackage(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string bytes_;  // as the download delivered it, never copied
};

// `signature`: the feed's Base64 of the signature file; `public_key`: the
// updater setting. A missing or invalid key or signature, a key id that does
// not match, or a failed check of the package or of the trusted comment all
// fail with "update signature check failed: <reason>".
Result<VerifiedPackage> verify_update_package(std::string bytes, std::string_view signature,
                                              std::string_view public_key);

}  // namespace marlinde::updates
