#pragma once
// Log lines of the Cloud Sync client, under the target "marlinde_desktop::sync".
#include <string_view>

#include "core/log.hpp"
#include "core/log_targets.hpp"

namespace marlinde::sync {

inline void sync_debug(std::string_view message) { log_message(LogLevel::Debug, kSyncLogTarget, message); }
inline void sync_info(std::string_view message) { log_message(LogLevel::Info, kSyncLogTarget, message); }
inline void sync_warn(std::string_view message) { log_message(LogLevel::Warn, kSyncLogTarget, message); }

}  // namespace marlinde::sync
