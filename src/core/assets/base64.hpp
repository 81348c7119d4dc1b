#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/"). Encoding always pads;
// decoding accepts only the canonical form: "=" padding to a multiple of four,
// no other characters (white space and line breaks included) and zero
// trailing bits. Errors carry the decoder's own description.
#include <string>
#include <string_view>

#include "core/assets/bytes.hpp"
#include "core/error.hpp"

namespace marlinde {

std::string encode_base64(ByteView bytes);
Result<Bytes> decode_base64_strict(std::string_view text);
// Length of the padded encoding of `byte_count` bytes.
constexpr std::size_t base64_encoded_length(std::size_t byte_count) { return (byte_count + 2) / 3 * 4; }

}  // namespace marlinde
