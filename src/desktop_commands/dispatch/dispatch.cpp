#include "desktop_commands/dispatch/dispatch.hpp"

#include <exception>
#include <string>

#include "desktop_commands/dispatch/command_table.hpp"

namespace marlinde::desktop {
namespace {

// A command that throws fails alone; the program goes on.
void run_command(const CommandRow& row, CommandInvocation& invocation) {
    if (invocation.arguments_too_deep()) return invocation.fail(too_deep_arguments_text(row.name));
    try {
        row.run(invocation);
    } catch (const std::exception& error) {
        invocation.fail(std::string(row.name) + " failed: " + error.what());
    } catch (...) {
        invocation.fail(std::string(row.name) + " failed");
    }
}

}  // namespace

bool dispatch_desktop_command(const std::shared_ptr<DesktopApp>& app, CommandCall& call, CommandReply& reply) {
    const CommandRow* row = find_desktop_command(call.name);
    if (!row) return false;
    if (!row->long_running) {
        CommandInvocation invocation(app, std::move(call), std::move(reply));
        run_command(*row, invocation);
        return true;
    }
    app->pool().submit([app, row, call = std::move(call), reply = std::move(reply)]() mutable {
        CommandInvocation invocation(app, std::move(call), std::move(reply));
        run_command(*row, invocation);
    });
    return true;
}

}  // namespace marlinde::desktop
