/*
 * Runs a fixed scenario against a new database: it creates, renames, archives and restores spaces,
 * then captures, edits, moves, deletes and restores items. Along the way it looks for the deleted
 * item in the trash and for the restored one among the questions. At the end it reads the pending
 * sync events and the sync status. The first failed step or check returns its error at once, so
 * the JSON summary is printed only after a full pass.
 */
#include "bin/marlinde/qa/smoke/local_smoke.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bin/marlinde/commands/printers.hpp"
#include "bin/marlinde/commands/store_open.hpp"
#include "bin/marlinde/qa/smoke/qa_guards.hpp"
#include "commands/application/item_steps.hpp"
#include "commands/application/space_steps.hpp"
#include "commands/application/sync_steps.hpp"
#include "core/store_facade/sync/journal_exchange.hpp"

namespace marlinde::cli {
namespace {

constexpr std::string_view kSource = "qa_cli";
// One entry for each kind of change the scenario makes. A step added below needs its op here, or
// its missing event would go unnoticed.
constexpr std::string_view kRequiredOps[] = {
    "space.create",     "space.rename",      "space.archive", "space.restore", "item.create",
    "item.update_body", "item.update_space", "item.delete",   "item.restore",
};

bool lists_item(const std::vector<ConsumableItem>& items, const std::string& id) {
    return std::any_of(items.begin(), items.end(), [&](const ConsumableItem& item) { return item.id == id; });
}

}  // namespace

Result<void> run_local_smoke(const std::filesystem::path& db) {
    // Must come before the store is opened, because the guard refuses a database path that already
    // exists.
    TRY(check_qa_environment(db, QaRunKind::Smoke));
    // Declared outside the block so that it outlives the store.
    nlohmann::json summary = nlohmann::json::object();
    {
        auto store = TRY(open_cli_store(db));
        auto space_a = TRY(application::execute_create_space(store, "QA Smoke A", std::nullopt));
        auto space_b = TRY(application::execute_create_space(store, "QA Smoke B", std::nullopt));
        TRY(application::execute_rename_space(store, space_a.id, "QA Smoke Renamed"));
        TRY(application::execute_archive_space(store, space_a.id));
        TRY(application::execute_restore_space(store, space_a.id));
        auto item_1 = TRY(application::execute_capture_item(store, "QA inbox item", "inbox", space_a.id, kSource));
        // No queue is given here, yet the check after the restore expects this item under
        // "questions": the leading "?" has to decide the queue.
        auto item_2 = TRY(application::execute_capture_item(store, "? QA question item", std::nullopt, space_b.id, kSource));
        TRY(application::execute_update_item_body(store, item_1.id, "QA inbox item updated"));
        // The item was captured in space A, so this is a real move to space B.
        TRY(application::execute_update_item_space(store, item_1.id, space_b.id));
        TRY(application::execute_delete_item(store, item_2.id));
        if (!lists_item(TRY(application::execute_list_items(store, "trash", std::nullopt)), item_2.id))
            return Error("QA smoke expected deleted item in trash");
        TRY(application::execute_restore_item(store, item_2.id));
        // Looking in "questions" shows more than that the item left the trash: it must also be
        // back in the queue it came from.
        if (!lists_item(TRY(application::execute_list_items(store, "questions", std::nullopt)), item_2.id))
            return Error("QA smoke expected restored question item");

        auto pending = TRY(list_pending_sync_events(store));
        std::vector<std::string> op_types;
        // Repeats are kept, so opTypes in the summary has one entry for each pending event and is
        // as long as pendingCount. The check below asks whether an op is present, not how often.
        for (const auto& event : pending) op_types.push_back(event.op_type);
        for (std::string_view required : kRequiredOps)
            if (std::find(op_types.begin(), op_types.end(), required) == op_types.end())
                return Error("QA smoke missing sync op " + std::string(required));
        auto status = TRY(application::load_sync_status(store));
        // Checked last, so it also shows that none of the steps above signed in.
        if (status.signed_in) return Error("QA smoke must not require Cloud Sync sign-in");

        summary["db"] = TRY(path_text(db));
        summary["itemsChecked"] = 2;
        summary["ok"] = true;
        summary["opTypes"] = op_types;
        summary["pendingCount"] = pending.size();
        summary["spacesChecked"] = 2;
        summary["syncState"] = status.state;
    }  // the store closes before the summary goes out
    return print_value(summary);
}

}  // namespace marlinde::cli
