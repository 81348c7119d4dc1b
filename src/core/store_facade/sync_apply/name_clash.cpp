/*
 * Checks whether another local record already holds the key of a name about to be written, and
 * decides which of the two takes a numbered name. Spaces and space types run through the same
 * steps; a NameRules value supplies the key function, SQL and journal labels that differ. The
 * result is the name for the incoming record, which the caller still has to write. If the stored
 * record yields instead, it is renamed and journalled first, so the key is free before the caller
 * gets its answer.
 */
#include "core/store_facade/sync_apply/name_clash.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/journal.hpp"
#include "core/timestamps.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

struct Holder {
    std::string id;
    std::string name;
    bool is_system = false;
};

// How one table keys its names: the key a name is unique by, the lookup of
// the other record holding a key, and the rename journalled for it.
struct NameRules {
    std::string_view entity_type;
    std::string_view rename_op;
    std::string (*key)(std::string_view name);
    std::string_view holder_query;  // ?1 the key, ?2 the id to leave out
    std::string_view rename_sql;    // ?1 name, ?2 key, ?3 updated_at, ?4 id
};

std::string space_key(std::string_view name) { return to_lower_full(trim_white_space(name)); }
// ASCII only, to agree with SQLite's built-in lower() in the holder query; a wider folding would
// miss stored names with other capitals.
std::string space_type_key(std::string_view name) { return to_lower_ascii(name); }

const NameRules kSpaceRules{
    "space",
    "space.rename",
    &space_key,
    "select id, name, is_system from spaces where normalized_name = ?1 and id != ?2",
    "update spaces set name = ?1, normalized_name = ?2, updated_at = ?3 where id = ?4",
};
const NameRules kSpaceTypeRules{
    "space_type",
    "space_type.rename",
    &space_type_key,
    "select id, name, is_system from space_types where lower(name) = ?1 and id != ?2",
    // The key is lower(name) itself: ?2 goes unused.
    "update space_types set name = ?1, updated_at = ?3 where id = ?4",
};

Result<std::optional<Holder>> holder_of(DbLock& db, const NameRules& rules, std::string_view key,
                                        std::string_view except_id) {
    auto stmt = TRY(db->prepare(rules.holder_query));
    TRY(stmt.bind_values(key, except_id));
    if (!TRY(stmt.step())) return std::optional<Holder>();
    auto row = stmt.row();
    return std::optional<Holder>(Holder{TRY(row.text("id")), TRY(row.text("name")), TRY(row.flag("is_system"))});
}

// "<name> (2)", "<name> (3)", ... : the first whose key no record but `id` holds.
Result<std::string> next_free_name(DbLock& db, const NameRules& rules, std::string_view name, std::string_view id) {
    // Trimmed so that " Work " gives "Work (2)". A number already there stays: "Work (2)" gives
    // "Work (2) (2)".
    std::string_view base = trim_white_space(name);
    for (std::int64_t n = 2;; ++n) {
        std::string candidate = fmt::format("{} ({})", base, n);
        if (!TRY(holder_of(db, rules, rules.key(candidate), id))) return candidate;
    }
}

Result<std::string> settle_name(DbLock& db, const NameRules& rules, std::string_view id, bool is_system,
                                std::string_view name) {
    // A lambda, so that a TRY failing at any step returns from here and still gets the context
    // added below.
    auto settle = [&]() -> Result<std::string> {
        auto holder = TRY(holder_of(db, rules, rules.key(name), id));
        if (!holder) return std::string(name);
        // A system holder wins even over an incoming system record. Otherwise ids compare as text:
        // incoming "b10" keeps the name against holder "b9".
        bool incoming_keeps = holder->is_system ? false : (is_system || id < holder->id);
        if (!incoming_keeps) return next_free_name(db, rules, name, id);

        std::string renamed = TRY(next_free_name(db, rules, holder->name, holder->id));
        // Taken once, so the row and its journal entry carry the same time.
        std::string now = now_timestamp();
        TRY(db->run(rules.rename_sql, std::string_view(renamed), std::string_view(rules.key(renamed)),
                    std::string_view(now), std::string_view(holder->id)));
        nlohmann::json payload = nlohmann::json::object();
        payload["fromName"] = holder->name;
        payload["name"] = renamed;
        payload["updatedAt"] = now;
        TRY(append_op_log_entry(db, rules.entity_type, holder->id, rules.rename_op, std::move(payload),
                                kPayloadVersion));
        return std::string(name);
    };
    return context(settle(), [&] { return fmt::format("settle {} name clash", rules.entity_type); });
}

}  // namespace

Result<std::string> settle_space_name(DbLock& db, std::string_view id, bool is_system, std::string_view name) {
    return settle_name(db, kSpaceRules, id, is_system, name);
}

Result<std::string> settle_space_type_name(DbLock& db, std::string_view id, bool is_system, std::string_view name) {
    return settle_name(db, kSpaceTypeRules, id, is_system, name);
}

}  // namespace marlinde
