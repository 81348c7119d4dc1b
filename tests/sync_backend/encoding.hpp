#pragma once
// Small text forms the backend writes: URL-safe Base64, query escapes and
// the random texts behind its tokens and codes.
#include <string>
#include <string_view>

#include "core/assets/bytes.hpp"

namespace marlinde::sync_backend {

ByteView bytes_of(std::string_view text);

// URL-safe alphabet ("-", "_"), no padding.
std::string encode_base64_url(ByteView bytes);
// The S256 code challenge of a PKCE verifier.
std::string pkce_challenge(std::string_view verifier);

// Every byte but A-Z, a-z, 0-9 and "-._~" as "%XX".
std::string percent_encode(std::string_view text);

// 64 lowercase hexadecimal digits holding 244 random bits.
std::string random_token();
// Compares without an early exit, so the time taken tells nothing of the secret.
bool same_secret(std::string_view given, std::string_view expected);

}  // namespace marlinde::sync_backend
