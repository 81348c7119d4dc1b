/*
 * Checks the first screen from its template to the finished document. The first tests render
 * hand-made items through a small template and a clock that echoes its input, so expected markup
 * can be written out in full; others cover template parsing, placement before the root and the
 * real locale clock. The FirstScreenFromStore tests run the whole path, from captures in a store
 * through read_first_screen to main_window_document, including the fallbacks to the page as built.
 */
#include "desktop_shell/first_screen/first_screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/star.hpp"
#include "core/testing/store_test_support.hpp"

namespace marlinde::desktop_shell {
namespace {

// A template of the shape the web build writes, small enough to read in an expectation.
const FirstScreenTemplate kTemplate{
    .frame = "<main>{{inbox}} {{questions}} {{starred}} {{trash}} {{insights}}<ol>{{rows}}</ol></main>",
    .row = "<li class=\"{{rowClass}}\" aria-current=\"{{current}}\">{{kind}}{{star}}{{assets}}<i>{{space}}</i>"
           "<p>{{body}}</p><time dateTime=\"{{dateTime}}\">{{time}}</time></li>",
    .star = "<s></s>",
    .images = "<b>{{count}} images</b>",
    .files = "<b>{{count}} attachments</b>",
};

// dump() quotes and escapes each text, which the class attributes in the row need. The doubled
// braces are the format string's way of writing the object's own braces; those inside the
// arguments are left alone.
std::string template_json() {
    return fmt::format(R"({{"frame":{},"row":{},"star":{},"images":{},"files":{}}})",
                       nlohmann::json(kTemplate.frame).dump(), nlohmann::json(kTemplate.row).dump(),
                       nlohmann::json(kTemplate.star).dump(), nlohmann::json(kTemplate.images).dump(),
                       nlohmann::json(kTemplate.files).dump());
}

// Echoing the time keeps the rows independent of the machine's locale and zone, and shows which
// timestamp the row passed on.
std::string fake_clock(std::string_view time) { return "at " + std::string(time); }

// The id comes from the body's length, so bodies of equal length share one; that does no harm here
// because rows do not show ids.
ConsumableItem item(std::string body, std::string space = "General") {
    ConsumableItem made;
    made.id = "item_" + std::to_string(body.size());
    made.body = std::move(body);
    made.body_format = "plain";
    made.space_id = "space_general";
    made.space_name = std::move(space);
    made.created_at = "2026-03-15T08:05:00+00:00";
    made.updated_at = made.created_at;
    return made;
}

ItemAsset asset(std::string kind) {
    ItemAsset made;
    made.kind = std::move(kind);
    return made;
}

// Gives only what stands between the list tags, so expectations need not repeat the frame. The 4
// skips "<ol>" itself. A failed render is reported and yields an empty string, which keeps the
// error from being dereferenced.
std::string rows_of(const std::vector<ConsumableItem>& inbox) {
    auto screen = render_first_screen(kTemplate, {{inbox.size(), 0, 0, 0}, inbox}, fake_clock);
    EXPECT_TRUE(screen) << screen.error().joined();
    if (!screen) return {};
    const std::size_t open = screen->find("<ol>") + 4;
    return screen->substr(open, screen->find("</ol>") - open);
}

// Three rows cover the choices a row makes: a starred question that comes first, a plain item with
// images only, and one with mixed attachments. Only the first may be marked current.
TEST(FirstScreen, RowsShowTheItemsFirstOneCurrent) {
    ConsumableItem question = item("Is it due?");
    question.kind = ItemKind::Question;
    question.starred_at = "2026-03-15T09:00:00+00:00";
    ConsumableItem images = item("Two screenshots", "Lisbon trip");
    images.assets = {asset("image"), asset("image")};
    ConsumableItem mixed = item("A scan and a picture");
    // One image among three attachments is not enough for the images text, so the files text is
    // expected with the full count of 3.
    mixed.assets = {asset("image"), asset("file"), asset("file")};
    EXPECT_EQ(rows_of({question, images, mixed}),
              "<li class=\"item-row selected\" aria-current=\"true\">Question<s></s><i>General</i><p>Is it due?</p>"
              "<time dateTime=\"2026-03-15T08:05:00+00:00\">at 2026-03-15T08:05:00+00:00</time></li>"
              "<li class=\"item-row\" aria-current=\"false\">Plain<b>2 images</b><i>Lisbon trip</i>"
              "<p>Two screenshots</p>"
              "<time dateTime=\"2026-03-15T08:05:00+00:00\">at 2026-03-15T08:05:00+00:00</time></li>"
              "<li class=\"item-row\" aria-current=\"false\">Plain<b>3 attachments</b><i>General</i>"
              "<p>A scan and a picture</p>"
              "<time dateTime=\"2026-03-15T08:05:00+00:00\">at 2026-03-15T08:05:00+00:00</time></li>");
}

TEST(FirstScreen, UserTextThatLooksLikeMarkupStaysText) {
    // The body already holds "&amp;", which has to come out as "&amp;amp;" so that the reader sees
    // the five characters that were typed.
    const std::string rows = rows_of({item("<img src=x onerror=\"alert(1)\"></li><b>&amp; 'q'", "<script>x</script>")});
    EXPECT_NE(rows.find("<p>&lt;img src=x onerror=&quot;alert(1)&quot;&gt;&lt;/li&gt;&lt;b&gt;&amp;amp; &#39;q&#39;</p>"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("<i>&lt;script&gt;x&lt;/script&gt;</i>"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("<img"), std::string::npos);
    EXPECT_EQ(rows.find("<script"), std::string::npos);
    // The template writes "<b>" only for attachments and this item has none, so a match could come
    // only from the body.
    EXPECT_EQ(rows.find("<b>"), std::string::npos);
}

TEST(FirstScreen, BodiesCollapseWhiteSpaceAsThePageDoes) {
    // Tabs, line breaks, a no-break space, a line separator, an ideographic space and a byte order mark.
    const std::string rows = rows_of({item("\n\t Buy\u00a0\u00a0oat\r\nmilk\u2028and\u3000bread\ufeff \n")});
    // Each run becomes one plain space, whether it is two no-break spaces or a carriage return
    // with its line feed, and the runs at both ends disappear.
    EXPECT_NE(rows.find("<p>Buy oat milk and bread</p>"), std::string::npos) << rows;
}

// The counts are taken from the summary and not from the rows: 10000 is shown although only 29
// items are passed and 24 drawn.
TEST(FirstScreen, CountsEveryListAndDrawsOnlyTheFirstRows) {
    std::vector<ConsumableItem> inbox;
    for (std::size_t i = 0; i < kFirstScreenRows + 5; ++i) inbox.push_back(item(fmt::format("Item {}", i)));
    auto screen = render_first_screen(kTemplate, {{10'000, 2, 1, 3}, inbox}, fake_clock);
    ASSERT_TRUE(screen) << screen.error().joined();
    EXPECT_TRUE(screen->starts_with("<main>10000 2 1 3 10005<ol>")) << *screen;
    std::size_t drawn = 0;
    // Starting one character further on each time finds the next row instead of the same one
    // again.
    for (std::size_t at = screen->find("<li"); at != std::string::npos; at = screen->find("<li", at + 1)) ++drawn;
    EXPECT_EQ(drawn, kFirstScreenRows);
    // Numbering starts at 0, so with 24 rows "Item 23" is the last one drawn and "Item 24" the
    // first left out. The closing tag in the search keeps a longer number from matching.
    EXPECT_NE(screen->find(fmt::format("<p>Item {}</p>", kFirstScreenRows - 1)), std::string::npos);
    EXPECT_EQ(screen->find(fmt::format("<p>Item {}</p>", kFirstScreenRows)), std::string::npos);

    // An empty store still gets a full frame, with zeros and an empty list.
    auto empty = render_first_screen(kTemplate, {}, fake_clock);
    ASSERT_TRUE(empty) << empty.error().joined();
    EXPECT_EQ(*empty, "<main>0 0 0 0 0<ol></ol></main>");
}

TEST(FirstScreen, ATemplateThatDoesNotFitIsRefused) {
    FirstScreenTemplate unknown = kTemplate;
    // The frame is filled even when there are no items, so its unknown place is enough to fail the
    // render.
    unknown.frame = "<main>{{rows}}{{lastSync}}</main>";
    EXPECT_FALSE(render_first_screen(unknown, {}, fake_clock));
    // Valid JSON that lacks four of the five texts is refused just like text that is not JSON at
    // all.
    EXPECT_FALSE(parse_first_screen_template(R"({"frame":"<main>{{rows}}</main>"})"));
    EXPECT_FALSE(parse_first_screen_template("not json"));
    EXPECT_TRUE(parse_first_screen_template(template_json()));
}

TEST(FirstScreen, StandsBeforeThePageRootInertAndHidden) {
    auto page = place_first_screen("<body>\n<div id=\"root\"></div>\n</body>", "<main>rows</main>");
    ASSERT_TRUE(page) << page.error().joined();
    EXPECT_EQ(*page,
              "<body>\n<div id=\"first-screen\" inert aria-hidden=\"true\"><main>rows</main></div>"
              "<div id=\"root\"></div>\n</body>");
    // Without a root element there is no place to put the screen, which is an error and not an
    // unchanged page.
    EXPECT_FALSE(place_first_screen("<body></body>", "<main></main>"));
}

TEST(FirstScreen, ClockTimeIsTheSameMomentWhateverItsOffset) {
    const ClockTime clock_time = locale_clock_time();
    const std::string utc = clock_time("2026-03-15T08:05:00+00:00");
    // Only the minutes are looked for, because the hour depends on the time zone of the machine
    // that runs the test.
    EXPECT_NE(utc.find("05"), std::string::npos) << utc;
    // 09:05 at an offset of +01:00 is 08:05 UTC, the same moment as above; the fraction of a
    // second must not change the result.
    EXPECT_EQ(clock_time("2026-03-15T09:05:00.123456+01:00"), utc);
    EXPECT_EQ(clock_time("2026-03-15T08:05:00Z"), utc);
    // Besides text that is no time, this covers a day that does not exist and a time without an
    // offset, which names no definite moment.
    for (const char* unreadable : {"", "yesterday", "2026-02-30T08:05:00+00:00", "2026-03-15T08:05:00"})
        EXPECT_EQ(clock_time(unreadable), "") << unreadable;
}

constexpr std::string_view kIndex = "<body><div id=\"root\"></div></body>";

class FirstScreenFromStore : public testing::StoreTest {
protected:
    // Reads the store anew on each call, so a test can compare the document before and after a
    // change. The font counts as installed, which leaves the root element out of these tests.
    std::string document() {
        return main_window_document(std::string(kIndex), read_first_screen(store(), kTemplate, [] { return fake_clock; }),
                                    true);
    }
};

TEST_F(FirstScreenFromStore, ShowsTheStoreAsItIsWhenThePageIsAskedFor) {
    // Kept list answers, as in the program, serve no stale first screen.
    store().keep_list_answers();
    auto first = capture_item_in_store(store(), "First capture", std::nullopt, std::nullopt, "cli", {});
    ASSERT_TRUE(first) << first.error().joined();
    ASSERT_TRUE(capture_item_in_store(store(), "Second capture", std::nullopt, std::nullopt, "cli", {}));
    const std::string before = document();
    EXPECT_NE(before.find("<main>2 0 0 0 2<ol>"), std::string::npos) << before;

    // Another program's capture and star, after the lists were read and kept.
    auto other = open_local_store_at(path());
    ASSERT_TRUE(other) << other.error().joined();
    ASSERT_TRUE(capture_item_in_store(*other, "Captured elsewhere", std::nullopt, std::nullopt, "cli", {}));
    ASSERT_TRUE(set_item_starred_in_store(*other, first->id, true));
    const std::string after = document();
    // The starred capture counts under starred and stays in the inbox, so the inbox has 3 and the
    // last number is 3 and not 4.
    EXPECT_NE(after.find("<main>3 0 1 0 3<ol>"), std::string::npos) << after;
    EXPECT_NE(after.find("Captured elsewhere"), std::string::npos) << after;
}

TEST_F(FirstScreenFromStore, AListThatCannotBeReadLeavesThePageAsBuilt) {
    ASSERT_TRUE(capture_item_in_store(store(), "A capture", std::nullopt, std::nullopt, "cli", {}));
    // Shows first that this store does yield a screen, so that the equality below can be put down
    // to the renamed table.
    EXPECT_NE(document(), kIndex);
    // With its table gone under that name, the query for the items fails, and the error travels
    // through read_first_screen into the fallback.
    exec("alter table items rename to items_elsewhere");
    EXPECT_EQ(document(), kIndex);
}

TEST_F(FirstScreenFromStore, APageWithoutItsRootLeavesThePageAsBuilt) {
    // Here the store is read without trouble and it is the placement that fails, the other way
    // into the same fallback.
    EXPECT_EQ(main_window_document("<body></body>", read_first_screen(store(), kTemplate, [] { return fake_clock; }),
                                   true),
              "<body></body>");
}

TEST_F(FirstScreenFromStore, WithoutTheInterfaceFontTheRootElementSaysSoWithOrWithoutTheScreen) {
    const std::string index = "<!doctype html>\n<html lang=\"en\"><body><div id=\"root\"></div></body></html>";
    // The attribute is expected directly behind "<html" and before lang, where the insertion puts
    // it.
    const std::string marked = "<!doctype html>\n<html data-interface-font=\"none\" lang=\"en\">";
    const Result<std::string> screen = read_first_screen(store(), kTemplate, [] { return fake_clock; });
    ASSERT_TRUE(screen) << screen.error().joined();

    const std::string without_font = main_window_document(index, screen, false);
    EXPECT_TRUE(without_font.starts_with(marked)) << without_font;
    EXPECT_NE(without_font.find("id=\"first-screen\""), std::string::npos) << without_font;
    const std::string with_font = main_window_document(index, screen, true);
    EXPECT_TRUE(with_font.starts_with("<!doctype html>\n<html lang=\"en\"><body><div id=\"first-screen\"")) << with_font;
    // The failed screen takes the fallback, and the mark is still added to it. From "<body>" on,
    // the page must equal the original, with no first-screen element.
    EXPECT_EQ(main_window_document(index, Error("unreadable"), false), marked + index.substr(index.find("<body>")));
}

}  // namespace
}  // namespace marlinde::desktop_shell
