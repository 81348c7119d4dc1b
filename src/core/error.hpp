#pragma once
// Errors are values: an Error holds a chain of messages, outermost first, and
// Result<T> is either a T or an Error. TRY returns the error from the enclosing
// function; context() wraps a failure in a new outermost message.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace marlinde {

// What a caller may branch on, so that no code compares error texts. The kind
// is set where the failure arises and survives every wrapping.
enum class ErrorKind : std::uint8_t {
    Unspecified,
    Offline,         // the network or a server could not be reached
    Unauthorized,    // the server refused the credentials (an HTTP 401)
    Busy,            // the database was locked by another connection past the busy timeout
    Refused,         // a server answered with an error status other than 401 and 5xx
    ServerFailure,   // a server answered with a 5xx status
    SignInChanged,   // the Cloud Sync account signed out or signed in anew while a pass ran
    Constraint,      // a write broke a constraint of the schema (a unique or foreign key)
    BadSyncEvent,    // a pulled change that no version of the program could apply
    NewerSyncEvent,  // a pulled change of a newer version than this program reads
    AwaitingFile,    // a pulled change whose attachment file has not come right yet: it waits
};

class Error {
public:
    explicit Error(std::string message, ErrorKind kind = ErrorKind::Unspecified)
            : chain_{std::move(message)}, kind_(kind) {}

    // A new error whose cause is `cause`; it keeps the cause's kind.
    Error(std::string message, Error cause) : chain_{std::move(message)}, kind_(cause.kind_) {
        chain_.insert(chain_.end(), std::make_move_iterator(cause.chain_.begin()),
                      std::make_move_iterator(cause.chain_.end()));
    }

    ErrorKind kind() const { return kind_; }
    bool is(ErrorKind kind) const { return kind_ == kind; }
    Error& with_kind(ErrorKind kind) & {
        kind_ = kind;
        return *this;
    }
    Error&& with_kind(ErrorKind kind) && { return std::move(with_kind(kind)); }

    // The outermost message: what was being done.
    const std::string& message() const { return chain_.front(); }
    // Every message, outermost first; the innermost is the library's own text.
    const std::vector<std::string>& chain() const { return chain_; }
    // The causes below the outermost message, outermost first.
    std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
    bool has_cause() const { return chain_.size() > 1; }

    Error& wrap(std::string outer) & {
        chain_.insert(chain_.begin(), std::move(outer));
        return *this;
    }
    Error&& wrap(std::string outer) && { return std::move(wrap(std::move(outer))); }

    // "outer: cause: root", for logs and test messages.
    std::string joined(std::string_view separator = ": ") const;

    bool operator==(const Error&) const = default;

private:
    std::vector<std::string> chain_;
    ErrorKind kind_ = ErrorKind::Unspecified;
};

template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
    using Base = std::expected<T, Error>;

public:
    using Base::Base;
    Result(Error error) : Base(std::unexpect, std::move(error)) {}  // NOLINT: implicit by design
    Result(Base base) : Base(std::move(base)) {}                    // NOLINT
};

template <>
class [[nodiscard]] Result<void> : public std::expected<void, Error> {
    using Base = std::expected<void, Error>;

public:
    using Base::Base;
    Result() : Base() {}
    Result(Error error) : Base(std::unexpect, std::move(error)) {}  // NOLINT
};

inline Result<void> ok() { return {}; }

namespace detail {
template <class T>
T take_value(Result<T>&& result) {
    return std::move(*result);
}
inline void take_value(Result<void>&&) {}
}  // namespace detail

// Wraps a failure in `message`; a success passes through unchanged.
template <class T>
Result<T> context(Result<T> result, std::string message) {
    if (!result) result.error().wrap(std::move(message));
    return result;
}

// Same for a fixed text, which becomes a string only on failure: loops pass
// theirs once per row.
template <class T>
Result<T> context(Result<T> result, const char* message) {
    if (!result) result.error().wrap(message);
    return result;
}

// Same, with the message built only on failure.
template <class T, class F>
requires std::is_invocable_r_v<std::string, F> Result<T> context(Result<T> result, F&& message) {
    if (!result) result.error().wrap(std::forward<F>(message)());
    return result;
}

}  // namespace marlinde

// Evaluates a Result; on failure returns its Error from the enclosing function,
// on success yields the value (or nothing for Result<void>).
#define TRY(...)                                                                    \
    ({                                                                              \
        auto _try_result = (__VA_ARGS__);                                           \
        if (!_try_result) return ::marlinde::Error(std::move(_try_result).error()); \
        ::marlinde::detail::take_value(std::move(_try_result));                     \
    })
