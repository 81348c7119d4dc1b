/*
 * Brings a database to the baseline shape in a single pass and repairs rows that an earlier shape
 * left incomplete. `apply_baseline_schema` creates the missing tables, adds columns an existing
 * table lacks, fills blank values, seeds fixed rows and builds the indexes after that, because
 * each stage names columns or rows that an earlier one provides. The column checks go through
 * `TableColumns`, and the data repairs share one pattern: a select looks for a row that needs the
 * change, and the write runs only if there is one. Errors pass up with a context naming the step
 * that failed.
 */
#include "core/schema.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/timestamps.hpp"

namespace marlinde {
namespace {

// `if not exists` skips a table that is already there, whatever columns it has. A column added to
// this text therefore reaches new databases only; an existing one also needs an alter statement in
// `apply_baseline_schema`. The cascade on `item_assets` works only on a connection with foreign
// keys switched on, as `Db::open` does.
constexpr std::string_view kTables = R"sql(
create table if not exists space_types (
    id text primary key,
    name text not null,
    sort_order integer not null,
    status text not null default 'active',
    is_system integer not null default 1,
    created_at text not null,
    updated_at text not null,
    archived_at text
);
create table if not exists spaces (
    id text primary key,
    name text not null,
    normalized_name text not null unique,
    space_type_id text not null default 'space_type_other',
    status text not null,
    is_system integer not null default 0,
    created_at text not null,
    updated_at text not null,
    archived_at text
);
create table if not exists items (
    id text primary key,
    body text not null,
    body_format text not null,
    status text not null,
    kind text not null,
    queue_id text not null,
    space_id text not null default 'space_general',
    sort_key text not null,
    source text not null,
    created_at text not null,
    updated_at text not null,
    deleted_at text,
    purge_after text,
    starred_at text
);
create table if not exists item_assets (
    id text primary key,
    item_id text not null,
    kind text not null,
    capture_mode text not null,
    mime_type text not null,
    filename text not null,
    relative_path text not null unique,
    size_bytes integer not null,
    sha256 text not null,
    width integer not null,
    height integer not null,
    created_at text not null,
    foreign key(item_id) references items(id) on delete cascade
);
create table if not exists app_settings (
    key text primary key,
    value text not null,
    updated_at text not null
);
create table if not exists op_log (
    id text primary key,
    entity_type text not null,
    entity_id text not null,
    op_type text not null,
    payload text not null,
    created_at text not null,
    client_op_id text,
    payload_version integer not null default 1,
    sync_status text not null default 'pending',
    server_seq integer,
    synced_at text,
    sync_error text
);
create table if not exists sync_state (
    key text primary key,
    value text not null
);
create table if not exists sync_history (
    id text primary key,
    entity_type text not null,
    entity_id text not null,
    field_name text not null,
    old_value text,
    replaced_by_client_op_id text not null,
    server_seq integer,
    created_at text not null,
    expires_at text not null
);
)sql";

// Needs every column it names to be present, so it runs after the alter statements. The two
// partial indexes serve only queries whose own conditions imply `status != 'deleted'` and a
// non-null `starred_at`. The unique index on `lower(name)` makes "Course" and "course" clash, and
// building it fails if existing rows already do.
constexpr std::string_view kIndexes = R"sql(
create index if not exists idx_items_queue_status_sort on items(queue_id, status, sort_key);
create index if not exists idx_items_space_queue_status_sort on items(space_id, queue_id, status, sort_key);
create index if not exists idx_items_deleted on items(status, deleted_at);
create index if not exists idx_items_starred_sort on items(starred_at desc, sort_key)
    where status != 'deleted' and starred_at is not null;
create index if not exists idx_items_space_starred_sort on items(space_id, starred_at desc, sort_key)
    where status != 'deleted' and starred_at is not null;
create index if not exists idx_item_assets_item_created on item_assets(item_id, created_at, id);
create index if not exists idx_spaces_status_name on spaces(status, normalized_name);
create unique index if not exists idx_space_types_normalized_name on space_types(lower(name));
create index if not exists idx_op_log_sync_status_created on op_log(sync_status, created_at);
create index if not exists idx_op_log_server_seq on op_log(server_seq);
create index if not exists idx_op_log_client_op_id on op_log(client_op_id);
create index if not exists idx_op_log_entity_op on op_log(entity_type, entity_id, op_type);
create index if not exists idx_sync_history_entity on sync_history(entity_type, entity_id, created_at);
)sql";

