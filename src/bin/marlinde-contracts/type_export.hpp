#pragma once
// `export-types`: the TypeScript declarations of the UI contract types,
// rendered from their descriptions.
#include <string>
#include <string_view>

#include "type_descriptions.hpp"

namespace marlinde::contracts {

struct RenderSettings {
    std::string_view integer64_text = "number";  // TypeScript text for 64-bit integers
};

std::string render_value_type(const ValueType& type, const RenderSettings& settings);
std::string render_body(const TypeDescription& type, const RenderSettings& settings);
// "type <name> = <body>;"
std::string render_declaration(const TypeDescription& type, const RenderSettings& settings);

// Every declaration in order, separated by an empty line, no final line feed.
std::string export_types();

}  // namespace marlinde::contracts
