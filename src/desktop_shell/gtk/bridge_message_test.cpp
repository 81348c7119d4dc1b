/*
 * Tests how a large reply is cut up and handed to a page by script. array_parts is checked against
 * a table of exact cuts and refusals, then by joining the parts of a long array back into its
 * text. The parts carry no outer brackets; append_part_script puts brackets around each one again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_shell/gtk/bridge_message.hpp"

namespace marlinde::desktop_shell::gtk {
namespace {

using Parts = std::optional<std::vector<std::string_view>>;

TEST(ArrayParts, CutsOnlyBetweenTopLevelElementsOnceAPartIsFull) {
    const struct {
        std::string_view json;
        // The length from which a part is closed at the next top-level comma: with 3, "1" is too
        // short and grows, "1,2" is full and is cut.
        std::size_t part_size;
        // An empty array still gives one empty part, which is different from nullopt.
        Parts expected;
    } cases[] = {
        {"[]", 4, Parts{{""}}},
        {"[1,2,3]", 100, Parts{{"1,2,3"}}},
        {"[1,2,3,4,5]", 3, Parts{{"1,2", "3,4", "5"}}},
        {"[10,2]", 1, Parts{{"10", "2"}}},
        // Commas and brackets inside elements and texts, escaped quotes and backslashes.
        {R"([[1,2],{"a":[3,4]},"x,y]","q\"],","b\\",5])", 1,
         Parts{{"[1,2]", R"({"a":[3,4]})", R"("x,y]")", R"("q\"],")", R"("b\\")", "5"}}},
        {R"([{"id":"a","assets":[{"id":"b"},{"id":"c"}]},{"id":"d","assets":[]}])", 1,
         Parts{{R"({"id":"a","assets":[{"id":"b"},{"id":"c"}]})", R"({"id":"d","assets":[]})"}}},
        // Not an array, or one whose brackets or quotes do not close: sent whole.
        {R"({"a":1})", 1, std::nullopt},
        {"", 1, std::nullopt},
        {"[[[[", 1, std::nullopt},
        {R"(["open)", 1, std::nullopt},
        {R"(["ends in a backslash\"])", 1, std::nullopt},
        {"[1,2] ", 1, std::nullopt},
        {"[1],[2]", 1, std::nullopt},
        {"[1}", 1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(array_parts(c.json, c.part_size), c.expected) << c.json;
}

TEST(ArrayParts, JoinedWithTheirCommasThePartsAreTheArraysElements) {
    std::string json = "[";
    for (int i = 0; i < 5000; ++i) json += (i ? "," : "") + std::string(R"({"id":"item_)") + std::to_string(i) + "\"}";
    json += ']';
    const auto parts = array_parts(json, 4096);
    ASSERT_TRUE(parts);
    // The text is about 94,000 bytes, so parts of just over 4096 bytes come to more than 20.
    EXPECT_GT(parts->size(), 10u);
    std::string joined = "[";
    for (std::size_t at = 0; at < parts->size(); ++at) {
        if (at) joined += ',';
        joined += (*parts)[at];
        // The last part takes whatever is left and may be shorter.
        if (at + 1 < parts->size()) {
            EXPECT_GE((*parts)[at].size(), 4096u);
        }
    }
    EXPECT_EQ(joined + "]", json);
}

TEST(PartScript, NamesTheReplyAndTheLastPartCountsTheParts) {
    std::string script;
    append_part_script(script, 7, R"(1,"two")", std::nullopt);
    EXPECT_EQ(script, R"(__marlindeShell.deliverPart({"reply":7,"part":[1,"two"]});)");
    script.clear();
    append_part_script(script, 7, "3", 2);
    EXPECT_EQ(script, R"(__marlindeShell.deliverPart({"reply":7,"part":[3],"parts":2});)");
}

}  // namespace
}  // namespace marlinde::desktop_shell::gtk
