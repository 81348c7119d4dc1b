#include "net/reply_body.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "net/http_status.hpp"

namespace marlinde::net {
namespace {

// A reply the caller does not stream (an error status) is only ever read as text.
constexpr std::uint64_t max_unstreamed_bytes = 1 * mebibyte;

Error too_large(std::uint64_t cap) { return Error(fmt::format("reply body is larger than {} bytes", cap)); }

}  // namespace

ReplyBody ReplyBody::for_status(int status, const HttpLimits& limits, BodySink* sink) {
    if (!sink) return ReplyBody(limits.max_body_bytes, nullptr);
    if (is_success_status(status)) return ReplyBody(limits.max_body_bytes, sink);
    return ReplyBody(std::min(limits.max_body_bytes, max_unstreamed_bytes), nullptr);
}

Result<void> ReplyBody::expect(std::uint64_t declared_length) {
    if (declared_length > cap_) return too_large(cap_);
    if (!sink_) text_.reserve(declared_length);
    return ok();
}

Result<void> ReplyBody::append(std::string_view chunk) {
    if (chunk.size() > cap_ - size_) return too_large(cap_);
    size_ += chunk.size();
    if (sink_) return sink_->write(chunk);
    text_.append(chunk);
    return ok();
}

}  // namespace marlinde::net
