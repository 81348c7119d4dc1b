/*
 * Brings rows of spaces, items and space types back to valid values through a fixed sequence of
 * updates on the caller's connection. The general space comes first, because items whose space is
 * missing are then moved into it. The first step that fails ends the sequence, and its error goes
 * out under one shared context.
 */
#include "core/store_facade/open/pulled_rows_repair.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/queries.hpp"
#include "core/store_facade/sync_apply/name_clash.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

Result<void> repair_general_space(DbLock& db) {
    auto general = TRY(find_space_by_id(db, kGeneralSpaceId));
    if (!general || (general->status == SpaceStatus::Active && general->name == "General" && general->is_system))
        return ok();
    // Another space may hold the name, so it is settled first: that space becomes, for example,
    // "General (2)" before the update below claims "General".
    TRY(settle_space_name(db, kGeneralSpaceId, true, "General"));
    return db->run(
        "update spaces set name = 'General', normalized_name = 'general', status = 'active', archived_at = null, "
        "is_system = 1 where id = ?1",
        kGeneralSpaceId);
}

Result<void> repair_blank_space_type_names(DbLock& db) {
    // The blank rows are collected before any is renamed, so the select is finished when the
    // updates to the same table begin.
    std::vector<std::pair<std::string, bool>> blank;
    {
        auto stmt = TRY(db->prepare("select id, name, is_system from space_types"));
        while (TRY(stmt.step()))
            if (trim_white_space(TRY(stmt.row().text("name"))).empty())
                blank.emplace_back(TRY(stmt.row().text("id")), TRY(stmt.row().flag("is_system")));
    }
    for (const auto& [id, is_system] : blank) {
        auto name = TRY(settle_space_type_name(db, id, is_system, "Space type"));
        // Written inside the loop, so this name is already stored when the next blank row's name
        // is settled.
        TRY(db->run("update space_types set name = ?1 where id = ?2", std::string_view(name), std::string_view(id)));
    }
    return ok();
}

}  // namespace

Result<void> repair_pulled_rows(DbLock& db) {
    auto repair = [&]() -> Result<void> {
        TRY(repair_general_space(db));
        TRY(db->exec("update items set space_id = 'space_general' where space_id not in (select id from spaces)"));
        TRY(db->exec("update items set body_format = 'plain' where body_format not in ('plain', 'markdown')"));
        TRY(db->exec("update items set deleted_at = updated_at where status = 'deleted' and deleted_at is null"));
        TRY(db->exec(
            "update space_types set archived_at = updated_at where status = 'archived' and archived_at is null"));
        return repair_blank_space_type_names(db);
    };
    return context(repair(), "repair rows pulled from other devices");
}

}  // namespace marlinde