struct SystemSpaceType {
    std::string_view id;
    std::string_view name;
    std::int64_t sort_order;
};

// The id is the key that seeding matches on. A new name or order here rewrites the stored row at
// the next seeding, a new id adds another row, and an entry taken out leaves its row behind.
// `space_type_other` has to stay, since it is the column default in `spaces` and the type given to
// the general space.
constexpr std::array<SystemSpaceType, 7> kSystemSpaceTypes{{
    {"space_type_engineering", "Engineering", 10},
    {"space_type_course", "Course", 20},
    {"space_type_travel", "Travel", 30},
    {"space_type_client", "Client", 40},
    {"space_type_writing", "Writing", 50},
    {"space_type_personal", "Personal", 60},
    {"space_type_other", "Other", 70},
}};

struct SpaceColumn {
    bool present = false;
    bool not_null = false;
};

// A table that does not exist yields no rows here instead of an error, and the result then reads
// as column not present. `not_null` later decides which test for blank values is used.
Result<SpaceColumn> items_space_column(DbLock& db) {
    auto stmt = TRY(context(db->prepare("pragma table_info(items)"), "prepare table info query"));
    SpaceColumn column;
    while (TRY(context(stmt.step(), "query item columns"))) {
        auto name = TRY(context(stmt.row().text("name"), "map item columns"));
        if (name != "space_id") continue;
        column.present = true;
        column.not_null = TRY(context(stmt.row().integer("notnull"), "map item columns")) != 0;
    }
    return column;
}

// Whether the query finds a row. Each change below runs only when its probe
// finds a row to change: a change statement takes the write lock even when it
// changes nothing, and an open with nothing to repair must only read.
template <class... Args>
Result<bool> finds_row(DbLock& db, std::string_view query, const Args&... values) {
    auto stmt = TRY(db->prepare(query));
    TRY(stmt.bind_values(values...));
    // One step is enough to answer. The statement is finalized on return, so its read has ended
    // before the caller runs the change.
    return stmt.step();
}

// A table's columns, read once for all the columns an open checks there.
class TableColumns {
public:
    static Result<TableColumns> read(DbLock& db, std::string_view table) {
        TableColumns columns(table);
        const std::string& t = columns.table_;
        auto stmt = TRY(context(db->prepare("pragma table_info(" + t + ")"), "prepare table info for " + t));
        while (TRY(context(stmt.step(), "query " + t + " columns")))
            columns.names_.push_back(TRY(context(stmt.row().text("name"), "map " + t + " columns")));
        return columns;
    }

    // Compares the name exactly, case included, and does not check that `alter_statement` adds
    // that same column: the two arguments must agree. After a successful change the name joins the
    // list, so asking again on this object does nothing.
    Result<void> add_if_missing(DbLock& db, std::string_view column, std::string_view alter_statement) {
        if (std::find(names_.begin(), names_.end(), column) != names_.end()) return ok();
        TRY(context(db->run(alter_statement), [&] { return "add " + table_ + "." + std::string(column); }));
        names_.emplace_back(column);
        return ok();
    }

private:
    explicit TableColumns(std::string_view table) : table_(table) {}
    std::string table_;
    std::vector<std::string> names_;
};

}  // namespace

