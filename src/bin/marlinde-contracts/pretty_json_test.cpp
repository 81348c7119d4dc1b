/*
 * Pins the shared JSON layout byte by byte: indentation, member order, empty lists, the closing
 * line feed and the escaping of strings.
 */
#include "pretty_json.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace marlinde::contracts {
namespace {

struct Sample {
    std::string text;
};
// print_contract_json finds this overload by argument-dependent lookup, so it must stand in the
// same namespace as Sample.
nlohmann::ordered_json to_contract_json(const Sample& sample) {
    nlohmann::ordered_json object;
    object["text"] = sample.text;
    object["empty"] = nlohmann::ordered_json::array();
    // b is put before a so that an object type that sorts its keys would fail the layout test.
    object["nested"] = nlohmann::ordered_json::array({nlohmann::ordered_json{{"b", 2}, {"a", -1}}});
    return object;
}

TEST(PrettyJson, LaysOutNestedListsWithTwoSpacesAndKeepsMemberOrder) {
    std::ostringstream out;
    print_contract_json(out, std::vector<Sample>{{"x"}});
    EXPECT_EQ(out.str(),
              "[\n"
              "  {\n"
              "    \"text\": \"x\",\n"
              "    \"empty\": [],\n"
              "    \"nested\": [\n"
              "      {\n"
              "        \"b\": 2,\n"
              "        \"a\": -1\n"
              "      }\n"
              "    ]\n"
              "  }\n"
              "]\n");
}

TEST(PrettyJson, AnEmptyListIsOneLine) {
    std::ostringstream out;
    print_contract_json(out, std::vector<Sample>{});
    EXPECT_EQ(out.str(), "[]\n");
}

TEST(PrettyJson, EscapesOnlyQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string text;
        std::string json;
    };
    // The string with a NUL passes its length, as a plain literal would end there:
    // std::string("nul\0", 4) has four characters. Byte 0x7f and non-ASCII text must come out
    // unchanged.
    const std::vector<Case> cases{
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string("nul\0", 4), R"("nul\u0000")"},
        {"a/b \x7f", "\"a/b \x7f\""},
        {"Grüße ✓", "\"Grüße ✓\""},
    };
    for (const auto& c : cases) EXPECT_EQ(contract_json_text(c.text), c.json);
}

}  // namespace
}  // namespace marlinde::contracts
