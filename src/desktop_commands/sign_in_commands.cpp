// The browser sign-in commands of Cloud Sync.
#include "desktop_commands/command_support.hpp"
#include "desktop_commands/commands.hpp"

using namespace marlinde;
using namespace marlinde::desktop;

namespace {

constexpr std::string_view kSignInUnavailable = "Cloud Sync browser sign-in is not available in this build";

}  // namespace

[[webshell::command]] void sync_begin_browser_auth(CommandInvocation& invocation) {
    READ_OR_ANSWER(invocation, invocation.app_state());
    invocation.fail(std::string(kSignInUnavailable));
}

[[webshell::command]] void sync_complete_browser_auth(CommandInvocation& invocation) {
    READ_OR_ANSWER(invocation, invocation.args().text("authState"));
    READ_OR_ANSWER(invocation, invocation.args().text("code"));
    READ_OR_ANSWER(invocation, invocation.app_state());
    invocation.fail(std::string(kSignInUnavailable));
}
