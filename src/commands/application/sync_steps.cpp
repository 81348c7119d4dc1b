#include "commands/application/sync_steps.hpp"

#include "commands/application/step_result.hpp"
#include "core/store_facade/sync/sync_status.hpp"

namespace marlinde::app {

Result<SyncStatus> load_sync_status(LocalStore& store) { return as_text_error(get_sync_status(store)); }

}  // namespace marlinde::app
