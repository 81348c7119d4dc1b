/*
 * Hands the whole text to a temporary grammar reader and returns its result unchanged.
 */
#include "core/json/value_parser.hpp"

#include "core/json/json_grammar.hpp"

namespace marlinde::json {

std::optional<nlohmann::json> parse_json_value(std::string_view text) { return grammar::Reader<true>(text).document(); }

}  // namespace marlinde::json
