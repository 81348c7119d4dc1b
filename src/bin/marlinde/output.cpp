/*
 * Builds the text of a failure report, writes a result line to standard output and turns
 * command-line words into one checked text. The three public functions share no state and can be
 * called in any order. Failures come back as Error values, which render_error_report can lay out
 * for the user.
 */
#include "bin/marlinde/output.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/unicode.hpp"

namespace marlinde::cli {
namespace {

// Continuation lines of a multi-line cause keep the cause's indentation.
std::string indent_cause(std::string_view text, std::string_view continuation) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        // A start above 0 means a line feed was just passed. The first line gets no indentation
        // because the caller has already placed it: "a\nb" becomes "a", a line feed, the
        // continuation and "b".
        if (start > 0) {
            out.push_back('\n');
            out.append(continuation);
        }
        out.append(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string render_error_report(const Error& error) {
    std::string report = "Error: " + error.message() + "\n";
    auto causes = error.causes();
    if (!causes.empty()) {
        report += "\nCaused by:\n";
        if (causes.size() == 1) {
            report += "    " + indent_cause(causes[0], "    ") + "\n";
        } else {
            // The number takes five columns and ": " two more, so continuation lines are indented
            // by seven blanks to sit under the text.
            for (std::size_t i = 0; i < causes.size(); ++i)
                report += fmt::format("{:>5}: {}\n", i, indent_cause(causes[i], "       "));
        }
    }
    return report;
}

Result<void> print_json_line(std::string_view json) {
    // Written in place: a whole view's line runs to tens of megabytes, too
    // much to copy just to append the line feed.
    errno = 0;
    // The line feed is tried only after a complete write, while the flush runs in either case.
    bool written = std::fwrite(json.data(), 1, json.size(), stdout) == json.size() && std::fputc('\n', stdout) != EOF;
    bool flushed = std::fflush(stdout) == 0;
    if (!written || !flushed) {
        // errno was cleared above, so a zero here means no call set a reason, and EIO stands in to
        // give the error a text.
        int code = errno != 0 ? errno : EIO;
        return Error("write command output", Error(std::strerror(code)));
    }
    return ok();
}

Result<std::string> join_text_args(const std::vector<std::string>& words, std::string_view name) {
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) joined.push_back(' ');
        joined += words[i];
    }
    std::string_view trimmed = trim_white_space(joined);
    // trimmed points into joined, so the result is copied out before joined is destroyed. Blanks
    // inside the text stay as they were.
    if (trimmed.empty()) return Error(std::string(name) + " is required");
    return std::string(trimmed);
}

}  // namespace marlinde::cli
