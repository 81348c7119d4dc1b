// Item commands against a fresh database: capture, views, search, delete and
// restore, update.
#include "cli_run.hpp"

#include <fmt/format.h>

#include "core/records/item_json.hpp"
#include "core/store_facade/items/query.hpp"
#include "core/store_facade/open/store_open.hpp"

namespace marlinde::cli_test {
namespace {

class CliItemCommandsTest : public CliTest {
protected:
    // Takes the words by value because the command name is put in front of them; json() then
    // requires the capture to succeed.
    nlohmann::ordered_json capture(std::vector<std::string> words) {
        words.insert(words.begin(), "capture");
        return json(with_db(words));
    }
    // Keeps the printed order, so comparing the result checks the sorting of a list too.
    std::vector<std::string> ids(const nlohmann::ordered_json& items) {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item.at("id"));
        return out;
    }
    // Looks the exact name up through the program itself, archived spaces included, and gives an
    // empty string when there is none.
    std::string space_id_named(const std::string& name) {
        for (const auto& space : json(with_db({"space", "list", "--include-archived"})))
            if (space.at("name") == name) return space.at("id");
        return {};
    }
};

TEST_F(CliItemCommandsTest, CaptureJoinsWordsAndAppliesTheQuestionRule) {
    auto item = capture({"buy", "milk"});
    EXPECT_EQ(item.at("body"), "buy milk");
    EXPECT_EQ(item.at("source"), "cli");
    EXPECT_EQ(item.at("kind"), "plain");
    EXPECT_EQ(item.at("queueId"), "inbox");
    EXPECT_EQ(item.at("spaceId"), "space_general");
    std::vector<std::string> keys;
    for (const auto& [key, value] : item.items()) keys.push_back(key);
    // The members are compared in the order written, so adding or moving one in the output breaks
    // this test.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "body", "bodyFormat", "status", "kind", "queueId", "spaceId",
                                              "spaceName", "sortKey", "source", "createdAt", "updatedAt", "deletedAt",
                                              "purgeAfter", "starredAt", "assets"}));

    auto question = capture({"?", "is", "it", "done"});
    EXPECT_EQ(question.at("body"), "is it done");
    EXPECT_EQ(question.at("kind"), "question");
    EXPECT_EQ(question.at("queueId"), "questions");
    // A leading "?" is dropped from the body and sends the item to the questions queue; a plain
    // `list` shows the inbox, where the question must not turn up.
    EXPECT_EQ(ids(json(with_db({"list", "questions"}))), std::vector<std::string>{question.at("id")});
    EXPECT_EQ(ids(json(with_db({"list"}))), std::vector<std::string>{item.at("id")});
}

TEST_F(CliItemCommandsTest, CaptureRefusals) {
    EXPECT_EQ(fails(with_db({"capture"})), "Error: item body cannot be empty\n");
    // The joined words are nothing but white space, which counts as empty.
    EXPECT_EQ(fails(with_db({"capture", " ", "\t"})), "Error: item body cannot be empty\n");
    EXPECT_EQ(fails(with_db({"capture", "--queue", "Inbox", "x"})), "Error: unknown queue id: Inbox\n");
    // None of the three refusals may leave a journal entry.
    EXPECT_TRUE(journal_ops().empty());
    // The space is made before the queue is refused, and stays.
    EXPECT_EQ(fails(with_db({"capture", "--space", "Later Stuff", "--queue", "later", "x"})),
              "Error: unknown queue id: later\n");
    EXPECT_EQ(journal_ops(), std::vector<std::string>{"space.create"});
    EXPECT_FALSE(space_id_named("Later Stuff").empty());
    EXPECT_EQ(fails(with_db({"capture", "--space", "   ", "x"})), "Error: space name cannot be empty\n");
}

TEST_F(CliItemCommandsTest, CaptureIntoASpaceByName) {
    auto first = capture({"--space", "Projects", "a"});
    std::string projects = space_id_named("Projects");
    ASSERT_FALSE(projects.empty());
    EXPECT_EQ(first.at("spaceId"), projects);
    EXPECT_EQ(first.at("spaceName"), "Projects");
    // Names match without regard to case or surrounding blanks: this finds Projects, and the
    // journal below holds a single space.create for both captures.
    auto second = capture({"--space", "  projects ", "b"});
    EXPECT_EQ(second.at("spaceId"), projects);
    EXPECT_EQ(journal_ops(), (std::vector<std::string>{"space.create", "item.create", "item.create"}));
    auto spaces = json(with_db({"space", "list"}));
    // The general space and Projects.
    EXPECT_EQ(spaces.size(), 2u);
    EXPECT_EQ(spaces.at(1).at("spaceTypeId"), "space_type_other");

    json(with_db({"space", "archive", projects}));
    // The archived space is still found by its name, so the capture is refused and no second space
    // of that name is made.
    EXPECT_EQ(fails(with_db({"capture", "--space", "PROJECTS", "c"})), "Error: space is archived\n");
}