// Restores each listed type to its seeded state, including one that was renamed or archived. For
// example, "Course" stored with order 25 does not match the probe for 20, so the upsert writes 20,
// sets it active and stamps `updated_at`, while `created_at` keeps its old value. The probe leaves
// both timestamps out, so they never cause a write by themselves.
Result<void> seed_system_space_types(DbLock& db) {
    std::string now = now_timestamp();
    // One probe for all seven: most opens find every type as seeded.
    std::optional<sql::Stmt> probe;
    for (const auto& type : kSystemSpaceTypes) {
        auto seed = [&]() -> Result<void> {
            // Prepared inside the lambda so that a failure here gets the same "seed space type"
            // context as a failed write.
            if (!probe)
                probe =
                    TRY(db->prepare("select 1 from space_types where id = ?1 and name is ?2 and sort_order is ?3 "
                                    "and status is 'active' and is_system is 1 and archived_at is null"));
            // SQLite refuses new values on a statement that has been stepped and not reset; on the
            // first pass the reset changes nothing.
            probe->reset();
            TRY(probe->bind_values(type.id, type.name, type.sort_order));
            if (TRY(probe->step())) return ok();
            return db->run(
                "insert into space_types (id, name, sort_order, status, is_system, created_at, updated_at, "
                "archived_at) values (?1, ?2, ?3, 'active', 1, ?4, ?4, null) "
                "on conflict(id) do update set name = excluded.name, sort_order = excluded.sort_order, "
                "status = 'active', is_system = excluded.is_system, updated_at = excluded.updated_at, "
                "archived_at = null",
                type.id, type.name, type.sort_order, std::string_view(now));
        };
        TRY(context(seed(), [&] { return "seed space type " + std::string(type.id); }));
    }
    return ok();
}

