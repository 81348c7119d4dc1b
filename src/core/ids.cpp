/*
 * Builds identifiers by drawing 16 bytes from the kernel, fixing the version and variant bits, and
 * appending them as hex to the caller's string. Both public functions share that path and differ
 * in the prefix and the hyphens.
 */
#include "core/ids.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace marlinde {
namespace {

std::array<std::uint8_t, 16> random_uuid_bytes() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is already filled.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::fputs("fatal internal error: operating system random source failed\n", stderr);
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
    // The low four bits stay random: 0xab becomes 0x4b, so the 13th hex digit is always 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return bytes;
}

void append_uuid(std::string& out, IdForm form) {
    static constexpr char kHex[] = "0123456789abcdef";
    auto bytes = random_uuid_bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Two digits per byte, so hyphens before bytes 4, 6, 8 and 10 give 8-4-4-4-12.
        if (form == IdForm::Hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) out.push_back('-');
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0x0f]);
    }
}

}  // namespace

std::string make_id(std::string_view kind, IdForm form) {
    std::string id;
    id.reserve(kind.size() + 1 + 36);
    id.append(kind);
    id.push_back('_');
    append_uuid(id, form);
    return id;
}

std::string make_uuid_v4() {
    std::string id;
    id.reserve(36);
    append_uuid(id, IdForm::Hyphenated);
    return id;
}

}  // namespace marlinde