TEST_F(CliItemCommandsTest, ListViewsAndSpaceFilter) {
    // Uses run() to compare the raw text of an empty list.
    EXPECT_EQ(run(with_db({"list"})).out, "[]\n");
    auto kept = capture({"--space", "Work", "kept"});
    auto gone = capture({"gone"});
    json(with_db({"delete", gone.at("id")}));
    EXPECT_EQ(ids(json(with_db({"list", "trash"}))), std::vector<std::string>{gone.at("id")});
    EXPECT_EQ(ids(json(with_db({"list", "inbox", "--space", "work"}))), std::vector<std::string>{kept.at("id")});
    // `gone` was captured into the general space, so the filter leaves the trash empty.
    EXPECT_EQ(ids(json(with_db({"list", "trash", "--space", "Work"}))), std::vector<std::string>{});
    EXPECT_EQ(fails(with_db({"list", "later"})), "Error: unknown queue id: later\n");
    // The message repeats the name as typed, blanks included, hence two spaces after the colon.
    EXPECT_EQ(fails(with_db({"list", "--space", " Nowhere "})), "Error: space not found:  Nowhere \n");
    // Listing by an unknown name does not create the space, unlike a capture.
    EXPECT_EQ(space_id_named("Nowhere"), "");
    // An archived space still filters.
    json(with_db({"space", "archive", space_id_named("Work")}));
    EXPECT_EQ(ids(json(with_db({"list", "--space", "Work"}))), std::vector<std::string>{kept.at("id")});
}

// `marlinde list` writes the list straight from the rows: its line is the
// record writer's text for the same view, byte for byte, for every view with
// and without a space filter (an archived space too), over texts that need
// escapes, multi-byte characters, set and null times, and assets on items at
// the edges of the chunks in which they are read.
TEST_F(CliItemCommandsTest, ListIsTheRecordWritersText) {
    // These two captures exist to create the spaces, one with quotes, a backslash and multi-byte
    // characters in its name.
    capture({"--space", "Work \"q\" \\ 会議", "first"});
    capture({"--space", "Old", "second"});
    json(with_db({"space", "archive", space_id_named("Old")}));
    const std::string work = space_id_named("Work \"q\" \\ 会議");
    const std::string old = space_id_named("Old");
    // The texts go into SQL between single quotes, so none may contain one. The empty body is
    // possible because the rows are inserted directly; a capture would refuse it.
    const std::vector<std::string> bodies = {"plain",
                                             "quote \" back\\slash /",
                                             "tab\tnew\nline\r\x01\x1f\x7f",
                                             "caf\xc3\xa9 \xe4\xbc\x9a \xf0\x9f\x98\x80",
                                             "<b>&amp;</b>",
                                             ""};
    {
        testing::SqlProbe probe{fs::path(db())};
        // One transaction for all rows, which spares a commit per insert.
        probe.exec("begin");
        for (int i = 0; i < 2100; ++i) {
            // The two remainders are independent, so the states mix: item 59 is a deleted question
            // (59 % 7 is 3, 59 % 11 is 4), item 4 a deleted plain one.
            const bool question = i % 7 == 3;
            const bool deleted = i % 11 == 4;
            // Argument 7 fills both deleted_at and purge_after. It and argument 8 carry their own
            // quotes so that null can stand bare. 7919 shares no factor with 2100, so the sort
            // keys are all different but out of insertion order: items 0, 1 and 2 get k0000, k1619
            // and k1138. Star times do repeat: items 0 and 52 both have s0.
            probe.exec(fmt::format(
                "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, "
                "created_at, updated_at, deleted_at, purge_after, starred_at) values ('item_{0:04}', '{1}', 'plain', "
                "'{2}', '{3}', '{4}', '{5}', 'k{6:04}', 'cli', 't{0}', 'u{0}', {7}, {7}, {8})",
                i, bodies[static_cast<std::size_t>(i) % bodies.size()], deleted ? "deleted" : "inbox",
                question ? "question" : "plain", question ? "questions" : "inbox",
                i % 3 == 0   ? work
                : i % 5 == 0 ? old
                             : "space_general",
                (i * 7919) % 2100, deleted ? fmt::format("'d{}'", i) : "null",
                i % 4 == 0 ? fmt::format("'s{}'", i % 13) : "null"));
            // The two assets of an item share a created_at and "b" goes in before "a", so both
            // writers must settle the tie in the same way.
            if (i % 300 == 0 || i == 998 || i == 999 || i == 2099)
                for (const char* suffix : {"b", "a"})
                    probe.exec(fmt::format(
                        "insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, "
                        "relative_path, size_bytes, sha256, width, height, created_at) values ('asset_{0:04}_{1}', "
                        "'item_{0:04}', 'image', 'paste', 'image/png', 'p \"{1}\".png', 'assets/items/item_{0:04}/"
                        "{1}.png', 10, 'abc', 2, 3, 't{0}')",
                        i, suffix));
        }
        probe.exec("commit");
    }

    // The command takes the space by name, the store's query by id, so a case carries both;
    // neither is set when there is no filter.
    struct Case {
        std::string view;
        std::optional<std::string> space_name, space_id;
    };
    std::vector<Case> cases;
    // Four views, each unfiltered and in two spaces, make twelve cases.
    for (std::string view : {"inbox", "questions", "starred", "trash"}) {
        cases.push_back({view, std::nullopt, std::nullopt});
        cases.push_back({view, "Work \"q\" \\ 会議", work});
        cases.push_back({view, "Old", old});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view + " in " + c.space_name.value_or("-"));
        std::string expected;
        {
            // The expected text comes from the library in this process. The block ends the store's
            // life before the command opens the same database.
            auto store = open_local_store_at(db());
            ASSERT_TRUE(store) << store.error().joined();
            auto items = list_items_in_store(*store, c.view, c.space_id);
            ASSERT_TRUE(items) << items.error().joined();
            // Two empty lists would agree without proving anything, so the seeded rows must reach
            // each case.
            ASSERT_FALSE(items->empty());
            serialize_item_list(*items, expected);
        }
        std::vector<std::string> args = {"list", c.view};
        if (c.space_name) args.insert(args.end(), {"--space", *c.space_name});
        // run() instead of json(), because the bytes themselves are compared and not the parsed
        // value.
        auto listed = run(with_db(args));
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out, expected + "\n");
    }
}

