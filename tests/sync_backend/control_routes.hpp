#pragma once
// The test controls over HTTP, under /_control, for tests that run the
// backend as a process of its own. Every request must carry the control
// secret in the "X-Control-Secret" header; without a secret configured the
// routes do not exist.
//
//   POST   /_control/users           {"email","password","confirmed"?}  -> {"userId"}
//   POST   /_control/users/confirm   {"email"}
//   POST   /_control/sessions        {"email","password"}   -> {"userId","accessToken","refreshToken"}
//   POST   /_control/tokens/revoke   {"userId","tokens"?: "access" | "refresh" | "all"}
//   POST   /_control/tokens/expire   {"userId"}
//   POST   /_control/authorize       {"userId","codeChallenge"}  -> {"code"}
//   POST   /_control/faults          {"kind","route"?,"status"?,"body"?,"delayMs"?,"acksKept"?,"times"?,
//                                     "rewind"?,"ackServerSeq"?}
//   DELETE /_control/faults
//   POST   /_control/faults/release  (every reply a "hold" fault keeps waiting)
//   POST   /_control/page-size       {"pageSize"}
//   GET    /_control/requests        -> {"requests":[...]}
//   DELETE /_control/requests
//   GET    /_control/vault?userId=   (or ?email=)  -> the vault's state
#include "backend.hpp"
#include "reply.hpp"
#include "request.hpp"

namespace marlinde::sync_backend {

inline constexpr std::string_view kControlSecretHeader = "X-Control-Secret";

Reply handle_control(Backend& backend, const Request& request);

}  // namespace marlinde::sync_backend
