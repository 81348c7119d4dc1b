/*
 * Runs the item commands against a store opened anew for each: names and words from the command
 * line are turned into ids and text, an application step does the work, and the outcome is
 * printed. Each step can fail and ends the command there, so later steps rely on the earlier ones
 * having succeeded.
 */
#include <string>

#include "bin/marlinde/commands/runners.hpp"
#include "bin/marlinde/commands/printers.hpp"
#include "bin/marlinde/commands/space_arg.hpp"
#include "bin/marlinde/commands/store_open.hpp"
#include "bin/marlinde/output.hpp"
#include "commands/application/item_steps.hpp"
#include "core/store_facade/items/query.hpp"
#include "core/store_facade/spaces/space_by_name.hpp"

namespace marlinde::cli {
namespace {

constexpr std::string_view kCaptureSource = "cli";

// The result points into the argument, so the string must outlive every use of the view; a
// temporary passed here would leave it dangling once the full expression ends.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// The stored item, found in the inbox, questions or trash views, unchanged.
Result<ConsumableItem> stored_item(LocalStore& store, std::string_view item_id) {
    // Views are searched in this order and the first match wins. Each is listed and scanned in
    // turn, and the match can be moved out because the list is a local copy.
    for (std::string_view view : {"inbox", "questions", "trash"}) {
        auto items = TRY(list_items_in_store(store, view, std::nullopt));
        for (auto& item : items)
            if (item.id == item_id) return std::move(item);
    }
    return Error("item not found: " + std::string(item_id));
}

}  // namespace

Result<void> run_capture(const Capture& command) {
    auto store = TRY(open_cli_store(command.db));
    // Joined only: the store's capture trims the body and refuses an empty one.
    std::string body;
    for (std::size_t i = 0; i < command.text.size(); ++i) {
        if (i > 0) body.push_back(' ');
        body += command.text[i];
    }
    // Owns the id, since the looked-up space is a temporary and the capture below gets only a
    // view.
    std::optional<std::string> space_id;
    if (command.space) space_id = TRY(ensure_space_by_name(store, *command.space)).id;
    auto item = TRY(application::execute_capture_item(store, body, view_of(command.queue), view_of(space_id), kCaptureSource));
    return print_item(item);
}

Result<void> run_list(const List& command) {
    auto store = TRY(open_cli_store(command.db));
    auto space_id = TRY(resolve_space_arg(store, command.space));
    // Arrives as finished JSON text, so it is printed as a line and not through the item printers.
    auto text = TRY(application::execute_list_items_json(store, command.view, view_of(space_id)));
    return print_json_line(text);
}

Result<void> run_search(const Search& command) {
    auto store = TRY(open_cli_store(command.db));
    auto space_id = TRY(resolve_space_arg(store, command.space));
    auto items = TRY(application::execute_search_items(store, command.query, view_of(space_id), std::nullopt, command.limit));
    return print_item_list(items);
}

Result<void> run_delete(const Delete& command) {
    auto store = TRY(open_cli_store(command.db));
    auto item = TRY(application::execute_delete_item(store, command.item_id));
    return print_item(item);
}

Result<void> run_restore(const Restore& command) {
    auto store = TRY(open_cli_store(command.db));
    auto item = TRY(application::execute_restore_item(store, command.item_id));
    return print_item(item);
}

Result<void> run_update(const Update& command) {
    auto store = TRY(open_cli_store(command.db));
    std::optional<ConsumableItem> item;
    // Without new words the item is still looked up, so an unknown id fails before any space is
    // looked at, and there is an item to print.
    if (command.text.empty()) {
        item = TRY(stored_item(store, command.item_id));
    } else {
        // Joined before the update, so a failure here leaves the body untouched.
        std::string body = TRY(join_text_args(command.text, "body"));
        item = TRY(application::execute_update_item_body(store, command.item_id, body));
    }
    // Runs after the body step, and its result replaces the earlier item, so the printed one shows
    // both changes.
    if (command.space) {
        auto space = TRY(ensure_space_by_name(store, *command.space));
        item = TRY(application::execute_update_item_space(store, command.item_id, space.id));
    }
    // Both branches above fill the item or return, so it is set here.
    return print_item(*item);
}

}  // namespace marlinde::cli
