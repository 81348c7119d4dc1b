/*
 * Answers questions about a JSON text by running the non-building grammar reader over it once,
 * then asking the reader what it noted on the way.
 */
#include "core/json/json_syntax.hpp"

#include "core/json/json_grammar.hpp"

namespace marlinde::json {
namespace {

// A member name as written in the text, quotes included.
std::string decode_member_name(std::string_view raw) {
    const std::string_view inner = raw.substr(1, raw.size() - 2);
    // Without a backslash the written name is already the decoded one, so no second reader is
    // needed.
    if (inner.find('\\') == std::string_view::npos) return std::string(inner);
    std::string decoded;
    grammar::Reader<true> reader(raw);
    if (auto value = reader.document(); value && value->is_string()) decoded = value->get<std::string>();
    return decoded;
}

}  // namespace

bool is_json_text(std::string_view text) { return grammar::Reader<false>(text).document().has_value(); }

std::optional<bool> json_text_has_member(std::string_view text, std::string_view name) {
    grammar::Reader<false> reader(text);
    reader.watch_member(name);
    // A match found before a fault does not count; the whole text must pass first.
    if (!reader.document()) return std::nullopt;
    return reader.watched_member_seen();
}

JsonTextOutline outline_json_text(std::string_view text) {
    JsonTextOutline outline;
    std::vector<grammar::RawMember> members;
    grammar::Reader<false> reader(text, grammar::kAnyDepth, &members);
    outline.well_formed = reader.document().has_value();
    outline.depth = reader.deepest();
    outline.object = reader.outermost_object();
    outline.members.reserve(members.size());
    // For ill-formed text this still lists the members whose values were complete before the
    // fault.
    for (const auto& member : members) outline.members.push_back({decode_member_name(member.name), member.value});
    return outline;
}

}  // namespace marlinde::json
