#include "core/store_facade/items/query.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <random>

#include "core/records/item_json.hpp"
#include "core/store_facade/backup/backup_store.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/search.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/store_test_support.hpp"

namespace marlinde {
namespace {

using testing::StoreTest;

std::vector<std::string> ids_of(const std::vector<ConsumableItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

// Items with fixed keys and times, so every view order is known:
//   a1 inbox  work    key k1  starred t2
//   a2 inbox  home    key k2  starred t3
//   a3 inbox  work    key k3
//   q1 questions work key k1x starred t2
//   q2 questions home key k0
//   d1 inbox  work    key k4  deleted t5  starred t9
//   d2 questions home key k5  deleted t6
//   d3 inbox  home    key k6  deleted t6
class ItemViewsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        insert_space("work", "Work");
        insert_space("home", "Home", "archived");
        insert_item("a1", "inbox", "work", "k1", "inbox", "t2", "");
        insert_item("a2", "inbox", "home", "k2", "inbox", "t3", "");
        insert_item("a3", "inbox", "work", "k3", "inbox", "", "");
        insert_item("q1", "questions", "work", "k1x", "inbox", "t2", "");
        insert_item("q2", "questions", "home", "k0", "inbox", "", "");
        insert_item("d1", "inbox", "work", "k4", "deleted", "t9", "t5");
        insert_item("d2", "questions", "home", "k5", "deleted", "", "t6");
        insert_item("d3", "inbox", "home", "k6", "deleted", "", "t6");
        insert_item("orphan", "inbox", "space_gone", "k0", "inbox", "t1", "");
    }

    void insert_item(const std::string& id, const std::string& queue, const std::string& space, const std::string& key,
                     const std::string& status, const std::string& starred, const std::string& deleted) {
        auto text_or_null = [](const std::string& v) { return v.empty() ? std::string("null") : "'" + v + "'"; };
        exec(
            fmt::format("insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, "
                        "source, created_at, updated_at, deleted_at, starred_at) values ('{0}', 'body {0}', 'plain', "
                        "'{4}', 'plain', '{1}', '{2}', '{3}', 'test', 't0', 't0', {5}, {6})",
                        id, queue, space, key, status, text_or_null(deleted), text_or_null(starred)));
    }
};

TEST_F(ItemViewsTest, EachViewListsItsItemsInItsOrder) {
    struct Case {
        std::string view;
        std::optional<std::string> space;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"inbox", std::nullopt, {"a1", "a2", "a3"}},
        {"inbox", "work", {"a1", "a3"}},
        {"inbox", "home", {"a2"}},
        {"questions", std::nullopt, {"q2", "q1"}},
        {"questions", "work", {"q1"}},
        // Star time descending, ties by sort key; deleted items never.
        {"starred", std::nullopt, {"a2", "a1", "q1"}},
        {"starred", "work", {"a1", "q1"}},
        // Deletion time descending, ties by sort key; either queue.
        {"trash", std::nullopt, {"d2", "d3", "d1"}},
        {"trash", "home", {"d2", "d3"}},
        {"trash", "space_general", {}},
    };
    for (const auto& c : cases) {
        auto items = list_items_in_store(store(), c.view, c.space);
        ASSERT_TRUE(items) << c.view << ": " << items.error().joined();
        EXPECT_EQ(ids_of(*items), c.expected) << c.view << " " << c.space.value_or("-");
    }
}

TEST_F(ItemViewsTest, ListedItemsCarryTheirSpaceNameAndAssets) {
    exec(
        "insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, relative_path, size_bytes, "
        "sha256, width, height, created_at) values ('asset_b', 'a1', 'file', 'file', 'text/plain', 'b.txt', "
        "'assets/items/a1/b.txt', 1, 'x', 0, 0, 't1'), ('asset_a', 'a1', 'file', 'file', 'text/plain', 'a.txt', "
        "'assets/items/a1/a.txt', 1, 'x', 0, 0, 't1')");
    auto items = list_items_in_store(store(), "inbox", std::nullopt);
    ASSERT_TRUE(items) << items.error().joined();
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[0].space_name, "Work");
    ASSERT_EQ((*items)[0].assets.size(), 2u);
    EXPECT_EQ((*items)[0].assets[0].id, "asset_a");
    EXPECT_TRUE((*items)[1].assets.empty());
}

