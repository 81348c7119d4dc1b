#pragma once
// Writes a type back from its tokens: one space between tokens, none just
// inside "(...)" and "[...]", so `const std::vector<std::string>&` becomes
// "const std :: vector < std :: string > &".
#include <string>
#include <string_view>
#include <vector>

namespace marlinde::contracts {

std::string type_tokens_to_text(const std::vector<std::string_view>& tokens);

}  // namespace marlinde::contracts
