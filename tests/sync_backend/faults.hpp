#pragma once
// Fault switches of the test backend: each one changes the replies to the next
// few requests of one route, so a client's handling of a misbehaving server can
// be tested against the real thing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::sync_backend {

enum class FaultKind {
    Status,              // reply `status` with `body`, byte for byte; the request is not carried out
    EmptyBody,           // carry the request out, reply with an empty body
    TrailingData,        // carry it out, append text after the JSON reply
    PartialAcks,         // sync-push: store every event, acknowledge only `acks_kept` of them
    FalseAcks,           // sync-push: store every event, acknowledge each with server seq `ack_server_seq`
    NoProgress,          // sync-pull: reply with events at or below the cursor
    MissingAsset,        // sync-asset-get: reply as if no file were stored
    NonCanonicalBase64,  // sync-asset-get: the file's Base64 in a non-canonical form
    WrongBytes,          // sync-asset-get: other bytes than the file's (its first byte changed)
    Slow,                // carry it out, wait `delay` before replying
    Rewind,              // sync-pull: the page after the cursor less `rewind`, events sent before among them
    Hold,                // carry it out, keep the reply until Backend::release_held()
    // Armed on "*": sync-bootstrap and sync-pull promise latestServerSeq 2^62,
    // every pull page is one made-up event just past the cursor, and sync-ack
    // takes any sequence. A server that never lets a pass end.
    Creep,
};

std::string_view fault_kind_name(FaultKind kind);
std::optional<FaultKind> fault_kind_from_name(std::string_view name);

// Designated initializers read best: Fault{.route = "sync-push", .kind = FaultKind::Status, .status = 429}.
struct Fault {
    // A route name ("sync-push", "token:refresh_token", "signup", ...), "token"
    // for every grant, or "*" for every route. Left empty, a kind that belongs
    // to one endpoint takes that endpoint.
    std::string route{};
    FaultKind kind = FaultKind::Status;
    int status = 503;
    std::string body{};
    std::chrono::milliseconds delay{0};
    std::optional<std::size_t> acks_kept{};  // PartialAcks: unset keeps all but the last
    int times = 1;                           // requests it applies to; 0: until cleared
    std::int64_t rewind = 0;                 // Rewind: how far before the cursor the page starts
    std::int64_t ack_server_seq = 0;         // FalseAcks: the sequence every acknowledgement names
};

// Armed faults, first armed first applied; one fault per request. A fault is
// counted when a request of its route arrives, whatever that request's
// outcome. Not thread-safe: the backend holds its lock around it.
class FaultQueue {
public:
    // Refuses an unknown route, a kind armed on a route it cannot apply to, a
    // status outside 100-599, a negative count and a rewind below 1.
    Result<void> add(Fault fault);
    // The first fault matching `route`, counted as applied once.
    std::optional<Fault> take(std::string_view route);
    void clear() { faults_.clear(); }

private:
    std::deque<Fault> faults_;
};

}  // namespace marlinde::sync_backend
