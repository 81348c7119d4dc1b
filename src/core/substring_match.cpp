#include "core/substring_match.hpp"

#include <sqlite3.h>
#include <string.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace marlinde {
namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds the text and the term into buffers of this thread, a window of the
// text at a time, and searches each window: linear in the text, with no
// allocation per call and no copy of a long body's whole length. Windows
// overlap by one byte less than the term, so every place it may start is seen
// whole.
bool found_folded(std::string_view text, std::string_view term) {
    constexpr std::size_t kWindowBytes = 64 * 1024;
    thread_local std::string folded_term;
    thread_local std::string window;
    folded_term.resize(term.size());
    std::transform(term.begin(), term.end(), folded_term.begin(), fold);
    const std::size_t length = term.size();
    const std::size_t window_bytes = std::max(kWindowBytes, 2 * length);
    for (std::size_t start = 0;; start += window_bytes - (length - 1)) {
        const std::string_view part = text.substr(start, window_bytes);
        window.resize(part.size());
        std::transform(part.begin(), part.end(), window.begin(), fold);
        if (::memmem(window.data(), window.size(), folded_term.data(), length)) return true;
        if (start + part.size() >= text.size()) return false;
    }
}

// The next place before `end` where either of two bytes stands. Each byte's
// next place is looked up only once the last one was passed, so a walk over
// the whole text reads it at most twice.
class TwoByteScan {
public:
    TwoByteScan(const char* begin, const char* end, char a, char b)
            : end_(end), a_(a), b_(b), next_a_(find(begin, a)), next_b_(a == b ? end : find(begin, b)) {}

    // The first place at or after `from`, or the end.
    const char* next(const char* from) {
        if (next_a_ < from) next_a_ = find(from, a_);
        if (a_ != b_ && next_b_ < from) next_b_ = find(from, b_);
        return std::min(next_a_, next_b_);
    }

private:
    const char* find(const char* from, char c) const {
        if (from >= end_) return end_;
        const void* at = std::memchr(from, c, static_cast<std::size_t>(end_ - from));
        return at ? static_cast<const char*>(at) : end_;
    }
    const char* end_;
    char a_, b_;
    const char* next_a_;
    const char* next_b_;
};

// The value as text; no text for a value that is not NULL means no memory.
const char* text_of(sqlite3_value* value, std::size_t& size) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    size = static_cast<std::size_t>(sqlite3_value_bytes(value));
    return text;
}

void contains_function(sqlite3_context* context, int, sqlite3_value** values) {
    if (sqlite3_value_type(values[0]) == SQLITE_NULL || sqlite3_value_type(values[1]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    std::size_t text_size = 0;
    std::size_t term_size = 0;
    const char* text = text_of(values[0], text_size);
    const char* term = text_of(values[1], term_size);
    if (!text || !term) return sqlite3_result_error_nomem(context);
    try {
        sqlite3_result_int(context, contains_ignoring_ascii_case({text, text_size}, {term, term_size}) ? 1 : 0);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

}  // namespace

bool contains_ignoring_ascii_case(std::string_view text, std::string_view term) {
    const std::size_t length = term.size();
    if (length == 0) return true;
    if (text.size() < length) return false;
    // A long term is looked for in the folded text, at twice the text's length.
    constexpr std::size_t kShortTerm = 16;
    if (length >= kShortTerm) return found_folded(text, term);
    // A short one is compared where its first byte stands in either case, as
    // LIKE does: quick on ordinary text, where few places go on matching for
    // long and an early match ends the walk. Repetitive text would make that
    // cost its length times the term's, so past a budget of its length the
    // rest goes to the folded search.
    const char first = fold(term[0]);
    const char first_upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    const char* const last_start = text.data() + (text.size() - length) + 1;
    TwoByteScan starts(text.data(), last_start, first, first_upper);
    std::size_t budget = text.size() + 256;
    for (const char* at = starts.next(text.data()); at < last_start; at = starts.next(at + 1)) {
        std::size_t matched = 1;
        while (matched < length && fold(at[matched]) == fold(term[matched])) ++matched;
        if (matched == length) return true;
        if (matched > budget) return found_folded(text.substr(static_cast<std::size_t>(at - text.data())), term);
        budget -= matched;
    }
    return false;
}

Result<void> register_substring_match(sqlite3* db) {
    const std::string name(kContainsFunctionName);
    const int rc = sqlite3_create_function_v2(db, name.c_str(), 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              contains_function, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Error("register " + name, Error(sqlite3_errmsg(db)));
    return ok();
}

}  // namespace marlinde
