#include "core/json/json_syntax.hpp"

#include "core/json/json_grammar.hpp"

namespace marlinde::json {

bool is_json_text(std::string_view text) { return grammar::Reader<false>(text).document().has_value(); }

}  // namespace marlinde::json
