#include "core/names.hpp"

#include "core/unicode.hpp"

namespace marlinde {
namespace {

constexpr std::size_t kMaxNameBytes = 1024;
constexpr std::size_t kMaxNameCharacters = 80;

Result<ValidatedName> validate_name(std::string_view text, std::string_view subject) {
    // The byte limit applies before trimming, so a huge run of blanks is "too long", not "empty".
    if (text.size() > kMaxNameBytes) return Error(std::string(subject) + " is too long");
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return Error(std::string(subject) + " cannot be empty");
    if (count_scalar_values(trimmed) > kMaxNameCharacters)
        return Error(std::string(subject) + " cannot be longer than 80 characters");
    return ValidatedName{std::string(trimmed), to_lower_full(trimmed)};
}

}  // namespace

Result<ValidatedName> validate_space_name(std::string_view text) { return validate_name(text, "space name"); }

Result<ValidatedName> validate_space_type_name(std::string_view text) { return validate_name(text, "space type name"); }

}  // namespace marlinde
