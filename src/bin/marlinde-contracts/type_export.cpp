/*
 * Builds TypeScript text from the inside out: a value type becomes a string, fields or union
 * members are joined into a body, and the body is wrapped in a declaration. The settings travel
 * down unchanged to the one place that reads them, the text for 64-bit integers. No function here
 * reports an error, so a wrong description shows up only as wrong text.
 */
#include "type_export.hpp"

#include <type_traits>

namespace marlinde::contracts {
namespace {

std::string join(const std::vector<std::string_view>& parts, std::string_view separator, bool quoted) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        // Literal values are lowercase words, digits, '-' and '_': nothing to escape.
        if (quoted) out += '"';
        out += parts[i];
        if (quoted) out += '"';
    }
    return out;
}

std::string base_text(const ValueType& type, const RenderSettings& settings) {
    switch (type.base) {
        case ValueBase::Text: return "string";
        case ValueBase::Flag: return "boolean";
        case ValueBase::Integer: return "number";
        case ValueBase::Integer64: return std::string(settings.integer64_text);
        case ValueBase::Declared:
        case ValueBase::Fixed: return std::string(type.text);
        case ValueBase::LiteralUnion: return join(type.literals, " | ", true);
    }
    // Reached only for a value outside the enum, because each enumerator returns from the switch.
    return {};
}

}  // namespace

std::string render_value_type(const ValueType& type, const RenderSettings& settings) {
    std::string text = base_text(type, settings);
    // The order of the wraps decides the meaning: Nullable then List turns "string" into "string |
    // null" and then "Array<string | null>", while List then Nullable gives "Array<string> |
    // null".
    for (ValueWrap wrap : type.wraps) {
        if (wrap == ValueWrap::Nullable)
            text += " | null";
        else
            text = "Array<" + text + ">";
    }
    return text;
}

std::string render_body(const TypeDescription& type, const RenderSettings& settings) {
    return std::visit(
        [&](const auto& body) -> std::string {
            using Body = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<Body, LiteralUnionBody>) {
                return join(body.values, " | ", true);
            } else if constexpr (std::is_same_v<Body, DeclaredUnionBody>) {
                return join(body.members, " | ", false);
            } else {
                // Each field brings its own leading space and trailing comma, so a text `id` and
                // an optional flag `ok` give "{ id: string, ok?: boolean, }", and no fields give
                // "{ }".
                std::string out = "{";
                for (const auto& field : body.fields) {
                    out += ' ';
                    out += field.name;
                    if (field.optional) out += '?';
                    out += ": " + render_value_type(field.type, settings) + ",";
                }
                return out + " }";
            }
        },
        type.body);
}

std::string render_declaration(const TypeDescription& type, const RenderSettings& settings) {
    return "type " + std::string(type.name) + " = " + render_body(type, settings) + ";";
}

std::string export_types() {
    const RenderSettings settings{.integer64_text = "number"};
    std::string text;
    for (const auto& type : ui_contract_types()) {
        if (!text.empty()) text += "\n\n";
        text += render_declaration(type, settings);
    }
    return text;
}

}  // namespace marlinde::contracts
