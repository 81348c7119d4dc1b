/*
 * Header lookup and the request checks that run before anything is sent. Names and URL schemes are
 * compared without regard to ASCII case through the same small helpers. check_http_request looks
 * at the URL first, then at each header in order, and returns the first problem it finds.
 */
#include "net/http_transport.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace marlinde::net {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The sizes must be compared first: std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// A token character of a header name.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
        // cast lets UTF-8 through. CR and LF are refused, so a value cannot begin a new header
        // line.
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7f;
    });
}

}  // namespace

std::optional<std::string_view> find_header(const std::vector<HttpHeader>& headers, std::string_view name) {
    // The view points into the caller's vector and is valid only while that header stays
    // unchanged.
    for (const auto& h : headers)
        if (equal_ignoring_ascii_case(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

Result<void> check_http_request(const HttpRequest& request) {
    const std::string_view url = request.url;
    auto rest = starts_with_ignoring_ascii_case(url, "http://")    ? url.substr(7)
                : starts_with_ignoring_ascii_case(url, "https://") ? url.substr(8)
                                                                   : std::string_view();
    if (rest.empty() || rest.front() == '/') return Error("invalid URL: not an absolute http or https URL");
    for (const auto& header : request.headers) {
        // all_of is true for an empty name, hence the separate test.
        if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), is_token_char))
            return Error("invalid HTTP header name");
        if (!is_valid_header_value(header.value))
            return Error(fmt::format("invalid value for HTTP header {}", header.name));
    }
    return ok();
}

}  // namespace marlinde::net
