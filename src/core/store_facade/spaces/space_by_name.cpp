/*
 * Finds a space by name, or creates it when none matches. Both functions validate the name first
 * and then search by its normalized form under the store lock. Creation writes the row and its
 * journal entry in one transaction and returns the space as read back from the table.
 */
#include "core/store_facade/spaces/space_by_name.hpp"

#include <nlohmann/json.hpp>

#include "core/change_transaction.hpp"
#include "core/ids.hpp"
#include "core/journal.hpp"
#include "core/names.hpp"
#include "core/queries.hpp"
#include "core/timestamps.hpp"

namespace marlinde {

Result<std::optional<Space>> find_space_by_name(LocalStore& store, std::string_view name) {
    // A bad name is refused before the lock is taken, so such calls never wait for the database.
    auto validated = TRY(validate_space_name(name));
    auto db = TRY(store.lock());
    return find_space_by_normalized_name(db, validated.normalized_name);
}

Result<Space> ensure_space_by_name(LocalStore& store, std::string_view name) {
    auto validated = TRY(validate_space_name(name));
    auto db = TRY(store.lock());
    // The lookup, the row and its journal entry share one IMMEDIATE
    // transaction: a space must never exist without the entry that syncs it,
    // and no other connection can insert the same name in between.
    return run_change_transaction(db, "space create", [&]() -> Result<Space> {
        auto found = TRY(find_space_by_normalized_name(db, validated.normalized_name));
        if (found) {
            // Returned before anything is written, so the archived space stays as it is and the
            // journal gains no entry.
            if (found->status == SpaceStatus::Archived) return Error("space is archived");
            return std::move(*found);
        }
        // One timestamp serves the row and the payload, so both agree and the created and updated
        // times are equal.
        std::string now = now_timestamp();
        std::string id = make_id("space");
        TRY(context(
            db->run("insert into spaces (id, name, normalized_name, space_type_id, status, is_system, "
                    "created_at, updated_at, archived_at) values (?1, ?2, ?3, ?4, 'active', 0, ?5, ?6, ?7)",
                    std::string_view(id), std::string_view(validated.name), std::string_view(validated.normalized_name),
                    kOtherSpaceTypeId, std::string_view(now), std::string_view(now), sql::Null{}),
            "create space"));
        // The payload repeats the row's values but leaves out the normalized name and the null
        // archive time.
        nlohmann::json payload = nlohmann::json::object();
        payload["id"] = id;
        payload["name"] = validated.name;
        payload["spaceTypeId"] = std::string(kOtherSpaceTypeId);
        payload["status"] = "active";
        payload["isSystem"] = false;
        payload["createdAt"] = now;
        payload["updatedAt"] = now;
        // An error here leaves the callback, and the transaction takes the new row back with it.
        TRY(append_op_log_entry(db, "space", id, "space.create", std::move(payload), kPayloadVersion));
        auto created = TRY(find_space_by_id(db, id));
        if (!created) return Error("space not found after create");
        return std::move(*created);
    });
}

}  // namespace marlinde
