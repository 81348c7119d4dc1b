/*
 * Pins the TypeScript text rendered for a command row and for an answer type, then checks the real
 * command list against the contract types. The rendering tests use constant rows built here, so
 * they do not change when the real list does. The last test has no fixed text: it fails when a
 * command names a record that the type descriptions do not declare.
 */
#include "command_declaration_export.hpp"

#include <gtest/gtest.h>

#include <set>

#include "desktop_commands/dispatch/command_list.hpp"
#include "type_descriptions.hpp"

namespace marlinde::contracts {
namespace {

using namespace desktop_commands;

// Every argument kind, in two rows of at most six inputs; the managed states stay off the page.
constexpr CommandDeclaration kScalars = declare_command(
    "scalars", kShort, answers_null(),
    input_list(text("a"), text_or_null("b"), boolean("c"), integer("d"), kAppState, boolean_or_false("e")));
constexpr CommandDeclaration kLists =
    declare_command("lists", kLong, answers_null(),
                    input_list(boolean_or_false("f"), count_or_null("g"), texts("h"),
                               record<CapturePreferences>("i", "CapturePreferences"),
                               record_list<CaptureAssetDraftInput>("j", "CaptureAssetDraft"), kShortcutState));
// With managed state as its only input, this row leaves the page nothing to send, so its argument
// object must be a type that allows no keys.
constexpr CommandDeclaration kStateOnly = declare_command("state_only", kShort, answers_null(), input_list(kAppState));

// The three renderings of a row must agree on which keys may be left out. In kScalars, b may be
// missing from the object but gets no entry in defaults, while e has the default false. In kLists,
// f stays required in the positional form although the object form marks it optional: TypeScript
// does not allow a required tuple element after an optional one.
TEST(ExportCommandDeclarations, EachKindIsWrittenAsThePageSendsIt) {
    struct Case {
        // Bound to the constants above, which outlive the table, so no row is copied.
        const CommandDeclaration& command;
        std::string object;
        std::string positional;
        std::string keys;
    };
    const Case cases[] = {
        {kScalars, "{ a: string; b?: string | null; c: boolean; d: number; e?: boolean | null }",
         "[a: string, b: string | null, c: boolean, d: number, e?: boolean]",
         R"({ keys: ["a", "b", "c", "d", "e"], defaults: { e: false } })"},
        // A boolean read as false may be left off only at the end.
        {kLists,
         "{ f?: boolean | null; g?: number | null; h: Array<string>; i: CapturePreferences; j: "
         "Array<CaptureAssetDraft> }",
         "[f: boolean, g: number | null, h: Array<string>, i: CapturePreferences, j: Array<CaptureAssetDraft>]",
         R"({ keys: ["f", "g", "h", "i", "j"], defaults: { f: false } })"},
        {kStateOnly, "Record<string, never>", "[]", "{ keys: [], defaults: {} }"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render_argument_object(c.command), c.object) << c.command.name;
        EXPECT_EQ(render_positional_arguments(c.command), c.positional) << c.command.name;
        EXPECT_EQ(render_argument_keys(c.command), c.keys) << c.command.name;
    }
}

TEST(ExportCommandDeclarations, AnswersNameTheirTypeListOrNull) {
    struct Case {
        AnswerType answer;
        std::string text;
    };
    const Case cases[] = {
        {answers_null(), "null"},
        {answers_text(), "string"},
        {answers_text_or_null(), "string | null"},
        {answers_texts_or_null(), "Array<string> | null"},
        {answers("SyncStatus"), "SyncStatus"},
        {answers_or_null("ConsumableItem"), "ConsumableItem | null"},
        {answers_list("Space"), "Array<Space>"},
    };
    for (const auto& c : cases) EXPECT_EQ(render_answer(c.answer), c.text);
}

TEST(ExportCommandDeclarations, EveryTypeTheCommandsNameIsAContractType) {
    std::set<std::string_view> declared;
    for (const auto& type : ui_contract_types()) declared.insert(type.name);
    for (const auto& command : kDesktopCommands) {
        // Answers such as null or string are TypeScript's own types and need no declaration.
        if (command.answer.base == AnswerType::Base::Contract) {
            EXPECT_TRUE(declared.contains(command.answer.contract_type)) << command.name;
        }
        for (const auto& input : command.inputs()) {
            if (input.kind == ArgumentKind::Record || input.kind == ArgumentKind::RecordList) {
                EXPECT_TRUE(declared.contains(input.contract_type)) << command.name << " " << input.key;
            }
        }
    }
}

}  // namespace
}  // namespace marlinde::contracts
