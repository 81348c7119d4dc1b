#include "core/item_row_json.hpp"

#include <array>

#include "core/json/json_text.hpp"
#include "core/records/item_json.hpp"
#include "core/row_mapping.hpp"

namespace marlinde {
namespace {

enum class Read { Text, OptionalText, Status, Kind, Queue };

// The record's members before "assets", in its order, with the column each
// comes from and how map_item_row reads it.
struct Member {
    int column;
    Read read;
};
using C = ItemSelectColumn;
constexpr std::array<Member, 15> kMembers{{
    {C::Id, Read::Text},
    {C::Body, Read::Text},
    {C::BodyFormat, Read::Text},
    {C::Status, Read::Status},
    {C::Kind, Read::Kind},
    {C::QueueId, Read::Queue},
    {C::SpaceId, Read::Text},
    {C::SpaceName, Read::Text},
    {C::SortKey, Read::Text},
    {C::Source, Read::Text},
    {C::CreatedAt, Read::Text},
    {C::UpdatedAt, Read::Text},
    {C::DeletedAt, Read::OptionalText},
    {C::PurgeAfter, Read::OptionalText},
    {C::StarredAt, Read::OptionalText},
}};

// "{\"id\":", ",\"body\":", ... "," "\"assets\":": the names as the record's
// description gives them, written once.
const std::array<std::string, kMembers.size() + 1>& member_heads() {
    static const auto heads = [] {
        std::array<std::string, kMembers.size() + 1> texts;
        const auto& fields = json::spec_of<ConsumableItem>().fields();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            texts[i] = i == 0 ? "{" : ",";
            json::append_json_string(texts[i], fields[i].name);
            texts[i] += ':';
        }
        return texts;
    }();
    return heads;
}

// The enumeration's text when the stored one names a value.
template <class E>
std::optional<std::string_view> enumeration_text(std::string_view stored, Result<E> (*parse)(std::string_view)) {
    auto value = parse(stored);
    if (!value) return std::nullopt;
    return to_text(*value);
}

// Writes the row when every column reads as map_item_row reads it; false,
// with a part of the row written, when one does not.
bool append_when_well_formed(const sql::Row& row, std::string& out) {
    if (!row.columns_begin_with(kItemSelectColumns)) return false;
    const auto& heads = member_heads();
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
        const Member& member = kMembers[i];
        out += heads[i];
        if (member.read == Read::OptionalText && row.is_null_at(member.column)) {
            json::append_json_null(out);
            continue;
        }
        auto stored = row.stored_text_at(member.column);
        if (!stored) return false;
        std::optional<std::string_view> text;
        switch (member.read) {
            case Read::Status: text = enumeration_text(*stored, deserialize_item_status); break;
            case Read::Kind: text = enumeration_text(*stored, deserialize_item_kind); break;
            case Read::Queue: text = enumeration_text(*stored, deserialize_queue_id); break;
            default:
                if (!json::append_well_formed_json_string(out, *stored)) return false;
                continue;
        }
        if (!text) return false;
        json::append_json_string(out, *text);
    }
    out += heads.back();
    return true;
}

}  // namespace

Result<void> append_item_row_json_head(const sql::Row& row, std::string& out) {
    const std::size_t start = out.size();
    if (append_when_well_formed(row, out)) return ok();
    out.resize(start);
    // The mapper names what does not read; should it take the row after all,
    // its record is written, which ends with the empty assets and the brace.
    auto item = TRY(map_item_row(row));
    json::write(item, out);
    out.resize(out.size() - std::string_view("[]}").size());
    return ok();
}

}  // namespace marlinde
