// The capture-draft commands: a screenshot, a pasted image, a file on disk or
// file content become a CaptureAssetDraft for the web UI to keep. Nothing is
// stored; the screen, file and file-bytes drafts are made on the blocking pool.
#include "capture/screen_capture.hpp"
#include "commands/application/asset_steps.hpp"
#include "core/assets/decoded_draft.hpp"
#include "core/assets/file_drafts.hpp"
#include "core/records/capture_json.hpp"
#include "desktop_commands/command_support.hpp"
#include "desktop_commands/commands.hpp"
#include "desktop_commands/dialog_wait.hpp"

using namespace marlinde;
using namespace marlinde::desktop_commands;

namespace {

// Takes the picture and decodes it in two blocking steps, one after the other. If either fails,
// its error is returned and no draft is built. The lambdas may refer to locals because each step
// is waited for.
Result<CaptureAssetDraft> capture_screen_draft(AppHandle& app, CaptureMode mode) {
    auto& screen = app.ports().screen;
    if (!screen) return Error("screen capture is not available in this build");
    auto png =
        TRY(run_blocking_step("capture worker failed: ", [&] { return capture_primary_monitor(mode, *screen); }));
    auto image = TRY(run_blocking_step("image normalization worker failed: ",
                                       [&] { return decode_captured_image(std::move(png)); }));
    DecodedCaptureAssetDraft draft;
    draft.mode = mode;
    draft.kind = CaptureAssetKind::Image;
    draft.mime_type = "image/png";
    // Only the PNG buffer is moved out, so the width and height can still be read from the image
    // afterwards.
    draft.bytes = std::move(image.png);
    draft.width = image.width;
    draft.height = image.height;
    return encode_capture_asset_draft(std::move(draft));
}

}  // namespace

[[webshell::command]] void prepare_capture_asset(CommandInvocation& invocation, std::string mode_text) {
    // An unknown mode is answered as a failure here, before any screen is captured.
    auto mode = READ_OR_ANSWER(invocation, deserialize_capture_mode(mode_text));
    answer_result(invocation, capture_screen_draft(invocation.app(), mode), serialize_capture_asset_draft);
}

// Made directly in the handler, without a blocking step. The size is the one the page states for
// the pasted image.
[[webshell::command]] void prepare_capture_asset_from_paste(CommandInvocation& invocation, std::string bytes_base64,
                                                            std::string mime_type, std::int64_t width,
                                                            std::int64_t height) {
    answer_result(invocation, application::execute_prepare_capture_asset_from_paste(bytes_base64, mime_type, width, height),
                  serialize_capture_asset_draft);
}

[[webshell::command]] void prepare_capture_asset_from_file(CommandInvocation& invocation, std::string path) {
    // The path is captured by reference, which holds because the handler does not go on until the
    // step has its result.
    auto draft = run_blocking_step("", [&] { return execute_prepare_capture_asset_from_file(path); });
    answer_result(invocation, draft, serialize_capture_asset_draft);
}

[[webshell::command]] void prepare_capture_asset_from_file_bytes(CommandInvocation& invocation,
                                                                 std::string bytes_base64, std::string filename) {
    // The content arrives as text with no path on disk, so the filename is passed along with it.
    auto draft =
        run_blocking_step("", [&] { return execute_prepare_capture_asset_from_file_bytes(bytes_base64, filename); });
    answer_result(invocation, draft, serialize_capture_asset_draft);
}

[[webshell::command]] void choose_attachment_paths(CommandInvocation& invocation) {
    auto& dialogs = invocation.app().ports().dialogs;
    if (!dialogs) return invocation.fail("file dialogs are not available in this build");
    // The callback goes to the dialog and the receiver stays here. The dialog is shown without
    // waiting, so the handler blocks on the receiver until the user has chosen or the callback is
    // dropped.
    auto [callback, receiver] = make_dialog_channel();
    // No filters, so any file can be picked, and several at once.
    dialogs->show_open_dialog(OpenDialogRequest{{}, true}, std::move(callback));
    auto selection = READ_OR_ANSWER(invocation, wait_for_blocking_task("attachment dialog", std::move(receiver)));
    // Cancelling is a success with null, which the page can tell from a list of paths.
    if (!selection) return invocation.answer_null();
    std::vector<std::string> paths;
    // An entry that cannot be turned into a path fails the whole call; the paths gathered so far
    // are not answered.
    for (const auto& entry : *selection)
        paths.push_back(READ_OR_ANSWER(invocation, resolve_selected_backup_path(entry)));
    invocation.answer_json(text_list_json(paths));
}
