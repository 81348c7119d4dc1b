/*
 * Feeds small C++ snippets through scan_command_signatures and compares the commands or the error
 * message that come back; is_command_attribute and type_tokens_to_text are also called directly.
 * Sources that must scan cleanly go through scan_ok, while the failure table calls the scanner
 * itself to read its error. Expected types use the spacing that type_tokens_to_text produces, so a
 * change to that spacing breaks the scan tests along with its own test. Table cases stream their
 * source into the assertions, so a failure names the case.
 */
#include "signature_scan.hpp"

#include <gtest/gtest.h>

#include "type_text.hpp"

namespace marlinde::contracts {
namespace {

std::vector<CommandSignature> scan_ok(const std::string& source) {
    auto result = scan_command_signatures(source);
    // The streamed operands are evaluated only when the expectation fails, so error() is not
    // reached on a successful result.
    EXPECT_TRUE(result) << source << "\n" << result.error().message();
    // A failed scan becomes an empty list, so callers stop at their own size assertion instead of
    // dereferencing a result without a value.
    return result ? *result : std::vector<CommandSignature>{};
}

TEST(ScanCommandSignatures, ParameterTypesAreWrittenBackTokenByToken) {
    struct Case {
        std::string parameter;
        std::string type;
    };
    // Only the parameter's own name is left out: `callback` disappears from its type, but the
    // nested `code` stays. Comments, attributes and default arguments vanish too. Literals are
    // taken as one token, so "a b" keeps its inner space.
    const std::vector<Case> cases{
        {"const std::vector<std::string>& ids", "const std :: vector < std :: string > &"},
        {"std::map<int, std::vector<std::string>> m", "std :: map < int , std :: vector < std :: string > >"},
        {"std::array<int, (3 > 2)> a", "std :: array < int , (3 > 2) >"},
        {"std::array<int, (8 >> 1)> a", "std :: array < int , (8 >> 1) >"},
        {"int (&arr)[3]", "int (&) [3]"},
        {"void (*callback)(int code, bool)", "void (*) (int code , bool)"},
        {"const   char*/* path */text = \"x\"", "const char *"},
        {"const std::map<int, int>& overrides = {}", "const std :: map < int , int > &"},
        {"std::vector<int> ids = {1, 2}", "std :: vector < int >"},
        {"[[maybe_unused]] unsigned long long n", "unsigned long long"},
        {"Ts&&... rest", "Ts && ..."},
        {"Tag<\"a b\", 'c', 1'000> tag", "Tag < \"a b\" , 'c' , 1'000 >"},
        {"decltype(Point{}) p", "decltype (Point { })"},
        {"decltype(Point{1, 2}) p", "decltype (Point { 1 , 2 })"},
        {"::std::string s", ":: std :: string"},
    };
    for (const auto& c : cases) {
        // A definition: a declaration's parameters may read as an initializer.
        const auto signatures = scan_ok("[[webshell::command]] void f(" + c.parameter + ") {}");
        // ASSERT rather than EXPECT, because the lines below index element 0 and must not run on
        // an empty list.
        ASSERT_EQ(signatures.size(), 1u) << c.parameter;
        ASSERT_EQ(signatures[0].args.size(), 1u) << c.parameter;
        EXPECT_EQ(signatures[0].args[0].type, c.type) << c.parameter;
    }
}

TEST(ScanCommandSignatures, ReturnTypes) {
    struct Case {
        std::string declaration;
        std::string return_type;
    };
    // For `int (*f(int x))(char)` the declarator `f(int x)` is cut out, leaving `int (*) (char)`.
    // A trailing return type replaces the leading `auto`. Only a whole text of `void` turns into
    // `()`, so `const void*` keeps its spelling.
    const std::vector<Case> cases{
        {"void f();", "()"},
        {"void f() {}", "()"},
        {"std::optional<std::string>& f();", "std :: optional < std :: string > &"},
        {"auto f() -> std::vector<int>;", "std :: vector < int >"},
        {"static inline constexpr const int* f();", "const int *"},
        {"const void* f();", "const void *"},
        {"int (*f(int x))(char);", "int (*) (char)"},
        {"auto f() { return 1; }", "auto"},
    };
    for (const auto& c : cases) {
        const auto signatures = scan_ok("[[webshell::command]] " + c.declaration);
        ASSERT_EQ(signatures.size(), 1u) << c.declaration;
        EXPECT_EQ(signatures[0].command, "f") << c.declaration;
        EXPECT_EQ(signatures[0].return_type, c.return_type) << c.declaration;
    }
}

TEST(ScanCommandSignatures, WhatCountsAsACommand) {
    // `counter` and `function_pointer` carry the marker but are variables, so they are passed over
    // without an error. The class, namespace and linkage items are never opened. In the last line
    // the marker is found as the second attribute of its list, and its arguments play no part in
    // the match.
    const auto signatures = scan_ok(R"(
        [[webshell::command]] void no_parameters();
        [[webshell::command]] void void_parameters(void);
        template <class T> [[webshell::command]] T templated(T value);
        [[webshell::command]] int counter = 0;
        [[webshell::command]] int (*function_pointer)(int);
        [[webshell::command]] void defined(int first, bool second) {}
        class Window { [[webshell::command]] void in_class(); };
        namespace ns { [[webshell::command]] void in_namespace(); }
        extern "C" [[webshell::command]] void after_linkage_prefix();
        [[gnu::cold, webshell::command(1, "two")]] void with_arguments();
    )");
    const std::vector<CommandSignature> expected{
        {"no_parameters", {}, "()"},          {"void_parameters", {}, "()"},
        {"templated", {{"value", "T"}}, "T"}, {"defined", {{"first", "int"}, {"second", "bool"}}, "()"},
        {"with_arguments", {}, "()"},
    };
    EXPECT_EQ(signatures, expected);
}

TEST(ScanCommandSignatures, FailuresNameTheFirstOffendingFunction) {
    struct Case {
        std::string source;
        std::string message;
    };
    const std::string receiver = " has a receiver parameter, which is not supported for window-shell command export";
    // An unnamed parameter, a C-style `...` and the array reference, which parses as an
    // initialized variable, all share one message. In the `a` and `W::b` case the scan stops at
    // `a`, so the later receiver is not reported.
    const std::vector<Case> cases{
        {"[[webshell::command]] void f(int);", "f has unsupported command parameter pattern"},
        {"[[webshell::command]] void f(int x, int*);", "f has unsupported command parameter pattern"},
        {"[[webshell::command]] void f(int x, ...);", "f has unsupported command parameter pattern"},
        {"[[webshell::command]] void f(int = 3);", "f has unsupported command parameter pattern"},
        {"[[webshell::command]] void f(int (&arr)[3]);", "f has unsupported command parameter pattern"},
        {"[[webshell::command]] void ns::Window::f(int x) {}", "ns::Window::f" + receiver},
        {"[[webshell::command]] void f(this Window& self);", "f" + receiver},
        {"[[webshell::command]] void f(this auto&& self, int x);", "f" + receiver},
        {"[[webshell::command]] void a(int);\n[[webshell::command]] void W::b() {}",
         "a has unsupported command parameter pattern"},
        // The whole file is checked for syntax errors before any command.
        {"[[webshell::command]] void W::b() {}\nint g() { @ }", "syntax error: unexpected \"@\""},
        {"[[webshell::command]] void f(int x)", "syntax error: missing \";\""},
        {"int g() { return 1 +; }", "syntax error: missing identifier"},
        {"struct Window { void f(this Window& self); };", "syntax error: unexpected \"Window\""},
        // A braced default argument parses, but not an error inside it, nor
        // a braced list where no default argument stands.
        {"int g(int x = {1 +}) { return x; }", "syntax error: unexpected \"{\""},
        {"int g() { return T{} + {}; }", "syntax error: missing type_identifier"},
    };
    for (const auto& c : cases) {
        auto result = scan_command_signatures(c.source);
        ASSERT_FALSE(result) << c.source;
        EXPECT_EQ(result.error().message(), c.message) << c.source;
    }
}

TEST(ScanCommandSignatures, EmptyAndCommentOnlyFilesHaveNoCommands) {
    // An empty file gives the root no children, and a commented-out command is just a comment
    // node.
    EXPECT_TRUE(scan_ok("").empty());
    EXPECT_TRUE(scan_ok("// [[webshell::command]] void f();\n").empty());
}

TEST(IsCommandAttribute, OnlyTheExactTwoSegmentPath) {
    // The comparison is exact and case-sensitive, with no prefix match.
    EXPECT_TRUE(is_command_attribute("webshell::command"));
    for (std::string_view other : {"command", "webshell", "Webshell::command", "webshell::Command", "other::command",
                                   "webshell::command::x", "webshell::commands"})
        EXPECT_FALSE(is_command_attribute(other)) << other;
}

TEST(TypeTokensToText, SpacesBetweenTokensButNotInsideParenthesesOrBrackets) {
    EXPECT_EQ(type_tokens_to_text({}), "");
    EXPECT_EQ(type_tokens_to_text({"(", ")"}), "()");
    EXPECT_EQ(type_tokens_to_text({"{", "}"}), "{ }");
    // No space follows an opening parenthesis or bracket or precedes a closing one, but `)` and
    // `[` are still separated.
    EXPECT_EQ(type_tokens_to_text({"f", "(", "(", "a", ")", "[", "1", "]", ")"}), "f ((a) [1])");
}

}  // namespace
}  // namespace marlinde::contracts
