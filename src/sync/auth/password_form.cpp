#include "sync/auth/password_form.hpp"

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "sync/auth/browser_auth_request.hpp"
#include "sync/auth/http_request.hpp"

namespace marlinde::sync {
Result<std::string> decode_form_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            if (text.size() - i < 3) return Error("Cloud Sync password auth form has invalid encoding");
            int high = hex_digit_value(text[i + 1]);
            int low = hex_digit_value(text[i + 2]);
            if (high < 0 || low < 0)
                return Error("decode Cloud Sync password auth percent escape", Error("invalid digit found in string"));
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    TRY(context(check_utf8(out), "decode Cloud Sync password auth form value"));
    return out;
}

Result<std::string> required_form_field(const FormFields& fields, std::string_view name) {
    auto found = fields.find(name);
    std::string_view value = found == fields.end() ? std::string_view() : trim_white_space(found->second);
    if (value.empty()) return Error(fmt::format("Cloud Sync password auth {} is required", name));
    return std::string(value);
}

Result<PasswordAuthForm> parse_password_auth_form(std::string_view body, std::string_view pending_state) {
    FormFields fields;
    while (true) {
        std::size_t end = body.find('&');
        std::string_view piece = body.substr(0, end);
        if (!piece.empty()) {
            std::size_t equals = piece.find('=');
            std::string name = TRY(decode_form_value(piece.substr(0, equals)));
            std::string value =
                equals == std::string_view::npos ? std::string() : TRY(decode_form_value(piece.substr(equals + 1)));
            fields.insert_or_assign(std::move(name), std::move(value));
        }
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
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
        if (confirmation != form.password) return Error("Cloud Sync sign-up password confirmation does not match");
    }
    return form;
}

}  // namespace marlinde::sync
