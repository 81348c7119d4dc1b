/*
 * Looks up a call's command, chooses where it runs and turns exceptions into failure answers. The
 * call and reply are moved into one CommandInvocation, built on whichever thread runs the command.
 */
#include "desktop_commands/dispatch/dispatch.hpp"

#include <exception>
#include <string>

#include "desktop_commands/dispatch/command_table.hpp"

namespace marlinde::desktop_commands {
namespace {

// A command that throws fails alone; the program goes on.
void run_command(const CommandRow& row, CommandInvocation& invocation) {
    // Checked before any input is read, so such a call never reaches the command function.
    if (invocation.arguments_too_deep()) return invocation.fail(too_deep_arguments_text(row.name()));
    try {
        row.run(invocation, row.declaration.inputs());
    } catch (const std::exception& error) {
        invocation.fail(std::string(row.name()) + " failed: " + error.what());
    } catch (...) {
        invocation.fail(std::string(row.name()) + " failed");
    }
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void dispatch_desktop_command(const std::shared_ptr<AppHandle>& app, CommandCall& call, CommandReply& reply) {
    const CommandRow* row = find_desktop_command(call.name);
    if (!row) return reply.answer(CommandAnswer::failure(command_not_found_text(call.name)));
    // Needs neither the store nor a long wait, so it finishes before dispatch returns.
    if (!row->long_running() && !row->uses_app_state()) {
        CommandInvocation invocation(app, std::move(call), std::move(reply));
        run_command(*row, invocation);
        return;
    }
    BlockingPool& runner = row->long_running() ? app->pool() : app->store_worker();
    // The task owns the reply: if it is destroyed without running, the reply's destructor still
    // answers a failure. mutable lets the body move the captures out.
    runner.submit([app, row, call = std::move(call), reply = std::move(reply)]() mutable {
        CommandInvocation invocation(app, std::move(call), std::move(reply));
        run_command(*row, invocation);
    });
}

}  // namespace marlinde::desktop_commands
