#pragma once
// The e-mail and password form that the start page posts to the listener
// (application/x-www-form-urlencoded), for signing in or signing up.
#include <map>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::sync {

struct PasswordAuthForm {
    std::string email;
    std::string password;
    bool sign_up = false;

    bool operator==(const PasswordAuthForm&) const = default;
};

using FormFields = std::map<std::string, std::string, std::less<>>;

// Checks the form's state against the pending one, then its mode, e-mail,
// password and (signing up) the confirmation; every value is trimmed.
Result<PasswordAuthForm> parse_password_auth_form(std::string_view body, std::string_view pending_state);
// The field's trimmed value; "Cloud Sync password auth {} is required" when missing or blank.
Result<std::string> required_form_field(const FormFields& fields, std::string_view name);
// "+" is a space and "%XX" a byte; a short or non-hexadecimal escape and a
// result that is not UTF-8 fail.
Result<std::string> decode_form_value(std::string_view text);

}  // namespace marlinde::sync
