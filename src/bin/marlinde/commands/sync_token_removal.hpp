#pragma once
// How the command-line program deletes the Cloud Sync token entry of the
// account a backup import signs out.
#include <string_view>

#include "core/error.hpp"

namespace marlinde::cli {

// Deletes the credential-store entry of `user_id`. This build has no Cloud
// Sync token store yet, so there is no entry to delete; once the token store
// exists, this calls its deletion.
Result<void> delete_cli_sync_token(std::string_view user_id);

}  // namespace marlinde::cli
