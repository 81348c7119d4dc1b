/*
 * Takes typed text and decoded attachments and turns them into a stored item. The text is triaged
 * first, which settles body, kind and queue before the database is touched. With attachments, the
 * data directory and the change guard are obtained next, then the connection lock, then the
 * transaction. Inside it the item is built field by field, and that same value feeds the row, the
 * asset rows, the journal payload and the returned result. Files on disk are outside the
 * transaction's reach, so their paths are kept aside and removed by hand after a failure.
 */
#include "core/store_facade/items/capture.hpp"

#include <nlohmann/json.hpp>

#include "core/assets/asset_files.hpp"
#include "core/assets/asset_layout.hpp"
#include "core/assets/draft_checks.hpp"
#include "core/change_transaction.hpp"
#include "core/ids.hpp"
#include "core/journal.hpp"
#include "core/queries.hpp"
#include "core/records/item_json.hpp"
#include "core/store_facade/items/asset_change_guard.hpp"
#include "core/timestamps.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

constexpr std::string_view kQuestionPrefix = "? ";

// The numbered placeholders follow the column list, and insert_item_row binds by position. A new
// column needs its place in all three lists.
constexpr std::string_view kInsertItemSql =
    "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, created_at, "
    "updated_at, deleted_at, purge_after, starred_at) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
    "?13, ?14)";

Result<void> insert_item_row(DbLock& db, const ConsumableItem& item) {
    auto stmt = TRY(db->prepare_cached(kInsertItemSql));
    // The enums are stored as their text forms. The last three values are optionals and are stored
    // as NULL when absent, as they are for a fresh capture.
    TRY(stmt.bind_values(std::string_view(item.id), std::string_view(item.body), std::string_view(item.body_format),
                         to_text(item.status), to_text(item.kind), to_text(item.queue_id),
                         std::string_view(item.space_id), std::string_view(item.sort_key),
                         std::string_view(item.source), std::string_view(item.created_at),
                         std::string_view(item.updated_at), item.deleted_at, item.purge_after, item.starred_at));
    return stmt.run();
}

// The new item's own value without the two trash members; a new item is
// never starred.
nlohmann::json create_payload(const ConsumableItem& item) {
    nlohmann::json payload = consumable_item_to_json_value(item);
    payload.erase("deletedAt");
    payload.erase("purgeAfter");
    payload["starredAt"] = nullptr;
    return payload;
}

}  // namespace

CaptureTriage triage_capture(std::string_view body, std::optional<QueueId> queue) {
    std::string_view text = trim_white_space(body);
    // The outer trim has already removed trailing space, so a lone "? " arrives here as "?" and is
    // no question. For the same reason the stripping below cannot use up the whole text: "? ? "
    // becomes "? ?", then "?".
    if (text.starts_with(kQuestionPrefix)) {
        while (text.starts_with(kQuestionPrefix)) text.remove_prefix(kQuestionPrefix.size());
        // Trimming again handles "?   word", where removing one pair leaves "  word".
        return {std::string(trim_white_space(text)), ItemKind::Question, QueueId::Questions};
    }
    QueueId chosen = queue.value_or(QueueId::Inbox);
    return {std::string(text), chosen == QueueId::Questions ? ItemKind::Question : ItemKind::Plain, chosen};
}

std::string default_body_for_draft(const DecodedCaptureAssetDraft& draft) {
    // A file with a blank name gives an empty body here; this function does not refuse it.
    if (draft.kind == CaptureAssetKind::File) return std::string(trim_white_space(draft.original_filename));
    return draft.mode == CaptureMode::Paste ? "Pasted image" : "Screenshot";
}

Result<ConsumableItem> capture_item_in_store(LocalStore& store, std::string_view body, std::optional<QueueId> queue,
                                             std::optional<std::string_view> space_id, std::string_view source,
                                             const std::vector<DecodedCaptureAssetDraft>& drafts) {
    CaptureTriage triage = triage_capture(body, queue);
    // An empty body is acceptable when an attachment can supply one.
    if (triage.body.empty() && drafts.empty()) return Error("item body cannot be empty");

    std::string captured_at = now_timestamp();
    std::string item_id = make_id("item");
    std::optional<std::filesystem::path> data_directory;
    if (!drafts.empty()) {
        data_directory = TRY(asset_data_directory(store));
        // The default body is not triaged again, so kind and queue stay as chosen from the empty
        // text, even if a filename begins with "? ".
        if (triage.body.empty()) triage.body = default_body_for_draft(drafts.front());
    }

    // Held from the first file write to the commit, so a clean-up in another
    // store handle never takes the new files for orphans; taken before the
    // connection lock, in the same order as the clean-up.
    std::optional<AssetWriteGuard> guard;
    if (!drafts.empty()) guard.emplace(TRY(acquire_asset_change_guard(store)));

    auto db = TRY(store.lock());
    // Declared outside the lambda so the paths are still known after a rollback.
    std::vector<std::filesystem::path> written;
    auto captured = run_change_transaction(db, "item capture", [&]() -> Result<ConsumableItem> {
        auto space = TRY(find_space_by_id(db, space_id.value_or(kGeneralSpaceId)));
        if (!space) return Error("space not found");
        if (space->status == SpaceStatus::Archived) return Error("space is archived");

        ConsumableItem item;
        // The id, the body and later the timestamp are moved out of the enclosing scope, so this
        // lambda is good for one run.
        item.id = std::move(item_id);
        item.body = std::move(triage.body);
        item.body_format = "plain";
        item.status = ItemStatus::Inbox;
        item.kind = triage.kind;
        item.queue_id = triage.queue;
        item.space_id = space->id;
        item.space_name = space->name;
        // Built before captured_at is moved away below. The time comes first, so keys order by
        // capture time, and the id separates items captured at the same instant.
        item.sort_key = captured_at + ":" + item.id;
        item.source = std::string(source);
        item.created_at = captured_at;
        item.updated_at = std::move(captured_at);

        if (!drafts.empty()) {
            // The space has been checked by now, so a refused space leaves no files behind. The
            // files are written before the rows that name them are inserted.
            item.assets = TRY(prepare_capture_assets(item.id, drafts, item.created_at));
            written = TRY(write_capture_asset_files(*data_directory, item.assets, drafts));
        }
        TRY(context(insert_item_row(db, item), "insert captured item"));
        TRY(insert_item_asset_row(db, item.assets));
        // Comes after the assets are filled in, because the payload is made from the whole item.
        TRY(append_op_log_entry(db, "item", item.id, "item.create", create_payload(item), kPayloadVersion));
        return item;
    });
    // Rolled back (body or commit): nothing names the files.
    if (!captured) remove_written_asset_files(written);
    return captured;
}

}  // namespace marlinde
