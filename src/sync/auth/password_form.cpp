/*
 * Turns a posted form body into a checked login or sign-up request. The body is split into pairs,
 * each name and value is decoded into a map, and the fields are then read from that map in a fixed
 * order, the first failure ending the work.
 */
#include "sync/auth/password_form.hpp"

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "sync/auth/browser_auth_request.hpp"
#include "sync/auth/http_request.hpp"

namespace marlinde::sync {

Result<std::string> decode_form_value(std::string_view text) {
    auto out = decode_form_bytes(text, FormEscapes::Strict);
    if (!out && out.error() == FormEscapeFault::Short)
        return Error("Cloud Sync password auth form has invalid encoding");
    if (!out) return Error("decode Cloud Sync password auth percent escape", Error("invalid digit found in string"));
    // Checked after decoding, because a character such as "%C3%A9" is valid only once its bytes
    // stand together.
    TRY(context(check_utf8(*out), "decode Cloud Sync password auth form value"));
    return std::move(*out);
}

Result<std::string> required_form_field(const FormFields& fields, std::string_view name) {
    auto found = fields.find(name);
    std::string_view value = found == fields.end() ? std::string_view() : trim_white_space(found->second);
    if (value.empty()) return Error(fmt::format("Cloud Sync password auth {} is required", name));
    return std::string(value);
}

Result<PasswordAuthForm> parse_password_auth_form(std::string_view body, std::string_view pending_state) {
    FormFields fields;
    // The whole body is decoded before a field is looked at, so a broken escape in an unused field
    // also fails the form.
    for (auto [encoded_name, encoded_value] : split_form_pairs(body)) {
        std::string name = TRY(decode_form_value(encoded_name));
        std::string value = TRY(decode_form_value(encoded_value));
        fields.insert_or_assign(std::move(name), std::move(value));
    }

    std::string state = TRY(required_form_field(fields, "state"));
    if (!constant_time_equals(state, pending_state)) return Error("Cloud Sync password auth state mismatch");
    std::string mode = TRY(required_form_field(fields, "mode"));
    if (mode != "login" && mode != "signup") return Error("Cloud Sync password auth mode is invalid");

    PasswordAuthForm form;
    form.email = TRY(required_form_field(fields, "email"));
    form.password = TRY(required_form_field(fields, "password"));
    form.sign_up = mode == "signup";
    if (form.sign_up) {
        std::string confirmation = TRY(required_form_field(fields, "password_confirm"));
        // Both texts are already trimmed here, so " pw " matches "pw".
        if (confirmation != form.password) return Error("Cloud Sync sign-up password confirmation does not match");
    }
    return form;
}

}  // namespace marlinde::sync
