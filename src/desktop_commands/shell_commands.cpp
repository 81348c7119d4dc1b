// The commands of the desktop shell: the version and updates, feedback, the
// quick-capture window, the global shortcut and the renderer's log lines. The
// window and shortcut work is the shell's, behind its ports.
#include "desktop_commands/command_support.hpp"
#include "desktop_commands/commands.hpp"
#include "desktop_services/feedback/feedback_json.hpp"
#include "desktop_services/feedback/feedback_submission.hpp"
#include "desktop_services/logging/renderer_log.hpp"
#include "desktop_services/updates/manual_download.hpp"
#include "desktop_services/updates/update_check.hpp"
#include "desktop_services/updates/update_install.hpp"
#include "desktop_services/updates/update_json.hpp"
#include "sync/backend_config.hpp"

using namespace marlinde;
using namespace marlinde::desktop_commands;

namespace {

// Shared wording for a port or setting the shell has not supplied. The argument must read as the
// subject of the sentence: "the update check" becomes "the update check is not available in this
// build".
Error unavailable(std::string_view what) { return Error(std::string(what) + " is not available in this build"); }

// Feedback goes to the Cloud Sync backend of this build and profile, if any.
Result<std::optional<std::string>> feedback_backend_api_base() {
    // A config that cannot be resolved leaves here as an error, while a build or profile without a
    // backend is a success holding nullopt, so the caller can tell the two apart.
    auto config = TRY(sync::resolve_sync_backend_config());
    if (!config) return std::optional<std::string>();
    return std::optional<std::string>(config->api_base_url);
}

// The target is an optional callable in the settings, so it is tested before it is called. The two
// update commands use the result differently: the check only asks whether there is a value, the
// install hands on the whole result with its error.
Result<std::filesystem::path> install_target(const AppHandle& app) {
    if (!app.settings().install_target) return unavailable("the in-app install");
    return app.settings().install_target();
}

// A transport of the update step's own.
Result<std::unique_ptr<net::HttpTransport>> update_transport(const AppHandle& app, std::string_view step) {
    // The port is a factory, and the caller owns the transport it returns. A check therefore
    // shares no transport with an install that is still downloading. The step only names the
    // command in the error text.
    if (!app.ports().update_http) return unavailable(step);
    return app.ports().update_http();
}

// Decides by the label of the window that sent the call. Hiding and expanding go through this
// check; showing does not, since another window has to be able to bring the quick-capture window
// up.
Result<void> require_quick_capture_window(const CommandInvocation& invocation) {
    if (invocation.window() == kQuickCaptureWindowLabel) return ok();
    return Error(std::string(invocation.name()) + " can only be called from the quick-capture window");
}

// Runs one operation of the quick-capture window and answers null or its error.
template <class Operation>
void answer_window_operation(CommandInvocation& invocation, Operation&& operation) {
    // The port may be empty, so it is tested here once for the three window commands, before it is
    // dereferenced for the operation.
    auto& window = invocation.app().ports().quick_capture;
    if (!window) return invocation.fail(unavailable("the quick-capture window"));
    // A failed operation has to end the function here, otherwise the null below would be a second
    // answer to the same call.
    ANSWER_ON_FAILURE(invocation, operation(*window));
    invocation.answer_null();
}

}  // namespace

// Needs the updater settings alone and no port, so it answers even where the update commands
// report themselves unavailable.
[[webshell::command]] void get_app_version(CommandInvocation& invocation) {
    const auto& settings = invocation.app().settings().updater;
    invocation.answer_json(updates::write_app_version_info_json(updates::current_app_version_info(settings)));
}

// Shares the pending update with install_update: the check receives it first, and a later install
// works from the same object rather than from arguments sent by the renderer.
[[webshell::command]] void check_for_update(CommandInvocation& invocation, updates::PendingUpdate& pending) {
    auto& app = invocation.app();
    auto transport = READ_OR_ANSWER(invocation, update_transport(app, "the update check"));
    // The install target is reduced to a yes or no. A build without one still gets its check
    // answered, and the reason for the missing target is dropped here.
    answer_result(
        invocation,
        updates::check_for_update(*transport, app.settings().updater, pending, install_target(app).has_value()),
        updates::write_update_check_result_json);
}

