/*
 * Expands the command list a second time, now for the typed run functions, and joins them with the
 * plain declarations into one constant table that dispatch searches by name.
 */
#include "desktop_commands/dispatch/command_table.hpp"

#include <array>

#include "core/records/capture_json.hpp"
#include "desktop_commands/commands.hpp"
#include "desktop_services/feedback/feedback_json.hpp"

namespace marlinde::desktop_commands {
namespace {

#define MARLINDE_COMMAND_RUN(function, runs, answer, ...) \
    &CommandBinding<&::function, decltype(input_list(__VA_ARGS__))>::run,
constexpr std::array kRuns{MARLINDE_DESKTOP_COMMANDS(MARLINDE_COMMAND_RUN)};
#undef MARLINDE_COMMAND_RUN

constexpr std::array<CommandRow, kDesktopCommands.size()> table() {
    static_assert(kRuns.size() == kDesktopCommands.size());
    std::array<CommandRow, kDesktopCommands.size()> rows{};
    // Pairing by index is sound because both arrays expand the same list in the same order.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = {kDesktopCommands[i], kRuns[i]};
    return rows;
}

constexpr std::array kTable = table();

}  // namespace

std::span<const CommandRow> desktop_command_table() { return kTable; }

// The returned pointer refers to static storage, so queued tasks may keep it.
const CommandRow* find_desktop_command(std::string_view name) {
    for (const auto& row : kTable)
        if (row.name() == name) return &row;
    return nullptr;
}

}  // namespace marlinde::desktop_commands
