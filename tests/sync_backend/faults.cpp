/*
 * Holds the armed faults and decides which one, if any, a request meets. add() settles a fault's
 * route and refuses combinations that cannot work, so take() only has to match routes and count
 * down. What a fault does to a reply is up to the caller that takes it.
 */
#include "faults.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "routes.hpp"

namespace marlinde::sync_backend {
namespace {

// Both lookups below search this table, so a new kind needs an entry and a larger size here.
constexpr std::array<std::pair<FaultKind, std::string_view>, 13> kNames = {{
    {FaultKind::Status, "status"},
    {FaultKind::EmptyBody, "empty_body"},
    {FaultKind::TrailingData, "trailing_data"},
    {FaultKind::PartialAcks, "partial_acks"},
    {FaultKind::FalseAcks, "false_acks"},
    {FaultKind::NoProgress, "no_progress"},
    {FaultKind::MissingAsset, "missing_asset"},
    {FaultKind::NonCanonicalBase64, "non_canonical_base64"},
    {FaultKind::WrongBytes, "wrong_bytes"},
    {FaultKind::Slow, "slow"},
    {FaultKind::Rewind, "rewind"},
    {FaultKind::Hold, "hold"},
    {FaultKind::Creep, "creep"},
}};

// The endpoint a kind is bound to, or empty for kinds that fit every route.
std::string_view endpoint_of(FaultKind kind) {
    switch (kind) {
        case FaultKind::PartialAcks:
        case FaultKind::FalseAcks: return "sync-push";
        case FaultKind::NoProgress:
        case FaultKind::Rewind: return "sync-pull";
        case FaultKind::MissingAsset:
        case FaultKind::NonCanonicalBase64:
        case FaultKind::WrongBytes: return "sync-asset-get";
        default: return {};
    }
}

// A route also matches by its part before a colon: "token" covers "token:password", but "sync"
// does not cover "sync-pull".
bool matches(const Fault& fault, std::string_view route) {
    if (fault.route == "*" || fault.route == route) return true;
    return route.starts_with(fault.route) && route.size() > fault.route.size() && route[fault.route.size()] == ':';
}

}  // namespace

std::string_view fault_kind_name(FaultKind kind) {
    for (const auto& [candidate, name] : kNames)
        if (candidate == kind) return name;
    return "?";
}

std::optional<FaultKind> fault_kind_from_name(std::string_view name) {
    for (const auto& [kind, candidate] : kNames)
        if (candidate == name) return kind;
    return std::nullopt;
}

Result<void> FaultQueue::add(Fault fault) {
    std::string_view endpoint = endpoint_of(fault.kind);
    // Filled in before the checks, so a bound kind without a route passes them. Every refusal
    // below returns before the fault is stored.
    if (fault.route.empty()) fault.route = std::string(endpoint);
    if (!endpoint.empty() && fault.route != endpoint)
        return Error(fmt::format("fault {} applies to {} only", fault_kind_name(fault.kind), endpoint));
    if (fault.route != "*" && fault.route != "token" && !is_route_name(fault.route))
        return Error(fmt::format("unknown route {}", fault.route));
    if (fault.kind == FaultKind::Status && (fault.status < 100 || fault.status > 599))
        return Error(fmt::format("fault status {} is outside 100-599", fault.status));
    if (fault.times < 0) return Error("fault count cannot be negative");
    if (fault.kind == FaultKind::Rewind && fault.rewind < 1) return Error("a rewind goes back at least 1");
    faults_.push_back(std::move(fault));
    return ok();
}

std::optional<Fault> FaultQueue::take(std::string_view route) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!matches(*it, route)) continue;
        // Copied before the entry is erased or counted down. With `times` at 2, the first call
        // leaves 1 and the second erases the entry; 0 matches neither branch and stays armed.
        Fault fault = *it;
        if (it->times == 1)
            faults_.erase(it);
        else if (it->times > 1)
            --it->times;
        return fault;
    }
    return std::nullopt;
}

}  // namespace marlinde::sync_backend
