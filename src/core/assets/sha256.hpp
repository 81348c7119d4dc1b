#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/assets/bytes.hpp"

namespace marlinde {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256_digest(ByteView bytes);
// The SHA-256 digest as 64 lowercase hexadecimal digits.
std::string sha256_hex(ByteView bytes);

}  // namespace marlinde