TEST_F(ItemViewsTest, ViewTextsMatchExactlyAndTheSpaceIsCheckedFirst) {
    struct Case {
        std::string view;
        std::optional<std::string> space;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Inbox", std::nullopt, "unknown queue id: Inbox"},   {"deleted", std::nullopt, "unknown queue id: deleted"},
        {" inbox", std::nullopt, "unknown queue id:  inbox"}, {"", std::nullopt, "unknown queue id: "},
        {"trash", "space_missing", "space not found"},        {"nonsense", "space_missing", "space not found"},
    };
    for (const auto& c : cases) {
        auto items = list_items_in_store(store(), c.view, c.space);
        ASSERT_FALSE(items) << c.view;
        EXPECT_EQ(items.error().message(), c.message);
    }
}

TEST_F(ItemViewsTest, NextItemWalksTheQueueWithinItsSpace) {
    struct Case {
        QueueId queue;
        std::optional<std::string> after;
        std::optional<std::string> space;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {QueueId::Inbox, std::nullopt, std::nullopt, "a1"},
        {QueueId::Inbox, "a1", std::nullopt, "a2"},
        {QueueId::Inbox, "a3", std::nullopt, std::nullopt},  // the last one
        {QueueId::Inbox, "q1", std::nullopt, std::nullopt},  // other queue: none, not the first
        {QueueId::Inbox, "d1", std::nullopt, std::nullopt},  // deleted
        {QueueId::Inbox, "nope", std::nullopt, std::nullopt},
        {QueueId::Inbox, "a1", "work", "a3"},  // skips the other space's a2
        {QueueId::Questions, std::nullopt, std::nullopt, "q2"},
        {QueueId::Questions, std::nullopt, "space_general", std::nullopt},
    };
    for (const auto& c : cases) {
        auto next = next_item_in_store(store(), c.queue, c.after, c.space);
        ASSERT_TRUE(next) << next.error().joined();
        EXPECT_EQ(next->has_value() ? std::optional<std::string>((*next)->id) : std::nullopt, c.expected)
            << c.after.value_or("-") << " in " << c.space.value_or("-");
    }
    auto missing = next_item_in_store(store(), QueueId::Inbox, std::nullopt, "space_missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "space not found");
}

// The walk as it was first written, kept as the oracle: list the queue view,
// find the item and take the one after it.
Result<std::optional<ConsumableItem>> next_by_listing(LocalStore& store, QueueId queue,
                                                      std::optional<std::string_view> after,
                                                      std::optional<std::string_view> space) {
    auto items = TRY(list_items_in_store(store, view_of_queue(queue), space));
    auto next = items.begin();
    if (after) {
        next = std::find_if(items.begin(), items.end(), [&](const ConsumableItem& item) { return item.id == *after; });
        if (next != items.end()) ++next;
    }
    if (next == items.end()) return std::optional<ConsumableItem>();
    return std::optional<ConsumableItem>(*next);
}

// Random queues with few distinct sort keys (so most keys are shared), rows
// written in random order, deleted rows, rows of a missing space and, in some
// rounds, rows of a status this program never writes: the next item agrees
// with the listing for every queue, space filter and item to continue after.
TEST_F(StoreTest, NextItemAgreesWithTheListingOnRandomQueues) {
    insert_space("space_one", "One");
    insert_space("space_two", "Two", "archived");
    std::mt19937 random(20261216);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::vector<std::string> spaces = {"space_general", "space_one", "space_two", "space_gone"};
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        exec("delete from item_assets; delete from items");
        const bool odd_statuses = round % 4 == 3;
        std::vector<std::string> ids;
        const std::size_t count = round == 0 ? 0 : 3 + pick(28);
        for (std::size_t k = 0; k < count; ++k) {
            const std::string id = fmt::format("item_{:03}_{}", pick(1000), k);
            ids.push_back(id);
            // In those rounds the first rows are of another status: one of
            // them in a space, so the listing of that queue fails.
            const char* status = odd_statuses && k < 3 ? "archived" : pick(4) == 0 ? "deleted" : "inbox";
            exec(fmt::format(
                "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, "
                "created_at, updated_at) values ('{0}', 'body {0}', 'plain', '{1}', 'plain', '{2}', '{3}', '{4}', "
                "'test', 't0', 't0')",
                id, status, pick(3) == 0 ? "questions" : "inbox",
                spaces[odd_statuses && k == 0 ? 1 : pick(spaces.size())],
                std::string(1, static_cast<char>('a' + pick(4)))));
            if (pick(6) == 0)
                exec(fmt::format(
                    "insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, relative_path, "
                    "size_bytes, sha256, width, height, created_at) values ('asset_{0}', '{0}', 'file', 'file', "
                    "'text/plain', 'a.txt', 'assets/items/{0}/a.txt', 1, 'x', 0, 0, 't1')",
                    id));
        }
        std::vector<std::optional<std::string>> afters = {std::nullopt, "item_none"};
        afters.insert(afters.end(), ids.begin(), ids.end());
        std::vector<std::optional<std::string>> filters = {std::nullopt};
        filters.insert(filters.end(), spaces.begin(), spaces.end());
        for (QueueId queue : {QueueId::Inbox, QueueId::Questions})
            for (const auto& space : filters)
                for (const auto& after : afters) {
                    auto expected = next_by_listing(store(), queue, after, space);
                    auto next = next_item_in_store(store(), queue, after, space);
                    SCOPED_TRACE(::testing::Message() << to_text(queue) << " after " << after.value_or("-") << " in "
                                                      << space.value_or("-"));
                    ASSERT_EQ(bool(next), bool(expected)) << (next ? expected : next).error().joined();
                    if (expected)
                        EXPECT_EQ(*next, *expected);
                    else
                        EXPECT_EQ(next.error().joined(), expected.error().joined());
                }
    }
}

