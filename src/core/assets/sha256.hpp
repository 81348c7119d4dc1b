#pragma once
#include <string>

#include "core/assets/bytes.hpp"

namespace marlinde {

// The SHA-256 digest as 64 lowercase hexadecimal digits.
std::string sha256_hex(ByteView bytes);

}  // namespace marlinde
