/*
 * Carries a file dialog's outcome from its callback to a waiting thread, and turns the chosen
 * entry into a local path. Both ends of the channel share one State, guarded by its mutex. The
 * callback owns the sender, and the channel closes either when a selection is sent or when the
 * last copy of the callback is destroyed. The waiter therefore wakes in both cases and tells them
 * apart by whether an outcome is present.
 */
#include "desktop_commands/dialog_wait.hpp"

#include <condition_variable>
#include <mutex>

#include "commands/application/asset_steps.hpp"
#include "desktop_commands/command_support.hpp"

namespace marlinde::desktop_commands {

struct DialogReceiver::State {
    std::mutex mutex;
    std::condition_variable changed;
    // Still empty once `closed` is set if the callback went away without running.
    std::optional<DialogSelection> outcome;
    bool closed = false;
};

namespace {

// The sending end: sends once; closes the channel when it goes away unsent.
class DialogSender {
public:
    explicit DialogSender(std::shared_ptr<DialogReceiver::State> state) : state_(std::move(state)) {}
    // Not copyable, because destroying a copy would close the channel while the other could still
    // send.
    DialogSender(const DialogSender&) = delete;
    DialogSender& operator=(const DialogSender&) = delete;
    ~DialogSender() { finish(std::nullopt); }

    void send(DialogSelection selection) {
        // in_place always makes an engaged outcome, whatever the selection holds, so nothing that
        // was sent can be mistaken for a closed channel.
        finish(std::optional<DialogSelection>(std::in_place, std::move(selection)));
    }

private:
    void finish(std::optional<DialogSelection> outcome) {
        std::lock_guard lock(state_->mutex);
        // The first finish wins: a second send is ignored, and the destructor after a send does
        // not wipe the outcome.
        if (state_->closed) return;
        state_->outcome = std::move(outcome);
        state_->closed = true;
        state_->changed.notify_all();
    }
    std::shared_ptr<DialogReceiver::State> state_;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool has_url_scheme(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return text.substr(colon + 1).starts_with("//");
}

Error resolve_failure(std::string_view reason) { return Error("resolve selected backup path: " + std::string(reason)); }

}  // namespace

std::pair<DialogCallback, DialogReceiver> make_dialog_channel() {
    auto state = std::make_shared<DialogReceiver::State>();
    // Held by shared_ptr so that copies of the callback share one sender, whose destructor runs
    // only when the last copy is gone.
    auto sender = std::make_shared<DialogSender>(state);
    DialogCallback callback = [sender](DialogSelection selection) { sender->send(std::move(selection)); };
    return {std::move(callback), DialogReceiver(std::move(state))};
}

std::optional<DialogSelection> DialogReceiver::receive() {
    std::unique_lock lock(state_->mutex);
    // Testing `closed` covers spurious wake-ups and an outcome sent before the wait began. There
    // is no timeout.
    state_->changed.wait(lock, [this] { return state_->closed; });
    // Moves the outcome out of the shared state, so a receiver is good for one call.
    return std::move(state_->outcome);
}

Result<DialogSelection> wait_for_blocking_task(std::string_view label, DialogReceiver receiver) {
    auto outcome = run_blocking_step("wait for " + std::string(label) + ": ",
                                     [&]() -> Result<std::optional<DialogSelection>> { return receiver.receive(); });
    // Two layers are unwrapped: the Result fails if the wait threw, and the optional inside it is
    // empty if the channel closed unsent.
    if (!outcome) return outcome.error();
    if (!*outcome) return Error("receive " + std::string(label) + ": receiving on a closed channel");
    return std::move(**outcome);
}

Result<std::string> resolve_selected_backup_path(const DialogEntry& entry) {
    std::string_view text = entry.text;
    if (!has_url_scheme(text)) return application::path_to_text(std::filesystem::path(entry.text));
    constexpr std::string_view kFileScheme = "file://";
    std::string lowered(text.substr(0, kFileScheme.size()));
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lowered != kFileScheme) return resolve_failure("not a file URL: " + std::string(text));
    std::string_view rest = text.substr(kFileScheme.size());
    std::size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (slash == std::string_view::npos || !(host.empty() || host == "localhost"))
        return resolve_failure("file URL does not name a local path: " + std::string(text));
    std::string_view encoded = rest.substr(slash);
    // Query and fragment are cut before decoding, so an encoded %3F or %23 stays part of the file
    // name.
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        // Both digits must lie inside the text; a cut-off "%4" gives -1 and fails. For "%20", high
        // is 2 and low is 0, giving 2 * 16 + 0 = 32, a space.
        int high = i + 2 < encoded.size() ? hex_value(encoded[i + 1]) : -1;
        int low = high >= 0 ? hex_value(encoded[i + 2]) : -1;
        if (low < 0) return resolve_failure("invalid percent-encoding in " + std::string(text));
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return application::path_to_text(std::filesystem::path(path));
}

}  // namespace marlinde::desktop_commands