// The status filter that lets the queue index give the order is taken only
// while the queue (within the space) holds nothing but "inbox" and "deleted"
// rows; a row of any other status keeps the general filter, so it is still
// listed and refused as an unknown status, exactly as before.
TEST_F(ItemViewsTest, TheQueueIndexOrderIsUsedOnlyWhileNoOtherStatusIsStored) {
    auto statement_of = [&](ItemView view, std::optional<std::string_view> space) {
        auto db = store().lock();
        EXPECT_TRUE(db);
        auto statement = item_view_statement_for(*db, view, space);
        EXPECT_TRUE(statement) << statement.error().joined();
        return statement ? statement->sql : std::string();
    };
    EXPECT_NE(statement_of(ItemView::Inbox, std::nullopt).find("i.status = 'inbox'"), std::string::npos);
    EXPECT_NE(statement_of(ItemView::Questions, "home").find("i.status = 'inbox'"), std::string::npos);

    for (std::string status : {"archived", "Inbox", "done", "zzz", ""}) {
        SCOPED_TRACE(status);
        exec("delete from items where id = 'odd'");
        insert_item("odd", "inbox", "home", "k9", status, "", "");
        EXPECT_NE(statement_of(ItemView::Inbox, std::nullopt).find("i.status != 'deleted'"), std::string::npos);
        EXPECT_NE(statement_of(ItemView::Inbox, "home").find("i.status != 'deleted'"), std::string::npos);
        // Another space and the other queue keep the fast form.
        EXPECT_NE(statement_of(ItemView::Inbox, "work").find("i.status = 'inbox'"), std::string::npos);
        EXPECT_NE(statement_of(ItemView::Questions, std::nullopt).find("i.status = 'inbox'"), std::string::npos);
        auto listed = list_items_in_store(store(), "inbox", std::nullopt);
        ASSERT_FALSE(listed);
        EXPECT_NE(listed.error().joined().find("map items"), std::string::npos) << listed.error().joined();
    }
    exec("update items set status = 7 where id = 'odd'");
    EXPECT_NE(statement_of(ItemView::Inbox, std::nullopt).find("i.status != 'deleted'"), std::string::npos);
}

