#pragma once
// The sign-in listener's reading of HTTP/1.1 requests: where the head ends,
// the declared body length, the request line, a header's value, and the
// request target's path and query. Pure functions over bytes already read.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace marlinde::sync {

struct RequestHeadEnd {
    std::size_t offset = 0;  // where the blank line starts
    std::size_t length = 0;  // 4 for "\r\n\r\n", 2 for "\n\n"
};

// The first "\r\n\r\n", or when there is none the first "\n\n", at or after `from`.
std::optional<RequestHeadEnd> find_request_head_end(std::string_view bytes, std::size_t from = 0);

// The declared body length of a head (the bytes before the blank line), 0
// when none is declared: the first line whose name before ":" is exactly
// "content-length" in any letter case (no white space around the name).
Result<std::uint64_t> parse_content_length(std::string_view head);

// The value of the first header of that name (ASCII case ignored), trimmed; nothing when absent.
std::optional<std::string_view> find_header(std::string_view head, std::string_view name);

struct RequestLine {
    std::string method;
    std::string target;
};

// The method and target of the first line; the protocol version is not looked at.
Result<RequestLine> parse_request_line(std::string_view request);

struct RequestTarget {
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;  // form-decoded, in order
};

// The target as the URL "http://127.0.0.1" + target: its path (dot segments
// removed) and its query parameters.
Result<RequestTarget> parse_request_target(std::string_view target);

// application/x-www-form-urlencoded text (a query, a posted form): its
// name/value pieces split at "&" and the first "=", empty pieces skipped, a
// piece without "=" a name with an empty value; still encoded.
std::vector<std::pair<std::string_view, std::string_view>> split_form_pairs(std::string_view text);

// Where decoding a form value stopped: a "%" followed by fewer than two
// characters, or by a character that is no hexadecimal digit.
enum class FormEscapeFault { Short, NotHex };
enum class FormEscapes { Strict, Lenient };

// One name or value: "+" is a space and "%XX" its byte. Strict, a "%" that
// starts no escape is a fault; lenient, it stays as it is. The bytes are not
// checked for UTF-8.
std::expected<std::string, FormEscapeFault> decode_form_bytes(std::string_view text, FormEscapes escapes);

// The value of a hexadecimal digit in either case, or -1.
int hex_digit_value(char c);

// The text, or "invalid utf-8 sequence ..." naming the first bad byte.
Result<std::string_view> check_utf8(std::string_view bytes);

}  // namespace marlinde::sync
