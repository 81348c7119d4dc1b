// The backup commands: the two file dialogs that pick an archive's path, and
// export, inspection and import on the blocking pool. Export and import use a
// store connection of their own.
#include "commands/application/backup_steps.hpp"
#include "core/records/sync_json.hpp"
#include "desktop_commands/command_support.hpp"
#include "desktop_commands/commands.hpp"
#include "desktop_commands/dialog_wait.hpp"

using namespace marlinde;
using namespace marlinde::desktop_commands;

namespace {

// Built on the first call and shared by both dialogs, which take the list from this one reference.
const std::vector<FileFilter>& backup_filters() {
    static const std::vector<FileFilter> filters{{"Marlinde backup", {"zip"}}};
    return filters;
}

// One chosen path, or null when the dialog was cancelled.
void answer_dialog_path(CommandInvocation& invocation, std::string_view label, DialogReceiver receiver) {
    // Waits until the dialog has answered through its callback. If the callback goes away unused,
    // the wait fails with a message that names the label, such as "receive backup save dialog:
    // receiving on a closed channel".
    auto selection = READ_OR_ANSWER(invocation, wait_for_blocking_task(label, std::move(receiver)));
    if (!selection || selection->empty()) return invocation.answer_null();
    // The choice may be a file URL, which becomes a plain path here; an entry of another scheme,
    // such as https, is refused.
    auto path = READ_OR_ANSWER(invocation, resolve_selected_backup_path(selection->front()));
    invocation.answer_json(text_json(path));
}

Result<LocalStore> open_own_store(AppHandle& app) {
    // The setting may be unset, and calling it then would not give an error that can be answered.
    if (!app.settings().open_store) return Error("no store connection can be opened");
    auto store = app.settings().open_store();
    // Builds a new error from the message alone, so the caller sees that text as the outermost
    // one.
    if (!store) return Error(store.error().message());
    return store;
}

}  // namespace

[[webshell::command]] void choose_backup_export_path(CommandInvocation& invocation) {
    auto& dialogs = invocation.app().ports().dialogs;
    if (!dialogs) return invocation.fail("file dialogs are not available in this build");
    // The two ends are made together: the callback goes to the dialog and the receiver to the wait
    // below. The dialog has to be shown before the wait starts, or nothing would ever answer it.
    auto [callback, receiver] = make_dialog_channel();
    dialogs->show_save_dialog(SaveDialogRequest{backup_filters(), application::default_backup_file_name()},
                              std::move(callback));
    answer_dialog_path(invocation, "backup save dialog", std::move(receiver));
}

[[webshell::command]] void choose_backup_import_path(CommandInvocation& invocation) {
    auto& dialogs = invocation.app().ports().dialogs;
    if (!dialogs) return invocation.fail("file dialogs are not available in this build");
    auto [callback, receiver] = make_dialog_channel();
    // The false asks for a single file, which fits answer_dialog_path, as that uses the first
    // entry only.
    dialogs->show_open_dialog(OpenDialogRequest{backup_filters(), false}, std::move(callback));
    answer_dialog_path(invocation, "backup open dialog", std::move(receiver));
}

// The state is read (a call without it fails) but not used: export reads a
// store connection of its own.
[[webshell::command]] void export_backup(CommandInvocation& invocation, std::string output_path,
                                         [[maybe_unused]] AppState& state) {
    // The connection is opened inside the step and closes when the lambda ends, on failure too.
    // The step's result is already JSON text, so it is answered as it is; text_json would quote it
    // a second time.
    auto result = run_blocking_step("run backup export: ", [&]() -> Result<std::string> {
        auto store = TRY(open_own_store(invocation.app()));
        return application::execute_export_backup(store, output_path);
    });
    answer_result(invocation, result, [](const std::string& json) { return json; });
}

// Takes no AppState, so an archive can be inspected when the app has no store.
[[webshell::command]] void inspect_backup(CommandInvocation& invocation, std::string input_path) {
    auto result = run_blocking_step("run backup inspect: ", [&] { return application::execute_inspect_backup(input_path); });
    answer_result(invocation, result, [](const std::string& json) { return json; });
}

[[webshell::command]] void import_backup(CommandInvocation& invocation, std::string input_path, bool confirm_replace,
                                         AppState& state) {
    // Fetched before the step starts, so a failure here is answered while the data is still
    // untouched.
    auto services = READ_OR_ANSWER(invocation, cloud_sync_services(invocation.app()));
    auto outcome =
        READ_OR_ANSWER(invocation, run_blocking_step("run backup import: ", [&]() -> Result<application::BackupImportOutcome> {
                           auto store = TRY(open_own_store(invocation.app()));
                           return application::execute_import_backup(store, state.sync_run_state, input_path, confirm_replace,
                                                             *services->tokens);
                       }));
    // Reached after a successful import only, so a refused one emits nothing. The items event
    // comes before the sync status.
    auto& events = invocation.app().events();
    events.emit(kItemsChangedEvent, outcome.result_json);
    emit_sync_status_changed(events, outcome.status);
    // Moves the text out, so this must come after the event that sends the same text.
    invocation.answer_json(std::move(outcome.result_json));
}
