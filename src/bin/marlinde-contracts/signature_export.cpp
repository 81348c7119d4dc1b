/*
 * Reads each path whole, scans its text and collects the signatures in path order, printing them
 * in one go at the end. The first file that cannot be read or parsed ends the run, so a failed run
 * leaves the output untouched.
 */
#include "signature_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/unicode.hpp"
#include "pretty_json.hpp"
#include "signature_scan.hpp"

namespace marlinde::contracts {
namespace {

Error os_error(int code) { return Error(std::generic_category().message(code)); }

}  // namespace

Result<std::string> read_source_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came, so trying again loses nothing.
        if (count < 0 && errno == EINTR) continue;
        // A directory can be opened read-only, so it is refused only here.
        if (count < 0) {
            // Saved before close, which may overwrite errno.
            const int code = errno;
            ::close(fd);
            return os_error(code);
        }
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    // Checked on the joined text, because a character of several bytes may be split between two
    // reads.
    if (!is_valid_utf8(text)) return Error("stream did not contain valid UTF-8");
    return text;
}

int export_command_signatures(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
    std::vector<CommandSignature> signatures;
    for (const auto& path : paths) {
        auto text = read_source_file(path);
        if (!text) {
            err << "failed to read " + path + ": " + text.error().message() + "\n";
            return 1;
        }
        auto scanned = scan_command_signatures(*text);
        if (!scanned) {
            err << "failed to parse " + path + ": " + scanned.error().message() + "\n";
            return 1;
        }
        for (auto& signature : *scanned) signatures.push_back(std::move(signature));
    }
    print_contract_json(out, signatures);
    return 0;
}

}  // namespace marlinde::contracts
