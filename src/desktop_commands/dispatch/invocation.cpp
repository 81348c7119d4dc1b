/*
 * Prepares one call's argument reader and looks up its managed states, turning an absent one into
 * an error that names its key and the command.
 */
#include "desktop_commands/dispatch/invocation.hpp"

namespace marlinde::desktop_commands {

// The reader is built from call_.name and arguments_, so the header must declare those two before
// it. The payload is moved out of call_, whose name and window stay readable.
CommandInvocation::CommandInvocation(std::shared_ptr<AppHandle> app, CommandCall call, CommandReply reply)
        : app_(std::move(app)),
          call_(std::move(call)),
          arguments_(std::move(call_.payload)),
          reader_(call_.name, arguments_),
          reply_(std::move(reply)) {}

Error CommandInvocation::unmanaged(std::string_view key) const {
    return Error("state not managed for field `" + std::string(key) + "` on command `" + call_.name + "`");
}

Result<std::shared_ptr<AppState>> CommandInvocation::app_state() const {
    if (!app_->state().app) return unmanaged("state");
    return app_->state().app;
}

Result<std::shared_ptr<shortcut_status::ShortcutBindingState>> CommandInvocation::shortcut_state() const {
    if (!app_->state().shortcut) return unmanaged("shortcutState");
    return app_->state().shortcut;
}

Result<std::shared_ptr<updates::PendingUpdate>> CommandInvocation::pending_update() const {
    if (!app_->state().pending_update) return unmanaged("pendingUpdate");
    return app_->state().pending_update;
}

}  // namespace marlinde::desktop_commands
