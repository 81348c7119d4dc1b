#include "pretty_json.hpp"

#include <cstdio>
#include <cstdlib>

namespace marlinde::contracts {

std::string contract_json_text(const nlohmann::ordered_json& value) {
    try {
        // ensure_ascii off: non-ASCII text stays as UTF-8; only control
        // characters, '"' and '\' are escaped.
        return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        // Every text here comes from our own tables or from files already
        // checked as UTF-8, so this is a bug, not an input failure.
        std::fputs("contract evidence serializes\n", stderr);
        std::abort();
    }
}

}  // namespace marlinde::contracts
