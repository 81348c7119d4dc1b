/*
 * Reads the parts of an HTTP request that the sign-in listener needs, from text already in memory.
 * One group of functions finds the end of the head and looks up headers in it; another takes the
 * request line apart and turns its target into a normalized path and decoded query pairs. Form
 * text is split into pairs before its escapes are decoded, so an escaped "&" or "=" stays part of
 * a value. Several results are views into the caller's text and last no longer than that text.
 */
#include "sync/auth/http_request.hpp"

#include <fmt/format.h>

#include "core/json/utf8.hpp"
#include "core/unicode.hpp"

namespace marlinde::sync {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Folds A to Z alone and ignores the locale, so bytes outside ASCII must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_ascii_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Calls `visit(name, value)` for each line with a ":", until it returns true.
template <class F>
void for_each_header(std::string_view head, F&& visit) {
    while (!head.empty()) {
        // Splitting at "\n" leaves the "\r" of a CRLF line at the end of the value, so the callers
        // have to trim it.
        std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (visit(line.substr(0, colon), line.substr(colon + 1))) return;
    }
}

Result<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    if (text.empty()) return Error("cannot parse integer from empty string");
    // One leading "+" is accepted, but "+" alone is refused by the next check.
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return Error("invalid digit found in string");
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return Error("invalid digit found in string");
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With
        // 1844674407370955161 read so far, a next digit of 5 gives exactly UINT64_MAX and passes;
        // for 6 the limit drops to 1844674407370955160 and the number is refused.
        if (value > (UINT64_MAX - digit) / 10) return Error("number too large to fit in target type");
        value = value * 10 + digit;
    }
    return value;
}

// Ill-formed sequences become U+FFFD, as a URL parser does.
std::string utf8_lossy(std::string bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
    // Pure ASCII is returned as it came, without building a second string.
    if (at == bytes.size()) return bytes;
    std::string out = bytes.substr(0, at);
    while (at < bytes.size()) {
        auto step = json::utf8_step(bytes, at);
        if (step.valid)
            out.append(bytes, at, step.length);
        else
            out.append(kReplacement);
        at += step.length;
    }
    return out;
}

// Pairs keep their order and duplicates, which leaves it to the caller whether the first or the
// last one counts.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Lenient decoding never stops at a fault.
    for (auto [name, value] : split_form_pairs(query))
        pairs.emplace_back(utf8_lossy(*decode_form_bytes(name, FormEscapes::Lenient)),
                           utf8_lossy(*decode_form_bytes(value, FormEscapes::Lenient)));
    return pairs;
}

// An escaped dot counts as a dot, so "/a/%2E%2e/b" is reduced just like "/a/../b".
bool is_single_dot(std::string_view segment) { return segment == "." || iequals_ascii(segment, "%2e"); }

bool is_double_dot(std::string_view segment) {
    return segment == ".." || iequals_ascii(segment, ".%2e") || iequals_ascii(segment, "%2e.") ||
           iequals_ascii(segment, "%2e%2e");
}

// The path must start with "/", because its first byte is dropped unread. "/a/../b" keeps "a",
// removes it again and ends as "/b". Empty segments are kept, so "/a//b" stays as it is.
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> kept;
    path.remove_prefix(1);  // the leading "/"
    while (true) {
        std::size_t end = path.find('/');
        std::string_view segment = path.substr(0, end);
        bool last = end == std::string_view::npos;
        if (is_double_dot(segment)) {
            // A ".." at the root has nothing to remove and is dropped.
            if (!kept.empty()) kept.pop_back();
            // A dot segment at the end leaves an empty segment, which preserves the trailing
            // slash: "/a/b/.." becomes "/a/".
            if (last) kept.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) kept.emplace_back();
        } else {
            kept.push_back(segment);
        }
        if (last) break;
        path.remove_prefix(end + 1);
    }
    std::string out;
    for (auto segment : kept) {
        out.push_back('/');
        out.append(segment);
    }
    return out.empty() ? "/" : out;
}

Result<void> check_authority(std::string_view authority) {
    // Everything up to the last "@" is user information and not part of the host. A target of
    // "@/x" therefore leaves an empty host, which is refused.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return Error("empty host");
    for (char c : host) {
        if (std::string_view(" #%/:<>?@[\\]^|").find(c) != std::string_view::npos ||
            static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return Error("invalid domain character");
    }
    std::uint32_t value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return Error("invalid port number");
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the value is at most 65535 before the next multiplication
        // and cannot overflow 32 bits however long the port is.
        if (value > 65535) return Error("invalid port number");
    }
    return ok();
}

}  // namespace

// The offset counts from the start of the bytes, not from `from`. A search resumed after more
// input has arrived must begin up to three bytes before the new data, or it misses a "\r\n\r\n"
// split between two reads. The CRLF form wins even when "\n\n" stands earlier: "a\n\nb\r\n\r\n"
// gives offset 4, length 4.
std::optional<RequestHeadEnd> find_request_head_end(std::string_view bytes, std::size_t from) {
    if (from > bytes.size()) from = bytes.size();
    if (std::size_t at = bytes.find("\r\n\r\n", from); at != std::string_view::npos) return RequestHeadEnd{at, 4};
    if (std::size_t at = bytes.find("\n\n", from); at != std::string_view::npos) return RequestHeadEnd{at, 2};
    return std::nullopt;
}

