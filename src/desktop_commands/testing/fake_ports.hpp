/*
 * Answers the program's port calls from memory and keeps what was asked for later assertions. The
 * recording fakes append to a list under a mutex, and their accessors return copies, so a test can
 * read while a pool thread goes on writing. Outcomes are set beforehand: a queue for dialogs, a
 * switch for web views, a failure text for the opener. The screen fake holds only its picture
 * size, and the shortcut fake keeps its state in the binding it is given.
 */
#pragma once
// Deterministic stand-ins for the window shell's ports, for the command tests
// and the UI test host. Each records what it was asked, in order, and answers
// what the test set; all are safe to use from any thread.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/assets/image_codec.hpp"
#include "desktop_commands/dispatch/ports.hpp"

namespace marlinde::desktop_commands::testing {

struct RecordedEvent {
    std::string name;
    std::string payload;
    // Payloads are compared as text, so the same JSON with another key order or spacing counts as
    // different.
    bool operator==(const RecordedEvent&) const = default;
};

class RecordingWebViews final : public WebViewEvents {
public:
    Result<void> deliver_to_web_views(std::string_view event, std::string_view payload_json) override {
        std::lock_guard lock(mutex_);
        // A failed delivery is not recorded, so events() lists only what was accepted.
        if (failing_) return Error("web view is gone");
        events_.push_back({std::string(event), std::string(payload_json)});
        return ok();
    }
    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void set_failing(bool failing) {
        std::lock_guard lock(mutex_);
        failing_ = failing;
    }

private:
    // Mutable so that the const accessor can lock it too.
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
    bool failing_ = false;
};

// Dialogs answer from a queue of outcomes set by the test; with none queued
// the user cancels. An outcome may also be "gone": the callback is dropped
// without running, as a dialog that cannot be shown does.
class FakeFileDialogs final : public FileDialogs {
public:
    struct Outcome {
        // No value means that the user cancelled. When gone is set, the selection is ignored.
        DialogSelection selection;
        bool gone = false;
    };
    // An open dialog leaves proposed_name empty, and a save dialog leaves multiple false.
    struct Shown {
        bool save = false;
        std::vector<FileFilter> filters;
        std::string proposed_name;
        bool multiple = false;
    };

    // One call queues one dialog's answer: two paths here are a single multiple selection, while
    // two calls answer two dialogs in turn.
    void queue_paths(std::vector<std::string> paths) {
        std::vector<DialogEntry> entries;
        for (auto& path : paths) entries.push_back({std::move(path)});
        queue(Outcome{std::move(entries), false});
    }
    void queue_cancel() { queue(Outcome{std::nullopt, false}); }
    void queue_gone() { queue(Outcome{std::nullopt, true}); }
    void queue(Outcome outcome) {
        std::lock_guard lock(mutex_);
        outcomes_.push_back(std::move(outcome));
    }
    std::vector<Shown> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

    void show_save_dialog(SaveDialogRequest request, DialogCallback done) override {
        answer(Shown{true, std::move(request.filters), std::move(request.proposed_name), false}, std::move(done));
    }
    void show_open_dialog(OpenDialogRequest request, DialogCallback done) override {
        answer(Shown{false, std::move(request.filters), {}, request.multiple}, std::move(done));
    }

private:
    void answer(Shown shown, DialogCallback done) {
        // Left as it is when the queue is empty: no selection and not gone, which is the cancel
        // case.
        Outcome outcome;
        {
            std::lock_guard lock(mutex_);
            // Recorded before an outcome is chosen, so a dialog that ends as "gone" is still
            // listed.
            shown_.push_back(std::move(shown));
            if (!outcomes_.empty()) {
                outcome = std::move(outcomes_.front());
                outcomes_.pop_front();
            }
        }
        // Runs after the mutex is released, because the callback may show another dialog or read
        // shown(), and locking this mutex twice in one thread would deadlock. The callback
        // finishes before the show call returns.
        if (!outcome.gone) done(std::move(outcome.selection));
    }

    mutable std::mutex mutex_;
    std::deque<Outcome> outcomes_;
    std::vector<Shown> shown_;
};

class FakeOpener final : public Opener {
public:
    Result<void> open_url(std::string_view url) override { return record(std::string(url)); }
    // Paths go into the same list as URLs, so opened() keeps the order across both kinds.
    Result<void> open_path(const std::filesystem::path& path) override { return record(path.string()); }

    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // A non-empty text makes every open fail with it.
    void set_failure(std::string text) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(text);
    }

private:
    Result<void> record(std::string target) {
        std::lock_guard lock(mutex_);
        // Checked before recording, so a refused open does not appear in opened().
        if (!failure_.empty()) return Error(failure_);
        opened_.push_back(std::move(target));
        return ok();
    }
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::string failure_;
};

// One primary monitor showing a small fixed picture.
class FakeScreenCapture final : public ScreenCaptureFacility {
public:
    explicit FakeScreenCapture(std::uint32_t width = 4, std::uint32_t height = 3) : width_(width), height_(height) {}

    Result<std::vector<MonitorId>> list_monitors() override { return std::vector<MonitorId>{1}; }
    Result<MonitorInfo> monitor_info(MonitorId) override { return MonitorInfo{true}; }
    Result<Image> capture_monitor(MonitorId) override {
        Image image;
        image.width = width_;
        image.height = height_;
        // Four bytes for each pixel: the default 4 by 3 picture takes 48 bytes, each 0x80. The
        // cast comes first so that the product is computed in size_t and not in 32 bits.
        image.pixels.assign(static_cast<std::size_t>(width_) * height_ * 4, 0x80);
        return image;
    }

private:
    std::uint32_t width_;
    std::uint32_t height_;
};

class FakeQuickCaptureWindow final : public QuickCaptureWindow {
public:
    Result<void> show() override { return record("show"); }
    Result<void> hide() override { return record("hide"); }
    // The flag is recorded as a word, so calls() reads as a plain sequence such as show, expand,
    // hide.
    Result<void> set_expanded(bool expanded) override { return record(expanded ? "expand" : "collapse"); }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    Result<void> record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        return ok();
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Reports the binding as the shortcut status; configure binds the default trigger.
class FakeGlobalShortcut final : public GlobalShortcut {
public:
    Result<std::string> status_json(shortcut_status::ShortcutBindingState& binding) override {
        auto held = TRY(binding.lock("shortcut binding state is unavailable"));
        // The trigger goes into the JSON without escaping, so it must contain no quotes or
        // backslashes. An unbound shortcut gives a bare null, a bound one a quoted text.
        std::string active = *held ? "\"" + **held + "\"" : "null";
        return "{\"preferredTrigger\":\"Ctrl+Shift+Space\",\"activeTriggerDescription\":" + active +
               ",\"provider\":\"unsupported\",\"configureSupported\":true,\"conflicts\":[],"
               "\"appPrivateScanSupported\":false}";
    }
    Result<std::string> configure_json(shortcut_status::ShortcutBindingState& binding) override {
        {
            // The inner block ends this lock before status_json takes the same one again.
            auto held = TRY(binding.lock("shortcut binding state is unavailable"));
            *held = "Ctrl+Shift+Space";
        }
        return status_json(binding);
    }
};

}  // namespace marlinde::desktop_commands::testing
