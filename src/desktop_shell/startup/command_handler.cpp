/*
 * Adapts calls from the web page to the command dispatcher: name, JSON arguments and window label
 * become a command, and its result goes back through the bridge's answer.
 */
#include "desktop_commands/dispatch/dispatch.hpp"
#include "desktop_shell/startup/desktop_runtime.hpp"

namespace marlinde::desktop_shell {

// The returned handler shares ownership of the app, keeping it alive as long as the handler
// exists.
gtk::CommandHandler make_command_handler(std::shared_ptr<desktop_commands::AppHandle> app) {
    return [app = std::move(app)](gtk::BridgeCall call, gtk::BridgeAnswer answer) {
        desktop_commands::CommandCall command{std::move(call.name), desktop_commands::CommandPayload::json(std::move(call.args_json)),
                                     std::move(call.window_label)};
        desktop_commands::CommandReply reply(
            [answer](desktop_commands::CommandAnswer result) { answer(result.ok, std::move(result.text)); });
        desktop_commands::dispatch_desktop_command(app, command, reply);
    };
}

}  // namespace marlinde::desktop_shell
