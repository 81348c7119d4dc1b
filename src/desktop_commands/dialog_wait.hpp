#pragma once
// Waiting for a file dialog from a long command: the dialog's callback hands
// its one outcome over a channel, and the command's task waits for it on its
// blocking-pool thread, for as long as the user keeps the dialog open.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "desktop_commands/dispatch/ports.hpp"

namespace marlinde::desktop_commands {

class DialogReceiver;

// The callback to give the dialog, and the end to wait on. A callback that is
// dropped without running closes the channel.
std::pair<DialogCallback, DialogReceiver> make_dialog_channel();

class DialogReceiver {
public:
    struct State;
    explicit DialogReceiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // The outcome, or nullopt when the channel closed without one.
    std::optional<DialogSelection> receive();

private:
    std::shared_ptr<State> state_;
};

// The dialog's outcome; "wait for <label>: <description>" when the wait
// itself fails, "receive <label>: receiving on a closed channel" when the
// dialog went away without an outcome.
Result<DialogSelection> wait_for_blocking_task(std::string_view label, DialogReceiver receiver);

// A chosen entry as a local path: a path as it is, a file:// URL as its path;
// anything else fails with "resolve selected backup path: <reason>". Names
// that are not valid UTF-8 get U+FFFD.
Result<std::string> resolve_selected_backup_path(const DialogEntry& entry);

}  // namespace marlinde::desktop_commands
