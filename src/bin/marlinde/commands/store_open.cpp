#include "bin/marlinde/commands/store_open.hpp"

#include "core/database_file/file_identity.hpp"
#include "core/private_files.hpp"
#include "core/profile.hpp"
#include "core/store_facade/open/store_open.hpp"

namespace marlinde::cli {

Result<LocalStore> open_cli_store(const std::optional<std::filesystem::path>& db) {
    std::filesystem::path path = db ? *db : TRY(resolve_database_path());
    // Unlike the desktop program's open, a failure here is the system's message alone.
    // No folder is made from the text of a "file:" URI.
    if (path.has_parent_path() && !database_file::is_special_database_path(path))
        TRY(create_private_directories(path.parent_path()));
    return open_local_store_file(path);
}

}  // namespace marlinde::cli