[[webshell::command]] void install_update(CommandInvocation& invocation, updates::PendingUpdate& pending) {
    auto& app = invocation.app();
    // Tested before a transport is made, because the restarter is dereferenced in the install call
    // below and an install that could not restart the program should not begin.
    if (!app.ports().restarter) return invocation.fail(unavailable("the update install"));
    auto transport = READ_OR_ANSWER(invocation, update_transport(app, "the update install"));
    // The target goes in as a result, not as a path, so a missing target comes back as the
    // install's own error instead of being answered separately here.
    auto installed = updates::install_update(pending, *transport, app.settings().updater, install_target(app),
                                             *app.ports().restarter);
    if (!installed) return invocation.fail(installed.error());
    invocation.answer_null();
}

// Version and address come from the renderer and are passed on together with the updater settings.
// What gets opened is the target handed to the callback, not the raw address argument.
[[webshell::command]] void open_update_download(CommandInvocation& invocation, std::string version, std::string url) {
    // Copies the shared pointer, so the opener stays alive for the whole call that the callback
    // below belongs to.
    auto opener = invocation.app().ports().opener;
    auto opened = updates::open_update_download(invocation.app().settings().updater, version, url,
                                                [&opener](std::string_view target) -> Result<void> {
                                                    // The missing opener is reported only once the
                                                    // callback runs, so an error that the update step
                                                    // returns before opening anything takes precedence.
                                                    if (!opener) return Error("no opener in this build");
                                                    return opener->open_url(target);
                                                });
    if (!opened) return invocation.fail(opened.error());
    invocation.answer_null();
}

// Uses the program's general HTTP port, not the update factory, so feedback can work where updates
// are unavailable and the other way round.
[[webshell::command]] void submit_feedback(CommandInvocation& invocation, feedback::FeedbackSubmissionRequest request) {
    auto& http = invocation.app().ports().http;
    if (!http) return invocation.fail(unavailable("the feedback post"));
    // The lambda captures by reference and moves the request out, so it has to run at most once
    // and finish before this handler returns.
    auto result = run_blocking_step("", [&] {
        // The backend lookup is passed as a function, not as its result, which leaves the call and
        // the handling of its error to the feedback sources.
        return feedback::send_feedback_submission(std::move(request),
                                                  feedback::process_feedback_sources(feedback_backend_api_base, http));
    });
    answer_result(invocation, result, feedback::write_feedback_result_json);
}

[[webshell::command]] void get_quick_capture_shortcut_status(CommandInvocation& invocation,
                                                             shortcut_status::ShortcutBindingState& binding) {
    auto& shortcut = invocation.app().ports().shortcut;
    if (!shortcut) return invocation.fail(unavailable("the global shortcut"));
    // The shortcut port already returns JSON text, so the writer passes it through unchanged;
    // serializing it again would turn it into a quoted string.
    answer_result(invocation, shortcut->status_json(binding), [](const std::string& json) { return json; });
}

// Works on the same binding state as the status command, so what configuring records there is what
// a later status call is given.
[[webshell::command]] void configure_quick_capture_shortcut(CommandInvocation& invocation,
                                                            shortcut_status::ShortcutBindingState& binding) {
    auto& shortcut = invocation.app().ports().shortcut;
    if (!shortcut) return invocation.fail(unavailable("the global shortcut"));
    answer_result(invocation, shortcut->configure_json(binding), [](const std::string& json) { return json; });
}

// Open to every window, unlike the hide and expand commands below.
[[webshell::command]] void show_quick_capture(CommandInvocation& invocation) {
    answer_window_operation(invocation, [](QuickCaptureWindow& window) { return window.show(); });
}

[[webshell::command]] void hide_quick_capture(CommandInvocation& invocation) {
    // The caller is checked before the port, so a call from another window gets the window error
    // even in a build without a quick-capture window.
    ANSWER_ON_FAILURE(invocation, require_quick_capture_window(invocation));
    answer_window_operation(invocation, [](QuickCaptureWindow& window) { return window.hide(); });
}

[[webshell::command]] void set_quick_capture_expanded(CommandInvocation& invocation, bool expanded) {
    ANSWER_ON_FAILURE(invocation, require_quick_capture_window(invocation));
    answer_window_operation(invocation,
                            [expanded](QuickCaptureWindow& window) { return window.set_expanded(expanded); });
}

// The level arrives as free text and is judged by the logging service; an entry it refuses is
// answered as a failure, not dropped silently.
[[webshell::command]] void record_renderer_log(CommandInvocation& invocation, std::string level, std::string message,
                                               std::optional<std::string> context) {
    // The view of the context points into this handler's own parameter, which outlives the call.
    auto recorded = logging::record_renderer_log_entry(level, message, optional_view(context));
    if (!recorded) return invocation.fail(recorded.error());
    invocation.answer_null();
}
