#pragma once
// One command call: the arguments and managed state its row's inputs are read
// from (command_binding.hpp), the calling window, the application handle and
// the reply the command function answers. Context inputs (the managed state,
// the handle, the window) are never read from the JSON object.
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "desktop_commands/dispatch/arguments.hpp"
#include "desktop_commands/dispatch/command_call.hpp"
#include "desktop_commands/dispatch/app_handle.hpp"

namespace marlinde::desktop_commands {

class CommandInvocation {
public:
    CommandInvocation(std::shared_ptr<AppHandle> app, CommandCall call, CommandReply reply);
    CommandInvocation(const CommandInvocation&) = delete;
    CommandInvocation& operator=(const CommandInvocation&) = delete;

    std::string_view name() const { return call_.name; }
    std::string_view window() const { return call_.window; }
    const ArgumentReader& args() const { return reader_; }
    // Arguments nested deeper than kMaxArgumentDepth, refused before the command runs.
    bool arguments_too_deep() const { return arguments_.shape() == ArgumentObject::Shape::TooDeep; }

    // The application handle (parameter key "app").
    AppHandle& app() const { return *app_; }
    const std::shared_ptr<AppHandle>& app_handle() const { return app_; }
    // The managed state under the keys "state", "shortcutState" and "pendingUpdate".
    Result<std::shared_ptr<AppState>> app_state() const;
    Result<std::shared_ptr<shortcut_status::ShortcutBindingState>> shortcut_state() const;
    Result<std::shared_ptr<updates::PendingUpdate>> pending_update() const;

    // Answers once; later answers are dropped.
    void answer_json(std::string json) { reply_.answer(CommandAnswer::success(std::move(json))); }
    void answer_null() { answer_json("null"); }
    void fail(std::string text) { reply_.answer(CommandAnswer::failure(std::move(text))); }
    void fail(const Error& error) { fail(error.message()); }
    bool answered() const { return reply_.answered(); }

private:
    Error unmanaged(std::string_view key) const;

    std::shared_ptr<AppHandle> app_;
    CommandCall call_;
    ArgumentObject arguments_;
    ArgumentReader reader_;
    CommandReply reply_;
};

}  // namespace marlinde::desktop_commands