TEST(ItemViewStatement, BindsTheQueueAndTheSpaceAsText) {
    auto statement = item_view_statement(ItemView::Questions, "space_x");
    EXPECT_TRUE(statement.sql.ends_with(
        "    where i.queue_id = ?1 and i.status != 'deleted' and i.space_id = ?2\n    order by i.sort_key asc"));
    ASSERT_EQ(statement.params.size(), 2u);
    EXPECT_EQ(std::get<std::string>(statement.params[0]), "questions");
    EXPECT_EQ(std::get<std::string>(statement.params[1]), "space_x");
    auto trash = item_view_statement(ItemView::Trash, std::nullopt);
    EXPECT_TRUE(trash.sql.ends_with("    where i.status = 'deleted'\n    order by i.deleted_at desc, i.sort_key asc"));
    EXPECT_TRUE(trash.params.empty());
}

// Listing keeps the last answer of each view; every kind of change must still
// show in the next list: compared with a store opened afresh, which keeps nothing.
TEST_F(ItemViewsTest, AListAfterAnyChangeShowsTheChange) {
    store().keep_list_answers();
    const auto snapshot = path().parent_path() / "snapshot.sqlite";
    ASSERT_TRUE(snapshot_sqlite_database(store(), snapshot));
    struct Change {
        std::string name;
        std::function<void()> apply;
    };
    const std::vector<Change> changes{
        {"nothing", [] {}},
        {"a capture through this store",
         [&] { ASSERT_TRUE(capture_item_in_store(store(), "fresh", std::nullopt, "work", "test", {})); }},
        {"a statement on this store's connection",
         [&] {
             auto db = store().lock();
             ASSERT_TRUE(db);
             ASSERT_TRUE((*db)->exec("update items set body = 'edited' where id = 'a1'"));
         }},
        {"a star set by another connection", [&] { exec("update items set starred_at = 't8' where id = 'a3'"); }},
        {"a space renamed by another connection", [&] { exec("update spaces set name = 'Office' where id = 'work'"); }},
        {"a deletion by another connection",
         [&] { exec("update items set status = 'deleted', deleted_at = 't7' where id = 'a2'"); }},
        {"a restore of an earlier snapshot", [&] { ASSERT_TRUE(restore_sqlite_database(store(), snapshot)); }},
    };
    auto listed = [](LocalStore& from, const std::string& view, std::optional<std::string_view> space) {
        auto text = list_items_json_in_store(from, view, space);
        EXPECT_TRUE(text) << text.error().joined();
        return text ? *text : std::string();
    };
    const std::vector<std::optional<std::string_view>> spaces{std::nullopt, "work"};
    auto list_all = [&](LocalStore& from) {
        std::vector<std::string> texts;
        for (std::string view : {"inbox", "questions", "starred", "trash"})
            for (auto space : spaces) texts.push_back(listed(from, view, space));
        return texts;
    };
    for (const auto& change : changes) {
        (void)list_all(store());
        change.apply();
        const auto after = list_all(store());
        // Opened only now: opening a store writes, which would hide what the lists kept.
        auto fresh = open_local_store_at(path());
        ASSERT_TRUE(fresh) << fresh.error().joined();
        EXPECT_EQ(after, list_all(*fresh)) << change.name;
    }
}

// Runs `commit` once, on another connection, at the moment this store's
// connection begins the first statement whose text holds `marker`.
class CommitAtStatement {
public:
    CommitAtStatement(LocalStore& store, std::string marker, std::function<void()> commit)
            : marker_(std::move(marker)), commit_(std::move(commit)) {
        auto db = store.lock();
        if (!db) throw std::runtime_error(db.error().joined());
        raw_ = (**db).raw();
        sqlite3_trace_v2(raw_, SQLITE_TRACE_STMT, &CommitAtStatement::on_statement, this);
    }
    ~CommitAtStatement() { sqlite3_trace_v2(raw_, 0, nullptr, nullptr); }
    bool fired() const { return fired_; }

private:
    static int on_statement(unsigned, void* context, void* stmt, void*) {
        auto& self = *static_cast<CommitAtStatement*>(context);
        const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (!self.fired_ && text && std::string_view(text).find(self.marker_) != std::string_view::npos) {
            self.fired_ = true;
            self.commit_();
        }
        return 0;
    }
    sqlite3* raw_ = nullptr;
    std::string marker_;
    std::function<void()> commit_;
    bool fired_ = false;
};