TEST_F(CliItemCommandsTest, DeleteAndRestore) {
    // A question shows that status and queue are separate: after the restore its status is
    // "inbox", yet it is listed among the questions.
    auto item = capture({"?", "why"});
    auto deleted = json(with_db({"delete", item.at("id")}));
    EXPECT_EQ(deleted.at("status"), "deleted");
    EXPECT_TRUE(deleted.at("deletedAt").is_string());
    EXPECT_TRUE(deleted.at("purgeAfter").is_string());
    auto restored = json(with_db({"restore", item.at("id")}));
    EXPECT_EQ(restored.at("status"), "inbox");
    EXPECT_TRUE(restored.at("deletedAt").is_null());
    EXPECT_TRUE(restored.at("purgeAfter").is_null());
    EXPECT_EQ(ids(json(with_db({"list", "questions"}))), std::vector<std::string>{item.at("id")});
    EXPECT_EQ(fails(with_db({"delete", "item_missing"})), "Error: item not found\n");
    EXPECT_EQ(fails(with_db({"restore", "item_missing"})), "Error: item not found\n");
    // The two failed commands on a missing id add nothing to the journal.
    EXPECT_EQ(journal_ops(), (std::vector<std::string>{"item.create", "item.delete", "item.restore"}));
}

TEST_F(CliItemCommandsTest, UpdateBodySpaceOrNeither) {
    auto item = capture({"first", "body"});
    std::string id = item.at("id");
    json(with_db({"delete", id}));
    // Taken after the delete, to show that the reads and refusals below add no entry.
    auto before = journal_ops();

    // Neither: the stored item, also from the trash, and no journal entry.
    auto same = json(with_db({"update", id}));
    EXPECT_EQ(same.at("body"), "first body");
    EXPECT_EQ(same.at("status"), "deleted");
    EXPECT_EQ(journal_ops(), before);
    // With no words the command just reads the item, and its error names the id; with words the
    // body update fails first, with a shorter message.
    EXPECT_EQ(fails(with_db({"update", "no such id"})), "Error: item not found: no such id\n");
    EXPECT_EQ(fails(with_db({"update", "no such id", "words"})), "Error: item not found\n");
    // Blank words are not the same as no words: they ask for a new body and are refused.
    EXPECT_EQ(fails(with_db({"update", id, " ", "  "})), "Error: body is required\n");
    EXPECT_EQ(journal_ops(), before);

    json(with_db({"restore", id}));
    // The words are joined with a blank and then trimmed at the ends, which gives "second body".
    auto changed = json(with_db({"update", "--space", "Errands", id, "  second", "body  "}));
    EXPECT_EQ(changed.at("body"), "second body");
    EXPECT_EQ(changed.at("spaceName"), "Errands");
    auto after = journal_ops();
    // Guards the iterator arithmetic below, which needs four entries to step back over.
    ASSERT_GE(after.size(), 4u);
    // The body is changed before the space is looked up or created, and the move comes last.
    EXPECT_EQ(std::vector<std::string>(after.end() - 4, after.end()),
              (std::vector<std::string>{"item.restore", "item.update_body", "space.create", "item.update_space"}));

    // A move to an archived space fails; a body change before it stays.
    json(with_db({"space", "archive", space_id_named("Errands")}));
    // The item has to leave Errands first, so that the next commands really ask for a move into
    // the archived space.
    json(with_db({"update", "--space", "General", id}));
    EXPECT_EQ(fails(with_db({"update", "--space", "errands", id})), "Error: space is archived\n");
    EXPECT_EQ(fails(with_db({"update", "--space", "errands", id, "third"})), "Error: space is archived\n");
    // An update without changes serves as a read of the stored item.
    auto stored = json(with_db({"update", id}));
    EXPECT_EQ(stored.at("body"), "third");
    EXPECT_EQ(stored.at("spaceId"), "space_general");
}

