/*
 * Returns success at once and ignores the user id.
 */
#include "bin/marlinde/commands/sync_token_removal.hpp"

namespace marlinde::cli {

Result<void> delete_cli_sync_token(std::string_view) { return ok(); }

}  // namespace marlinde::cli