Result<std::uint64_t> parse_content_length(std::string_view head) {
    // The whole head must be valid UTF-8, so a bad byte in an unrelated header also fails the
    // call.
    TRY(context(check_utf8(head), "decode Cloud Sync browser auth headers"));
    std::optional<std::string_view> value;
    for_each_header(head, [&](std::string_view name, std::string_view text) {
        if (!iequals_ascii(name, "content-length")) return false;
        value = text;
        // Returning true ends the walk, so the first of several such headers counts.
        return true;
    });
    // A request without the header is taken to have no body, which is not an error.
    if (!value) return std::uint64_t{0};
    return context(parse_unsigned_decimal(trim_white_space(*value)), "parse Cloud Sync browser auth content length");
}

// The result is a view into `head`, trimmed of ASCII white space; an empty view means a header
// without a value, while nullopt means no such header.
std::optional<std::string_view> find_header(std::string_view head, std::string_view name) {
    std::optional<std::string_view> value;
    for_each_header(head, [&](std::string_view header, std::string_view text) {
        if (!iequals_ascii(header, name)) return false;
        while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
        while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
        value = text;
        return true;
    });
    return value;
}

// The method is the text before the first space, and the target runs to the next white space; what
// follows, normally the HTTP version, is not checked. "GET /auth/start HTTP/1.1" gives "GET" and
// "/auth/start".
Result<RequestLine> parse_request_line(std::string_view request) {
    if (request.empty()) return Error("Cloud Sync browser auth callback was empty");
    std::string_view line = request.substr(0, request.find('\n'));
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return Error("Cloud Sync browser auth callback request line is invalid");
    std::string_view rest = line.substr(space + 1);
    while (!rest.empty() && is_ascii_white_space(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !is_ascii_white_space(rest[end])) ++end;
    if (end == 0) return Error("Cloud Sync browser auth callback request line is invalid");
    return RequestLine{std::string(line.substr(0, space)), std::string(rest.substr(0, end))};
}

Result<RequestTarget> parse_request_target(std::string_view target) {
    // Read as the URL "http://127.0.0.1" + target: the authority runs to the first "/", "?" or "#".
    std::string url = "127.0.0.1" + std::string(target);
    std::string_view rest = url;
    std::size_t authority_end = rest.find_first_of("/?#");
    TRY(check_authority(rest.substr(0, authority_end)));
    rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

    // The fragment goes first, so a "?" behind the "#" does not start a query.
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view query;
    bool has_query = false;
    if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
        has_query = true;
    }
    RequestTarget out;
    // What remains is empty or starts with "/", as remove_dot_segments requires: the authority
    // ended at "/", "?" or "#", and the latter two have been cut off.
    out.path = rest.empty() ? "/" : remove_dot_segments(rest);
    if (has_query) out.query = parse_query(query);
    return out;
}

// Pieces split at the first "=", and empty pieces are skipped: "a=b=c&&d" gives ("a", "b=c") and
// ("d", "").
std::vector<std::pair<std::string_view, std::string_view>> split_form_pairs(std::string_view text) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    while (true) {
        std::size_t end = text.find('&');
        std::string_view piece = text.substr(0, end);
        if (!piece.empty()) {
            std::size_t equals = piece.find('=');
            pairs.emplace_back(piece.substr(0, equals),
                               equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return pairs;
}

std::expected<std::string, FormEscapeFault> decode_form_bytes(std::string_view text, FormEscapes escapes) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
            continue;
        }
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // An escape needs three bytes counting the "%", and this test keeps the two reads below
        // inside the text.
        const bool complete = text.size() - i >= 3;
        const int high = complete ? hex_digit_value(text[i + 1]) : -1;
        const int low = complete ? hex_digit_value(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the byte "/". The result may be any byte, so the
            // decoded text need not be valid UTF-8.
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (escapes == FormEscapes::Lenient) {
            // Keeps the "%" alone; the bytes after it go through the loop as usual, so "%zz" comes
            // out unchanged.
            out.push_back(c);
        } else {
            // "%4" at the end of the text is Short, "%4x" is NotHex.
            return std::unexpected(complete ? FormEscapeFault::NotHex : FormEscapeFault::Short);
        }
    }
    return out;
}

// Returns -1 for anything but a hex digit, which the decoder tells apart from the valid digit 0.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns the same view on success, and on failure the index of the first ill-formed sequence.
Result<std::string_view> check_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        auto step = json::utf8_step(bytes, at);
        if (!step.valid) return Error(fmt::format("invalid utf-8 sequence of {} bytes from index {}", step.length, at));
        at += step.length;
    }
    return bytes;
}

}  // namespace marlinde::sync
