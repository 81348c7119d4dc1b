// The attachment commands: capture with attachments, attach, detach, and the
// paths of attachment files and thumbnails, on the store of AppState; all but
// resolve_item_asset_path run on the blocking pool. Opening an attachment
// refuses executables (attachment_open.hpp) and goes through the opener.
#include "commands/application/asset_steps.hpp"
#include "core/assets/asset_layout.hpp"
#include "core/records/capture_json.hpp"
#include "desktop_commands/attachment_open.hpp"
#include "desktop_commands/command_support.hpp"
#include "desktop_commands/commands.hpp"

using namespace marlinde;
using namespace marlinde::desktop_commands;

namespace {

using Drafts = std::vector<CaptureAssetDraftInput>;

// Joins the two checks that opening needs: the text must be registered in the store, and the file
// it leads to must pass check_attachment_may_open. TRY returns the first failure as it is, so
// unregistered text is refused before any file is inspected.
Result<std::filesystem::path> attachment_to_open(LocalStore& store, std::string_view relative_path) {
    auto path = TRY(application::execute_resolve_item_asset_path(store, relative_path));
    auto data_directory = TRY(asset_data_directory(store));
    return check_attachment_may_open(path, asset_area(data_directory));
}

}  // namespace

// The lambda holds the parameters and the state by reference, so the step has to finish before
// this function returns. Moving the drafts out of assets means the step can run once only; the
// same holds for attaching.
[[webshell::command]] void capture_item_with_assets(CommandInvocation& invocation, std::string body,
                                                    std::optional<std::string> queue_id,
                                                    std::optional<std::string> space_id, std::string source,
                                                    Drafts assets, AppState& state) {
    answer_item_change(invocation, run_blocking_step("", [&] {
                           return application::execute_capture_item_with_assets(*state.store, body, optional_view(queue_id),
                                                                        optional_view(space_id), source,
                                                                        std::move(assets));
                       }));
}

[[webshell::command]] void attach_assets_to_item(CommandInvocation& invocation, std::string item_id, Drafts assets,
                                                 AppState& state) {
    answer_item_change(invocation, run_blocking_step("", [&] {
                           return application::execute_attach_assets_to_item(*state.store, item_id, std::move(assets));
                       }));
}

// The asset has to belong to the given item. Another id is refused with "asset not found on item",
// and such a refusal announces no change.
[[webshell::command]] void detach_item_asset(CommandInvocation& invocation, std::string item_id, std::string asset_id,
                                             AppState& state) {
    answer_item_change(invocation, run_blocking_step("", [&] {
                           return application::execute_detach_item_asset(*state.store, item_id, asset_id);
                       }));
}

// Looks the text up exactly as it was registered, so a difference in letter case is refused.
// text_json turns the resulting path into a quoted JSON string.
[[webshell::command]] void resolve_item_asset_path(CommandInvocation& invocation, std::string relative_path,
                                                   AppState& state) {
    answer_result(invocation, application::execute_resolve_item_asset_path(*state.store, relative_path), text_json);
}

[[webshell::command]] void resolve_item_asset_thumbnail_path(CommandInvocation& invocation, std::string asset_id,
                                                             AppState& state) {
    answer_result(
        invocation,
        run_blocking_step("", [&] { return application::execute_resolve_item_asset_thumbnail_path(*state.store, asset_id); }),
        text_json);
}

[[webshell::command]] void open_item_asset(CommandInvocation& invocation, std::string relative_path, AppState& state) {
    // A refusal is answered here and ends the call, so the opener is reached with a checked path
    // only. It also puts a refused path ahead of a missing opener when both apply.
    auto path = READ_OR_ANSWER(invocation,
                               run_blocking_step("", [&] { return attachment_to_open(*state.store, relative_path); }));
    auto& opener = invocation.app().ports().opener;
    if (!opener) return invocation.fail("open attachment: no opener in this build");
    // Passes the canonical path returned by the check rather than the caller's text, so the opener
    // gets the name that was inspected.
    auto opened = opener->open_path(path);
    if (!opened) return invocation.fail("open attachment: " + opened.error().joined());
    invocation.answer_null();
}
