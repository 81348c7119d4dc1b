/*
 * Joins the tokens in one pass, looking only at the current token and the one before it.
 */
#include "type_text.hpp"

namespace marlinde::contracts {

std::string type_tokens_to_text(const std::vector<std::string_view>& tokens) {
    std::string text;
    std::string_view previous;
    for (std::string_view token : tokens) {
        const bool after_opening = previous == "(" || previous == "[";
        const bool closing = token == ")" || token == "]";
        // The tokens f, (, int, ) give "f (int)".
        if (!text.empty() && !after_opening && !closing) text += ' ';
        text += token;
        previous = token;
    }
    return text;
}

}  // namespace marlinde::contracts
