#pragma once
// The eight sync endpoints: POST with a JSON body and the signed-in user's
// Bearer access token; each works on that user's vault only.
#include <optional>
#include <string_view>

#include "backend.hpp"
#include "faults.hpp"
#include "reply.hpp"
#include "request.hpp"

namespace marlinde::sync_backend {

// `fault` is the fault taken for this request, for the kinds that change how
// an endpoint answers (partial acknowledgements, a page without progress, a
// missing or non-canonical asset).
Reply handle_sync_endpoint(Backend& backend, std::string_view endpoint, const Request& request,
                           const std::optional<Fault>& fault);

}  // namespace marlinde::sync_backend
