#include "signature_scan.hpp"

#include <tree_sitter/api.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "type_text.hpp"

extern "C" const TSLanguage* tree_sitter_cpp(void);

namespace marlinde::contracts {
namespace {

struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

std::string_view type_of(TSNode node) { return ts_node_type(node); }
bool is(TSNode node, std::string_view type) { return !ts_node_is_null(node) && type_of(node) == type; }

TSNode field(TSNode node, std::string_view name) {
    return ts_node_child_by_field_name(node, name.data(), static_cast<uint32_t>(name.size()));
}

struct Child {
    TSNode node;
    std::string_view field;  // empty when the grammar gives the child no field name
};

// The cursor's field names are reliable in every runtime version, unlike
// ts_node_field_name_for_child in older ones.
std::vector<Child> children_of(TSNode node) {
    std::vector<Child> children;
    TSTreeCursor cursor = ts_tree_cursor_new(node);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
        do {
            const char* name = ts_tree_cursor_current_field_name(&cursor);
            children.push_back({ts_tree_cursor_current_node(&cursor), name ? name : ""});
        } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
    return children;
}

class Source {
public:
    explicit Source(std::string_view text) : text_(text) {}
    std::string_view text(TSNode node) const {
        const uint32_t start = ts_node_start_byte(node);
        return text_.substr(start, ts_node_end_byte(node) - start);
    }

private:
    std::string_view text_;
};

// ---- syntax errors -------------------------------------------------------

bool is_parameter_declaration(TSNode node) {
    return is(node, "parameter_declaration") || is(node, "optional_parameter_declaration") ||
           is(node, "variadic_parameter_declaration");
}

TSNode sibling_skipping_extras(TSNode node, bool forward) {
    do {
        node = forward ? ts_node_next_sibling(node) : ts_node_prev_sibling(node);
    } while (!ts_node_is_null(node) && ts_node_is_extra(node));
    return node;
}

// The grammar has no rule for C++23 explicit object parameters: outside class
// bodies, `this` before the first parameter comes back as an ERROR node that
// holds only that keyword. The code is valid, so this is no syntax error; for
// a command it is a receiver.
bool is_explicit_object_marker(TSNode node, TSNode parent) {
    if (!is(node, "ERROR") || !is(parent, "parameter_list")) return false;
    if (ts_node_child_count(node) != 1 || !is(ts_node_child(node, 0), "this")) return false;
    return is(sibling_skipping_extras(node, false), "(") &&
           is_parameter_declaration(sibling_skipping_extras(node, true));
}

TSNode first_leaf(TSNode node) {
    while (ts_node_child_count(node) > 0) {
        TSNode next{};
        for (const auto& child : children_of(node))
            if (!ts_node_is_extra(child.node)) {
                next = child.node;
                break;
            }
        if (ts_node_is_null(next)) break;
        node = next;
    }
    return node;
}

// A short, single-line excerpt of a token for a message.
std::string excerpt(std::string_view token) {
    constexpr std::size_t kLimit = 40;
    token = token.substr(0, token.find_first_of("\r\n"));
    if (token.size() > kLimit) {
        std::size_t cut = kLimit;
        while (cut > 0 && (static_cast<unsigned char>(token[cut]) & 0xC0) == 0x80) --cut;  // keep whole characters
        return std::string(token.substr(0, cut)) + "...";
    }
    return std::string(token);
}

// Nor does it accept a braced default argument (`int limit = {}`): it reads
// a compound literal with its type missing.
bool is_braced_default_argument_gap(TSNode node, TSNode parent, TSNode grandparent) {
    return ts_node_is_missing(node) && is(node, "type_identifier") && is(parent, "compound_literal_expression") &&
           ts_node_eq(field(parent, "type"), node) && is(grandparent, "optional_parameter_declaration") &&
           ts_node_eq(field(grandparent, "default_value"), parent);
}

std::optional<std::string> first_syntax_error(TSNode node, TSNode parent, TSNode grandparent, const Source& source) {
    if (is_explicit_object_marker(node, parent) || is_braced_default_argument_gap(node, parent, grandparent))
        return std::nullopt;
    if (ts_node_is_missing(node)) {
        // A missing token is named by its text, a missing construct by its kind.
        if (ts_node_is_named(node)) return fmt::format("syntax error: missing {}", type_of(node));
        return fmt::format("syntax error: missing \"{}\"", type_of(node));
    }
    if (is(node, "ERROR")) {
        const std::string_view token = source.text(first_leaf(node));
        if (token.empty()) return std::string("syntax error: unexpected end of input");
        return fmt::format("syntax error: unexpected \"{}\"", excerpt(token));
    }
    if (!ts_node_has_error(node)) return std::nullopt;
    for (const auto& child : children_of(node))
        if (auto error = first_syntax_error(child.node, node, parent, source)) return error;
    return std::nullopt;
}

// ---- type text -----------------------------------------------------------

bool is_literal(TSNode node) {
    static constexpr std::array<std::string_view, 5> kLiterals{"string_literal", "raw_string_literal", "char_literal",
                                                               "number_literal", "user_defined_literal"};
    for (auto literal : kLiterals)
        if (is(node, literal)) return true;
    return false;
}

// The tokens of `node` in source order, without comments and without the
// subtree `skipped` (a declared name, or the function's own declarator).
void collect_tokens(TSNode node, const Source& source, TSNode skipped, std::vector<std::string_view>& tokens) {
    if (ts_node_is_extra(node) || (!ts_node_is_null(skipped) && ts_node_eq(node, skipped))) return;
    if (is_literal(node) || ts_node_child_count(node) == 0) {
        if (auto text = source.text(node); !text.empty()) tokens.push_back(text);
        return;
    }
    for (const auto& child : children_of(node)) collect_tokens(child.node, source, skipped, tokens);
}

std::string compact_text(TSNode node, const Source& source) {
    std::vector<std::string_view> tokens;
    collect_tokens(node, source, TSNode{}, tokens);
    std::string text;
    for (auto token : tokens) text += token;
    return text;
}

// Declaration specifiers that belong to the function, not to its return type.
bool is_function_specifier(TSNode node, const Source& source) {
    static constexpr std::array<std::string_view, 6> kSpecifiers{
        "attribute_declaration",   "attribute_specifier",         "ms_declspec_modifier",
        "storage_class_specifier", "explicit_function_specifier", "virtual"};
    for (auto specifier : kSpecifiers)
        if (is(node, specifier)) return true;
    if (is(node, "type_qualifier")) {
        const auto text = source.text(node);
        return text == "constexpr" || text == "consteval" || text == "constinit";
    }
    return false;
}

// ---- functions -----------------------------------------------------------

bool is_declared_name(TSNode node) {
    static constexpr std::array<std::string_view, 6> kNames{"identifier",    "field_identifier", "qualified_identifier",
                                                            "operator_name", "destructor_name",  "template_function"};
    for (auto name : kNames)
        if (is(node, name)) return true;
    return false;
}

// The declarator that the reference or parenthesised declarator wraps: the
// grammar gives it no field name.
TSNode unnamed_inner_declarator(TSNode node) {
    TSNode inner{};
    for (const auto& child : children_of(node))
        if (ts_node_is_named(child.node) && !ts_node_is_extra(child.node) && !is(child.node, "ms_call_modifier"))
            inner = child.node;
    return inner;
}

struct FunctionShape {
    TSNode name;
    TSNode declarator;  // the function_declarator holding the name and the parameters
};

// A declarator declares a function when the declarator nearest its name is a
// function declarator: `int (*f(int))(char)` does, `int (*f)(int)` does not.
std::optional<FunctionShape> function_shape(TSNode declarator) {
    TSNode nearest{};
    TSNode node = declarator;
    while (!ts_node_is_null(node)) {
        if (is_declared_name(node)) {
            if (is(nearest, "function_declarator")) return FunctionShape{node, nearest};
            return std::nullopt;
        }
        if (is(node, "parenthesized_declarator")) {
            node = unnamed_inner_declarator(node);
        } else if (is(node, "attributed_declarator")) {
            node = ts_node_named_child(node, 0);
        } else if (is(node, "reference_declarator")) {
            nearest = node;
            node = unnamed_inner_declarator(node);
        } else if (is(node, "function_declarator") || is(node, "pointer_declarator") || is(node, "array_declarator") ||
                   is(node, "init_declarator")) {
            nearest = node;
            node = field(node, "declarator");
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The identifier a parameter's declarator binds; null for an unnamed one.
TSNode parameter_name(TSNode declarator) {
    TSNode node = declarator;
    while (!ts_node_is_null(node)) {
        if (is(node, "identifier")) return node;
        if (is(node, "pointer_declarator") || is(node, "array_declarator") || is(node, "function_declarator"))
            node = field(node, "declarator");
        else if (is(node, "reference_declarator") || is(node, "parenthesized_declarator") ||
                 is(node, "variadic_declarator"))
            node = unnamed_inner_declarator(node);
        else if (is(node, "attributed_declarator"))
            node = ts_node_named_child(node, 0);
        else
            return TSNode{};  // abstract declarators
    }
    return TSNode{};
}

std::string parameter_type(TSNode parameter, TSNode name, const Source& source) {
    std::vector<std::string_view> tokens;
    for (const auto& child : children_of(parameter)) {
        // Attributes appertain to the parameter; the default argument is no part of the type.
        if (is(child.node, "attribute_declaration") || child.field == "default_value" || is(child.node, "=")) continue;
        collect_tokens(child.node, source, name, tokens);
    }
    return type_tokens_to_text(tokens);
}

bool is_void_parameter_list(const std::vector<TSNode>& parameters, const Source& source) {
    if (parameters.size() != 1 || !is(parameters[0], "parameter_declaration")) return false;
    return ts_node_named_child_count(parameters[0]) == 1 && is(field(parameters[0], "type"), "primitive_type") &&
           source.text(field(parameters[0], "type")) == "void";
}

std::string return_type(const std::vector<Child>& specifiers, TSNode declarator, const FunctionShape& shape,
                        const Source& source) {
    std::vector<std::string_view> tokens;
    TSNode trailing{};
    for (const auto& child : children_of(shape.declarator))
        if (is(child.node, "trailing_return_type")) trailing = child.node;
    if (!ts_node_is_null(trailing)) {
        for (const auto& child : children_of(trailing))
            if (!is(child.node, "->")) collect_tokens(child.node, source, TSNode{}, tokens);
    } else {
        for (const auto& specifier : specifiers)
            if (!is_function_specifier(specifier.node, source))
                collect_tokens(specifier.node, source, TSNode{}, tokens);
        collect_tokens(declarator, source, shape.declarator, tokens);
    }
    std::string text = type_tokens_to_text(tokens);
    return text.empty() || text == "void" ? std::string("()") : text;
}

Error receiver_error(std::string_view name) {
    return Error(
        fmt::format("{} has a receiver parameter, which is not supported for window-shell command export", name));
}

Error pattern_error(std::string_view name) {
    return Error(fmt::format("{} has unsupported command parameter pattern", name));
}

Result<std::vector<CommandArg>> command_args(const FunctionShape& shape, std::string_view name, const Source& source) {
    const TSNode list = field(shape.declarator, "parameters");
    std::vector<TSNode> parameters;
    for (const auto& child : children_of(list)) {
        // Error recovery marks its ERROR nodes as extras, like comments.
        if (is_explicit_object_marker(child.node, list)) return receiver_error(name);
        if (ts_node_is_extra(child.node) || is(child.node, "(") || is(child.node, ")") || is(child.node, ",")) continue;
        parameters.push_back(child.node);
    }
    std::vector<CommandArg> args;
    if (is_void_parameter_list(parameters, source)) return args;
    for (TSNode parameter : parameters) {
        if (!is_parameter_declaration(parameter)) return pattern_error(name);  // a C-style "..."
        const TSNode identifier = parameter_name(field(parameter, "declarator"));
        if (ts_node_is_null(identifier)) return pattern_error(name);
        args.push_back({std::string(source.text(identifier)), parameter_type(parameter, identifier, source)});
    }
    return args;
}

bool carries_command_marker(TSNode item, const Source& source) {
    for (const auto& child : children_of(item)) {
        if (!is(child.node, "attribute_declaration")) continue;
        for (const auto& attribute : children_of(child.node)) {
            if (!is(attribute.node, "attribute")) continue;
            const TSNode prefix = field(attribute.node, "prefix");
            std::string path = ts_node_is_null(prefix) ? "" : std::string(source.text(prefix)) + "::";
            path += source.text(field(attribute.node, "name"));
            if (is_command_attribute(path)) return true;
        }
    }
    return false;
}

// Appends the commands one top-level function definition or declaration declares.
Result<void> scan_item(TSNode item, const Source& source, std::vector<CommandSignature>& signatures) {
    if (!carries_command_marker(item, source)) return ok();
    std::vector<Child> specifiers;  // everything before the first declarator
    std::vector<TSNode> declarators;
    for (const auto& child : children_of(item)) {
        if (child.field == "declarator")
            declarators.push_back(child.node);
        else if (declarators.empty())
            specifiers.push_back(child);
    }
    for (TSNode declarator : declarators) {
        // `void f(int (&a)[3]);` also reads as a variable with an initializer,
        // and the parser takes that reading. A marked one is meant as a
        // command whose parameters cannot be read, not as a variable.
        if (is(declarator, "init_declarator") && is(field(declarator, "value"), "argument_list") &&
            is(field(declarator, "declarator"), "identifier"))
            return pattern_error(source.text(field(declarator, "declarator")));
        auto shape = function_shape(declarator);
        if (!shape) continue;  // a marked variable is no command
        const std::string name = compact_text(shape->name, source);
        // An out-of-line member definition has the object as implicit receiver.
        if (is(shape->name, "qualified_identifier")) return receiver_error(name);
        auto args = TRY(command_args(*shape, name, source));
        signatures.push_back({name, std::move(args), return_type(specifiers, declarator, *shape, source)});
    }
    return ok();
}

}  // namespace

nlohmann::ordered_json to_contract_json(const CommandSignature& signature) {
    auto args = nlohmann::ordered_json::array();
    for (const auto& arg : signature.args) {
        nlohmann::ordered_json object;
        object["name"] = arg.name;
        object["type"] = arg.type;
        args.push_back(std::move(object));
    }
    nlohmann::ordered_json object;
    object["command"] = signature.command;
    object["args"] = std::move(args);
    object["return_type"] = signature.return_type;
    return object;
}

bool is_command_attribute(std::string_view path) { return path == kCommandAttributePath; }

Result<std::vector<CommandSignature>> scan_command_signatures(std::string_view text) {
    if (text.size() > std::numeric_limits<uint32_t>::max()) return Error("source file is too large to parse");
    std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), tree_sitter_cpp()))
        return Error("the C++ grammar does not fit the tree-sitter runtime");
    TreePtr tree(ts_parser_parse_string(parser.get(), nullptr, text.data(), static_cast<uint32_t>(text.size())));
    if (!tree) return Error("the parser gave up");

    const Source source(text);
    const TSNode root = ts_tree_root_node(tree.get());
    if (auto error = first_syntax_error(root, TSNode{}, TSNode{}, source)) return Error(*error);

    std::vector<CommandSignature> signatures;
    for (const auto& child : children_of(root)) {
        TSNode item = child.node;
        // Template parameters do not matter; look at the templated function.
        if (is(item, "template_declaration")) {
            TSNode templated{};
            for (const auto& inner : children_of(item))
                if (is(inner.node, "function_definition") || is(inner.node, "declaration")) templated = inner.node;
            item = templated;
        }
        // Namespaces, classes, linkage blocks and everything else are not
        // translation-unit scope functions and are skipped unopened.
        if (is(item, "function_definition") || is(item, "declaration")) TRY(scan_item(item, source, signatures));
    }
    return signatures;
}

}  // namespace marlinde::contracts