// Search limits need more matches than the largest limit: the stress run
// makes them.
TEST_F(CliItemCommandsTest, SearchLimits) {
    std::string big = (tmp() / "search.sqlite").string();
    // The two variables are set for the seeding command alone; the searches below run without
    // them.
    auto seeded = run({"qa", "local-stress", "--db", big, "--items", "240", "--spaces", "3"},
                      {{"MARLINDE_QA", "1"}, {"MARLINDE_PROFILE", "qa"}});
    ASSERT_EQ(seeded.status, 0) << seeded.err;
    struct Case {
        std::vector<std::string> extra;
        std::size_t count;
    };
    // A limit of 0 gives the same 50 as none at all, and 500 is cut to 100. The rows also cover
    // the separate and the "=" form, and a number with a plus sign.
    const std::vector<Case> cases{
        {{}, 50},
        {{"--limit", "0"}, 50},
        {{"--limit=7"}, 7},
        {{"--limit=+500"}, 100},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"search", "--db", big, "--query", "needle item"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(json(args).size(), c.count) << ::testing::PrintToString(c.extra);
    }
    auto in_space = json({"search", "--db", big, "--query", "needle item", "--space", "qa stress space 0001"});
    // An empty result would let the loop below pass without checking anything.
    EXPECT_FALSE(in_space.empty());
    for (const auto& item : in_space) EXPECT_EQ(item.at("spaceName"), "QA Stress Space 0001");
    // An empty query is no error and finds nothing.
    EXPECT_EQ(json({"search", "--db", big, "--query", ""}).size(), 0u);
    EXPECT_EQ(fails({"search", "--db", big, "--query", "x", "--space", "Other"}), "Error: space not found: Other\n");
}

// What a user pastes into a search, up to the most characters it allows,
// finds the capture it came from; one character more is refused.
TEST_F(CliItemCommandsTest, SearchTakesPastedTextUpToTheBound) {
    std::string block;  // a key or a log line pasted whole
    // The unsigned product wraps modulo 2^32, which gives varied digits: 0x, 2654435761x,
    // 1013904226x and so on. With no blanks between them the block is one word, so it tests the
    // bound on characters. The loop overshoots and the resize cuts it to exactly 2000.
    for (unsigned i = 0; block.size() < 2000; ++i) block += std::to_string(i * 2654435761u) + "x";
    block.resize(2000);
    std::string sentence;
    while (sentence.size() < 1000) sentence += "move the quarterly budget review to Thursday and ask finance ";
    // The phrase has 61 characters, so 1000 hold it 16 times plus "move the quarterly budge". That
    // is 164 words but just 11 different ones, within the 64 allowed.
    sentence.resize(1000);
    auto from_block = capture({"pasted", block});
    auto from_sentence = capture({sentence});
    // The captured body has "pasted" in front, so the query matches a part of it and not the
    // whole.
    EXPECT_EQ(ids(json(with_db({"search", "--query", block}))), std::vector<std::string>{from_block.at("id")});
    EXPECT_EQ(ids(json(with_db({"search", "--query", sentence}))), std::vector<std::string>{from_sentence.at("id")});
    // 2001 characters in a single word: the length alone causes the refusal.
    EXPECT_EQ(fails(with_db({"search", "--query", block + "0"})),
              "Error: search query is too long: at most 64 different words of 2000 characters in all\n");
}

}  // namespace
}  // namespace marlinde::cli_test
