/*
 * Decides by status how much of a reply body is taken and where it goes, then counts the chunks
 * against the cap.
 */
#include "net/reply_body.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "net/http_status.hpp"

namespace marlinde::net {
namespace {

Error too_large(std::uint64_t cap) { return Error(fmt::format("reply body is larger than {} bytes", cap)); }

}  // namespace

ReplyBody ReplyBody::for_status(int status, const HttpLimits& limits, BodySink* sink) {
    if (is_success_status(status)) return ReplyBody(limits.max_body_bytes, sink, false);
    // The sink is left out on purpose, so an error text never ends up in the caller's file.
    return ReplyBody(std::min(limits.max_body_bytes, max_error_reply_bytes), nullptr, true);
}

Result<void> ReplyBody::expect(std::uint64_t declared_length) {
    if (keeps_prefix_) declared_length = std::min(declared_length, cap_);
    if (declared_length > cap_) return too_large(cap_);
    if (!sink_) text_.reserve(declared_length);
    return ok();
}

Result<void> ReplyBody::append(std::string_view chunk) {
    if (keeps_prefix_) chunk = chunk.substr(0, cap_ - size_);
    // size_ never exceeds cap_, so the subtraction cannot wrap, whereas adding the sizes could.
    // With a cap of 10 and 8 bytes taken, a chunk of 3 is refused.
    if (chunk.size() > cap_ - size_) return too_large(cap_);
    size_ += chunk.size();
    if (sink_) return sink_->write(chunk);
    text_.append(chunk);
    return ok();
}

}  // namespace marlinde::net
