/*
 * Gives the command functions their common endings: records become JSON text, and the result of a
 * change becomes an event plus an answer. The JSON helpers each fill a fresh string through the
 * record serializers. The answer functions either fail the invocation or announce the record and
 * then answer with it, so one call settles the invocation. The rest checks that the Cloud Sync
 * ports are complete and words the failures that run_blocking_step catches.
 */
#include "desktop_commands/command_support.hpp"

#include "core/json/json_text.hpp"
#include "core/records/item_json.hpp"
#include "core/records/space_json.hpp"
#include "core/records/space_type_json.hpp"

namespace marlinde::desktop_commands {
namespace {

// A JSON array of records, each written by `write(record, out)`.
template <class Record, class Write>
std::string record_list_json(const std::vector<Record>& records, Write write) {
    std::string out;
    // The lambda adapts `write` to the element callback of append_json_array; it holds `write` by
    // reference, which is enough because it is used only during this call.
    json::append_json_array(out, records, [&write](const Record& record, std::string& text) { write(record, text); });
    return out;
}

}  // namespace

std::string item_json(const ConsumableItem& item) {
    std::string out;
    serialize_consumable_item(item, out);
    return out;
}

std::string item_list_json(const std::vector<ConsumableItem>& items) {
    std::string out;
    serialize_item_list(items, out);
    return out;
}

std::string space_json(const Space& space) {
    std::string out;
    serialize_space(space, out);
    return out;
}

std::string space_list_json(const std::vector<Space>& spaces) { return record_list_json(spaces, serialize_space); }

std::string space_type_json(const SpaceType& space_type) {
    std::string out;
    serialize_space_type(space_type, out);
    return out;
}

std::string space_type_list_json(const std::vector<SpaceType>& space_types) {
    return record_list_json(space_types, serialize_space_type);
}

std::string text_json(std::string_view text) {
    std::string out;
    json::append_json_string(out, text);
    return out;
}

std::string text_list_json(const std::vector<std::string>& texts) {
    return record_list_json(texts,
                            [](const std::string& text, std::string& out) { json::append_json_string(out, text); });
}

// The event goes out before the answer, and the failure path returns before both, so listeners
// hear only of changes that succeeded. The space and space type versions keep the same order.
void answer_item_change(CommandInvocation& invocation, const Result<ConsumableItem>& result) {
    if (!result) return invocation.fail(result.error());
    emit_item_changed(invocation.app().events(), *result);
    invocation.answer_json(item_json(*result));
}

void answer_space_change(CommandInvocation& invocation, const Result<Space>& result) {
    if (!result) return invocation.fail(result.error());
    emit_space_changed(invocation.app().events(), *result);
    invocation.answer_json(space_json(*result));
}

void answer_space_type_change(CommandInvocation& invocation, const Result<SpaceType>& result) {
    if (!result) return invocation.fail(result.error());
    emit_space_type_changed(invocation.app().events(), *result);
    invocation.answer_json(space_type_json(*result));
}

Result<const application::CloudSyncServices*> cloud_sync_services(const AppHandle& app) {
    const auto& services = app.ports().cloud_sync;
    // All four members must be set; a partly filled set counts as unavailable, so callers need not
    // test them one by one.
    if (!services.tokens || !services.make_backend || !services.make_refresher || !services.make_grants)
        return Error("Cloud Sync is not available in this build");
    // Points into the handle's own ports: it is never null on success and must not be used after
    // the handle is gone.
    return &services;
}

std::string task_failure_description(const std::exception* error) {
    // Null stands for a thrown object that is not a std::exception, as run_blocking_step passes
    // from its catch-all, so there is no text to quote.
    if (!error) return "the blocking task failed with an unknown exception";
    return std::string("the blocking task failed: ") + error->what();
}

}  // namespace marlinde::desktop_commands