// Another program's commit lands between the statements of one list (the
// kept answer's data version, the queue probe, the rows, the attachment
// chunks): the answer is the store before it or after it, never a mix, and
// the next list shows it.
TEST_F(ItemViewsTest, AListIsTheStoreAtOneMoment) {
    store().keep_list_answers();
    const auto snapshot = path().parent_path() / "before.sqlite";
    ASSERT_TRUE(snapshot_sqlite_database(store(), snapshot));
    // Renames the listed items' space and gives one of them an attachment.
    auto other_commit = [&] {
        exec(
            "begin; update spaces set name = 'Office' where id = 'work'; "
            "insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, relative_path, "
            "size_bytes, sha256, width, height, created_at) values ('asset_new', 'a1', 'file', 'file', "
            "'text/plain', 'n.txt', 'assets/items/a1/n.txt', 3, 'ab', 0, 0, 't9'); commit");
    };
    auto text_of = [](const Result<std::vector<ConsumableItem>>& items) {
        EXPECT_TRUE(items) << items.error().joined();
        std::string text;
        if (items) serialize_item_list(*items, text);
        return text;
    };
    struct List {
        std::string name;
        std::function<std::string()> answer;
    };
    const std::vector<List> lists = {
        {"inbox", [&] { return text_of(list_items_in_store(store(), "inbox", std::nullopt)); }},
        {"inbox of a space", [&] { return text_of(list_items_in_store(store(), "inbox", "work")); }},
        {"inbox as kept text",
         [&] {
             auto text = list_items_json_in_store(store(), "inbox", std::nullopt);
             EXPECT_TRUE(text) << text.error().joined();
             return text ? *text : std::string();
         }},
        {"next item",
         [&] {
             auto next = next_item_in_store(store(), QueueId::Inbox, std::nullopt, "work");
             EXPECT_TRUE(next) << next.error().joined();
             std::string text;
             if (next && *next) serialize_consumable_item(**next, text);
             return text;
         }},
        {"search", [&] { return text_of(search_items_in_store(store(), "body", std::nullopt, std::nullopt, 0)); }},
    };
    const std::vector<std::string> markers = {"pragma data_version", "select 1 from items where queue_id",
                                              "        i.id,\n", "from item_assets"};
    for (const auto& list : lists) {
        ASSERT_TRUE(restore_sqlite_database(store(), snapshot));
        const std::string before = list.answer();
        other_commit();
        const std::string after = list.answer();
        ASSERT_NE(before, after) << list.name;
        for (const auto& marker : markers) {
            SCOPED_TRACE(list.name + " with a commit at " + marker);
            ASSERT_TRUE(restore_sqlite_database(store(), snapshot));
            EXPECT_EQ(list.answer(), before);  // keeps the answer where the list keeps one
            std::string answered;
            {
                CommitAtStatement hook(store(), marker, other_commit);
                answered = list.answer();
                if (!hook.fired()) continue;  // this list runs no such statement
            }
            EXPECT_TRUE(answered == before || answered == after) << answered;
            EXPECT_EQ(list.answer(), after);
        }
    }
}

TEST_F(StoreTest, AnEmptyStoreHasEmptyViews) {
    for (std::string view : {"inbox", "questions", "starred", "trash"}) {
        auto items = list_items_in_store(store(), view, std::nullopt);
        ASSERT_TRUE(items) << items.error().joined();
        EXPECT_TRUE(items->empty());
    }
    auto next = next_item_in_store(store(), QueueId::Inbox, std::nullopt, std::nullopt);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->has_value());
}

}  // namespace
}  // namespace marlinde