// Stops at the first failure and leaves the steps already done for the caller's transaction to
// undo. The order of the stages matters: a statement moved up may name a column that an older
// table does not have yet.
Result<void> apply_baseline_schema(DbLock& db) {
    TRY(context(db->exec(kTables), "initialize marlinde schema"));

    auto space_column = TRY(items_space_column(db));
    if (!space_column.present) {
        TRY(context(db->run("alter table items add column space_id text not null default 'space_general'"),
                    "add item space column"));
        // Matches the declaration just added. Left false, the backfill further down would include
        // the null test and scan the whole table for nothing.
        space_column.not_null = true;
    }
    auto spaces = TRY(TableColumns::read(db, "spaces"));
    TRY(spaces.add_if_missing(db, "space_type_id",
                              "alter table spaces add column space_type_id text not null default 'space_type_other'"));

    const std::string now = now_timestamp();
    const std::string_view now_view = now;

    auto space_types = TRY(TableColumns::read(db, "space_types"));
    TRY(space_types.add_if_missing(db, "status",
                                   "alter table space_types add column status text not null default 'active'"));
    // SQLite adds a `not null` column only with a non-null default, so existing rows first get an
    // empty text, which the loop below replaces with the current time.
    TRY(space_types.add_if_missing(db, "created_at",
                                   "alter table space_types add column created_at text not null default ''"));
    TRY(space_types.add_if_missing(db, "updated_at",
                                   "alter table space_types add column updated_at text not null default ''"));
    TRY(space_types.add_if_missing(db, "archived_at", "alter table space_types add column archived_at text"));
    for (std::string_view column : {"created_at", "updated_at"}) {
        auto backfill = [&]() -> Result<void> {
            // Column names cannot be bound, so they are formatted in: `created_at` gives
            // "created_at is null or trim(created_at) = ''". The timestamp itself is bound. Both
            // statements use the same condition, so the probe finds exactly what the update would
            // change.
            std::string blank = fmt::format("{0} is null or trim({0}) = ''", column);
            if (!TRY(finds_row(db, "select 1 from space_types where " + blank))) return ok();
            return db->run(fmt::format("update space_types set {} = ?1 where {}", column, blank), now_view);
        };
        TRY(context(backfill(), [&] { return "backfill Space Type " + std::string(column); }));
    }

    auto items = TRY(TableColumns::read(db, "items"));
    TRY(items.add_if_missing(db, "starred_at", "alter table items add column starred_at text"));

    auto op_log = TRY(TableColumns::read(db, "op_log"));
    // Added without a default, so existing rows hold null until the backfill below copies their
    // id. The next two columns do carry defaults: older rows read as payload version 1 and
    // 'pending'.
    TRY(op_log.add_if_missing(db, "client_op_id", "alter table op_log add column client_op_id text"));
    TRY(op_log.add_if_missing(db, "payload_version",
                              "alter table op_log add column payload_version integer not null default 1"));
    TRY(op_log.add_if_missing(db, "sync_status",
                              "alter table op_log add column sync_status text not null default 'pending'"));
    TRY(op_log.add_if_missing(db, "server_seq", "alter table op_log add column server_seq integer"));
    TRY(op_log.add_if_missing(db, "synced_at", "alter table op_log add column synced_at text"));
    TRY(op_log.add_if_missing(db, "sync_error", "alter table op_log add column sync_error text"));
    // A blank value is empty or begins with a space: the range lets the
    // client op id index find the rows, so an open costs the same at any size.
    auto backfill_client_ids = [&]() -> Result<void> {
        // In byte order '!' comes directly after the space, so the range holds exactly the texts
        // that begin with a space. Two spaces fall inside it and trim to nothing, so they match; "
        // a" falls inside too, which is why the trim test is still needed. The empty text sorts
        // before the range and has its own test. Until the index is built further down, this probe
        // scans the table.
        constexpr std::string_view kBlank =
            "client_op_id is null or client_op_id = '' "
            "or (client_op_id >= ' ' and client_op_id < '!' and trim(client_op_id) = '')";
        if (!TRY(finds_row(db, fmt::format("select 1 from op_log where {}", kBlank)))) return ok();
        return db->run(fmt::format("update op_log set client_op_id = id where {}", kBlank));
    };
    TRY(context(backfill_client_ids(), "backfill op client ids"));

    // Comes after the alter statements because its probe reads `status` and `archived_at`, and
    // before the general space, which refers to one of the seeded types. No foreign key would
    // report a missing type.
    TRY(seed_system_space_types(db));

    // The probe has to cover both unique columns. Checking the id alone would find nothing
    // whenever another space holds the name "general", and each open would then run an insert that
    // is ignored.
    auto ensure_general_space = [&]() -> Result<void> {
        // The insert is ignored when either unique column is taken.
        if (TRY(finds_row(db, "select 1 from spaces where id = ?1 or normalized_name = ?2",
                          std::string_view("space_general"), std::string_view("general"))))
            return ok();
        return db->run(
            "insert or ignore into spaces (id, name, normalized_name, space_type_id, status, is_system, "
            "created_at, updated_at, archived_at) values (?1, ?2, ?3, ?4, 'active', 1, ?5, ?5, null)",
            std::string_view("space_general"), std::string_view("General"), std::string_view("general"),
            std::string_view("space_type_other"), now_view);
    };
    TRY(context(ensure_general_space(), "ensure general space"));
    auto ensure_general_space_type = [&]() -> Result<void> {
        // `is not` counts a null type as different, where `!=` would give null and pass the row
        // over. Both statements end in this text, so they bind the same two values in the same
        // order: the type first, then the id.
        constexpr std::string_view kDiffers = "where id = ?2 and space_type_id is not ?1";
        const std::string_view other = "space_type_other", general = "space_general";
        if (!TRY(finds_row(db, fmt::format("select 1 from spaces {}", kDiffers), other, general))) return ok();
        return db->run(fmt::format("update spaces set space_type_id = ?1 {}", kDiffers), other, general);
    };
    TRY(context(ensure_general_space_type(), "ensure general space type"));
    // Found through the space index, as the client op ids above. SQLite looks
    // up "is null" on a column declared not null by a full scan, and there it
    // can match nothing anyway.
    auto backfill_general_space = [&]() -> Result<void> {
        std::string blank = "space_id = '' or (space_id >= ' ' and space_id < '!' and trim(space_id) = '')";
        // Only an older table that declares the column nullable needs this test; the table text
        // and the alter statement above both declare it `not null`.
        if (!space_column.not_null) blank = "space_id is null or " + blank;
        if (!TRY(finds_row(db, "select 1 from items where " + blank))) return ok();
        return db->run("update items set space_id = ?1 where " + blank, std::string_view("space_general"));
    };
    TRY(context(backfill_general_space(), "backfill general space"));

    TRY(context(db->exec(kIndexes), "initialize marlinde indexes"));
    auto remove_legacy_tokens = [&]() -> Result<void> {
        constexpr std::string_view kTokens = "where key in ('access_token', 'refresh_token')";
        // Only these two keys are removed; other rows of `sync_state` stay as they are.
        if (!TRY(finds_row(db, fmt::format("select 1 from sync_state {}", kTokens)))) return ok();
        return db->run(fmt::format("delete from sync_state {}", kTokens));
    };
    TRY(context(remove_legacy_tokens(), "remove legacy sync tokens from sqlite"));
    return ok();
}

}  // namespace marlinde
