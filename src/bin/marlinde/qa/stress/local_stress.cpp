/*
 * Fills a new database with a chosen number of spaces and items, then checks that the views, the
 * searches and the sync journal still show what was put in. Remainders of the item number decide
 * queue, space, star, deletion and body length, so equal arguments give the same mix on each run.
 * One live item is then edited, moved and starred, and another is deleted and restored. Errors end
 * the run at once, and the JSON summary comes last, after the store has closed.
 */
#include "bin/marlinde/qa/stress/local_stress.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>

#include "bin/marlinde/commands/printers.hpp"
#include "bin/marlinde/commands/store_open.hpp"
#include "bin/marlinde/qa/smoke/qa_guards.hpp"
#include "commands/application/item_steps.hpp"
#include "commands/application/space_steps.hpp"
#include "commands/application/sync_steps.hpp"
#include "core/store_facade/sync/journal_exchange.hpp"

namespace marlinde::cli {
namespace {

// The error messages in check_limits spell these limits out as digits, so a changed value needs
// its message changed too.
constexpr std::uint64_t kMinItems = 20;
constexpr std::uint64_t kMaxItems = 50000;
constexpr std::uint64_t kMaxSpaces = 1000;
constexpr std::uint64_t kSearchLimit = 50;
constexpr std::string_view kSource = "qa_stress";
// Keeps "stress", "needle" and 压测 in the text, so the edited item still contains the words of both
// searches.
constexpr std::string_view kUpdatedBody = "QA stress updated searchable needle 压测短词";
// Includes item.update_star, because this run also stars items.
constexpr std::string_view kRequiredOps[] = {
    "space.create",     "space.rename",      "space.archive",    "space.restore", "item.create",
    "item.update_body", "item.update_space", "item.update_star", "item.delete",   "item.restore",
};

// Besides limiting the size, this protects later steps: space_count is a divisor when items are
// spread over spaces, and the first space is used without further choice.
Result<void> check_limits(std::uint64_t items, std::uint64_t spaces) {
    if (items < kMinItems) return Error("QA local-stress requires at least 20 items");
    if (spaces == 0) return Error("QA local-stress requires at least one space");
    if (items > kMaxItems) return Error("QA local-stress items must be <= 50000");
    if (spaces > kMaxSpaces) return Error("QA local-stress spaces must be <= 1000");
    return ok();
}

std::string item_body(std::uint64_t k) {
    std::string body = fmt::format("QA stress needle item {} searchable token 压测短词", k);
    // Items 0, 31, 62 and so on get a long body: the phrase has 25 characters and is added 32
    // times, 800 in all, after one blank.
    if (k % 31 == 0) {
        body += ' ';
        for (int i = 0; i < 32; ++i) body += "long local-first payload ";
    }
    return body;
}

}  // namespace

// Reads each view and both searches once and records how many entries came back; it judges nothing
// itself. The caller decides which counts may be zero.
Result<QaViewCounts> qa_stress_coverage(LocalStore& store, const std::vector<Space>& spaces) {
    QaViewCounts counts;
    counts.inbox = TRY(application::execute_list_items(store, "inbox", std::nullopt)).size();
    counts.questions = TRY(application::execute_list_items(store, "questions", std::nullopt)).size();
    counts.trash = TRY(application::execute_list_items(store, "trash", std::nullopt)).size();
    counts.starred = TRY(application::execute_list_items(store, "starred", std::nullopt)).size();
    // Stops at the first space with an inbox entry, so the count belongs to that one space and is
    // not a sum. If no space has one, the field keeps its initial value.
    for (const auto& space : spaces) {
        auto items = TRY(application::execute_list_items(store, "inbox", space.id));
        if (!items.empty()) {
            counts.space_filtered_inbox = items.size();
            break;
        }
    }
    // Both searches ask for at most kSearchLimit results, so with many items these counts show
    // that the search works, not how many items match.
    counts.fts_search =
        TRY(application::execute_search_items(store, "needle stress", std::nullopt, std::nullopt, kSearchLimit)).size();
    // Two characters from the start of 压测短词, so the search has to find part of a longer run of
    // text.
    counts.like_search = TRY(application::execute_search_items(store, "压测", std::nullopt, std::nullopt, kSearchLimit)).size();
    // The true asks for archived spaces too. This count is reported but is not among those the run
    // requires to be above zero.
    counts.spaces_with_archived = TRY(application::execute_list_spaces(store, true)).size();
    return counts;
}

nlohmann::json qa_view_summary(const QaViewCounts& counts) {
    // nlohmann::json sorts object keys by default, so the order of these assignments does not show
    // in the output.
    nlohmann::json summary = nlohmann::json::object();
    summary["inbox"] = counts.inbox;
    summary["questions"] = counts.questions;
    summary["trash"] = counts.trash;
    summary["starred"] = counts.starred;
    summary["spaceFilteredInbox"] = counts.space_filtered_inbox;
    summary["ftsSearch"] = counts.fts_search;
    summary["likeSearch"] = counts.like_search;
    summary["spacesWithArchived"] = counts.spaces_with_archived;
    return summary;
}

Result<void> run_local_stress(const std::filesystem::path& db, std::uint64_t item_count, std::uint64_t space_count) {
    TRY(check_qa_environment(db, QaRunKind::Stress));
    // Both checks come before the store is opened, so a refused run leaves no database behind.
    TRY(check_limits(item_count, space_count));
    nlohmann::json summary = nlohmann::json::object();
    {
        auto store = TRY(open_cli_store(db));
        std::vector<Space> spaces;
        // Names are padded to four digits, as in "QA Stress Space 0007"; the highest number
        // allowed is 999, so they all have the same length.
        for (std::uint64_t k = 0; k < space_count; ++k)
            spaces.push_back(
                TRY(application::execute_create_space(store, fmt::format("QA Stress Space {:04}", k), std::nullopt)));
        if (spaces.empty()) return Error("QA local-stress expected a first space");
        const std::string first_space = spaces.front().id;
        TRY(application::execute_rename_space(store, first_space, "QA Stress Renamed"));
        TRY(application::execute_archive_space(store, first_space));
        TRY(application::execute_restore_space(store, first_space));

        std::vector<std::string> live;
        std::vector<std::string> all;
        // With 20 items, 0, 5, 10 and 15 go to questions and the other 16 to inbox; 0, 7 and 14
        // are starred; 0 and 13 are deleted. That leaves 18 live ids, beginning with items 1 and
        // 2.
        for (std::uint64_t k = 0; k < item_count; ++k) {
            std::optional<std::string_view> queue = k % 5 == 0 ? "questions" : "inbox";
            // The remainder deals items out in turn: with 3 spaces, items 0, 3 and 6 go to the
            // first.
            auto item = TRY(application::execute_capture_item(store, item_body(k), queue, spaces[k % space_count].id, kSource));
            // Starred before a possible deletion, so item 0 goes to the trash with its star set.
            if (k % 7 == 0) TRY(application::execute_set_item_starred(store, item.id, true));
            if (k % 13 == 0)
                TRY(application::execute_delete_item(store, item.id));
            else
                live.push_back(item.id);
            // The id is moved away here, so this must stay after the last use of item.id.
            all.push_back(std::move(item.id));
        }
        if (live.empty()) return Error("QA local-stress expected active items");
        // live.front() is item 1, since item 0 is always deleted in the loop.
        TRY(application::execute_update_item_body(store, live.front(), kUpdatedBody));
        TRY(application::execute_update_item_space(store, live.front(), first_space));
        TRY(application::execute_set_item_starred(store, live.front(), true));
        // With at least 20 items this is item 2, so the item edited above is left alone. The
        // reference stays valid because live does not change any more.
        const std::string& victim = live.size() > 1 ? live[1] : live[0];
        TRY(application::execute_delete_item(store, victim));
        auto trash = TRY(application::execute_list_items(store, "trash", std::nullopt));
        if (std::none_of(trash.begin(), trash.end(), [&](const ConsumableItem& item) { return item.id == victim; }))
            return Error("QA local-stress expected deleted item in trash");
        // The trash does not become empty through this: items 0 and 13 were deleted in the loop
        // and are not restored, which the trash count below relies on.
        TRY(application::execute_restore_item(store, victim));

        auto counts = TRY(qa_stress_coverage(store, spaces));
        if (counts.inbox == 0 || counts.questions == 0 || counts.trash == 0 || counts.starred == 0 ||
            counts.space_filtered_inbox == 0 || counts.fts_search == 0 || counts.like_search == 0)
            return Error("QA local-stress expected non-empty list/search coverage");

        auto pending = TRY(list_pending_sync_events(store));
        // A set keeps each op once and in sorted order, so opTypes is a short list here, while
        // pendingCount still counts every event.
        std::set<std::string> op_types;
        for (const auto& event : pending) op_types.insert(event.op_type);
        for (std::string_view required : kRequiredOps)
            if (!op_types.contains(std::string(required)))
                return Error("QA local-stress missing sync op " + std::string(required));
        auto status = TRY(application::load_sync_status(store));
        if (status.signed_in) return Error("QA local-stress must not require Cloud Sync sign-in");

        summary["commandCounts"] = qa_view_summary(counts);
        summary["db"] = TRY(path_text(db));
        // Equals item_count, because a failed capture would have ended the run before this point.
        summary["itemCount"] = all.size();
        summary["ok"] = true;
        summary["opTypes"] = std::vector<std::string>(op_types.begin(), op_types.end());
        summary["pendingCount"] = pending.size();
        summary["spaceCount"] = space_count;
        summary["syncState"] = status.state;
    }  // the store closes before the summary goes out
    return print_value(summary);
}

}  // namespace marlinde::cli
