#pragma once
// The guards in front of both QA runs: they write only when switched on, only
// under a non-stable profile, and only into a new database file inside the
// operating system's temporary directory.
#include <filesystem>
#include <system_error>

#include "core/error.hpp"

namespace marlinde::cli {

enum class QaRunKind { Smoke, Stress };

// Reads MARLINDE_QA and MARLINDE_PROFILE and queries the file system;
// creates, opens and writes nothing.
Result<void> check_qa_environment(const std::filesystem::path& db, QaRunKind kind);

Error qa_profile_required_error();
// The operating system's error is dropped: the message says what to fix.
Error qa_database_parent_error(QaRunKind kind, const std::error_code& os_error);

}  // namespace marlinde::cli
