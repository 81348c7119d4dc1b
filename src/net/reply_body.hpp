#pragma once
// The body of one reply as it arrives: kept in memory or passed on to a sink,
// never past its cap. Shared by every transport so caps behave the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "net/http_transport.hpp"

namespace marlinde::net {

class ReplyBody {
public:
    // Where the body of a reply with this status goes and how much of it is
    // taken: a 2xx body whole up to the cap, any other only its first bytes.
    static ReplyBody for_status(int status, const HttpLimits& limits, BodySink* sink);

    // Refuses a declared length above the cap before any byte arrives (a body
    // kept in part takes any length), and makes room for the body in memory.
    Result<void> expect(std::uint64_t declared_length);
    // Takes a chunk whole or fails without taking any of it; a body kept in
    // part takes what still fits and drops the rest.
    Result<void> append(std::string_view chunk);
    // A body kept in part has all it keeps: the rest of the reply need not be read.
    bool full() const { return keeps_prefix_ && size_ == cap_; }
    // The collected body (empty when it went to a sink).
    std::string take() { return std::move(text_); }

private:
    ReplyBody(std::uint64_t cap, BodySink* sink, bool keeps_prefix)
            : cap_(cap), sink_(sink), keeps_prefix_(keeps_prefix) {}

    std::uint64_t cap_;
    BodySink* sink_;
    bool keeps_prefix_;
    std::uint64_t size_ = 0;
    std::string text_;
};

}  // namespace marlinde::net
