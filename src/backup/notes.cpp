/*
 * Turns an item into a Markdown note and chooses the note's path within the archive. The path
 * joins a folder, picked by status, space and queue, with a file name made of a slug of the body
 * and the escaped id. The slug is for reading only and may repeat; the id is what keeps names
 * apart. Rendering is separate from the path and writes the item's fields as front matter ahead of
 * the unchanged body.
 */
#include "backup/notes.hpp"

#include <fmt/format.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "core/json/json_text.hpp"

namespace marlinde::backup {
namespace {

// Checked after each appended character, so a slug can pass it but no character is cut in half.
// The longest case is 47 bytes, a "-" and a four-byte letter, 52 in all.
constexpr std::size_t kSlugStopBytes = 48;

// Number categories beyond decimal digits count as well, so "²" and "½" stay in a slug.
bool is_alphanumeric(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// The full lower-case mapping of one character, as UTF-8.
std::string lower_full(UChar32 c) {
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, c);
    UChar lowered[16];
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name is ICU's root locale, so the result does not depend on the machine's
    // settings. One character can become several: "İ" yields "i" and a combining dot.
    int32_t length = u_strToLower(lowered, 16, source, source_length, "", &status);
    std::string out;
    if (U_FAILURE(status)) {
        char bytes[4];
        int32_t at = 0;
        U8_APPEND_UNSAFE(bytes, at, c);
        return std::string(bytes, static_cast<std::size_t>(at));
    }
    for (int32_t i = 0; i < length;) {
        UChar32 unit;
        U16_NEXT(lowered, i, length, unit);
        char bytes[4];
        int32_t at = 0;
        U8_APPEND_UNSAFE(bytes, at, unit);
        out.append(bytes, static_cast<std::size_t>(at));
    }
    return out;
}

void append_utf8(std::string& out, UChar32 c) {
    char bytes[4];
    int32_t at = 0;
    U8_APPEND_UNSAFE(bytes, at, c);
    out.append(bytes, static_cast<std::size_t>(at));
}

// The id as a part of a file name. Ids the program makes are letters, digits,
// "_" and "-" and stand as they are; any other byte of an id another device
// wrote ("/", "..", a control character) is written "%" and two hex digits,
// "%" itself included, so the note stays one plain file of its folder and
// two ids never share a name.
std::string note_name_id(std::string_view id) {
    std::string out;
    out.reserve(id.size());
    for (char c : id) {
        // Works on bytes, so a letter outside ASCII is escaped byte by byte: "é" in UTF-8 becomes
        // "%C3%A9".
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (plain)
            out.push_back(c);
        else
            out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
    return out;
}

std::string note_file_name(const ConsumableItem& item) {
    return slugify_note_segment(item.body).value_or("capture") + "-" + note_name_id(item.id) + ".md";
}

}  // namespace

std::optional<std::string> slugify_note_segment(std::string_view text) {
    std::string slug;
    bool separated = false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    bool stopped = false;
    for (int32_t i = 0; i < length && !stopped;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for malformed UTF-8, which then acts as a separator like
        // a space or punctuation. A run of separators adds a single "-".
        if (c >= 0 && is_alphanumeric(c)) {
            std::string lowered = lower_full(c);
            for (int32_t j = 0, n = static_cast<int32_t>(lowered.size()); j < n;) {
                UChar32 unit;
                U8_NEXT(reinterpret_cast<const std::uint8_t*>(lowered.data()), j, n, unit);
                append_utf8(slug, unit);
                if (slug.size() >= kSlugStopBytes) {
                    stopped = true;
                    break;
                }
            }
            separated = false;
        } else if (!separated) {
            slug.push_back('-');
            separated = true;
        }
    }
    // A separator at either end of the text leaves a "-" there: "  A  b  " has become "-a-b-" and
    // is trimmed to "a-b". With nothing but "-" there is no slug, and callers put in their own
    // word.
    std::size_t begin = slug.find_first_not_of('-');
    if (begin == std::string::npos) return std::nullopt;
    std::size_t end = slug.find_last_not_of('-');
    return slug.substr(begin, end + 1 - begin);
}

std::string backup_note_path(const ConsumableItem& item) {
    std::string file = note_file_name(item);
    // Tested before the space, so a deleted item goes to the trash folder whichever space it
    // belonged to.
    if (item.status == ItemStatus::Deleted) return "notes/trash/" + file;
    if (item.space_id == "space_general")
        return item.queue_id == QueueId::Questions ? "notes/questions/" + file : "notes/inbox/" + file;
    // Spaces whose names give the same slug share a folder; the item id in the file name still
    // separates their notes.
    return "notes/spaces/" + slugify_note_segment(item.space_name).value_or("space") + "/" +
           std::string(to_text(item.queue_id)) + "-" + file;
}

void push_note_front_matter_line(std::string& note, std::string_view key, const std::optional<std::string>& value) {
    note.append(key);
    note.append(": ");
    if (value)
        json::append_json_string(note, *value);
    else
        note.append("null");
    note.push_back('\n');
}

std::string render_backup_note(const ConsumableItem& item) {
    std::string note;
    note.reserve(512 + item.body.size());
    note.append("---\n");
    // An optional string does not convert implicitly from a string_view, hence the explicit copy.
    auto text = [](std::string_view value) { return std::optional<std::string>(std::string(value)); };
    push_note_front_matter_line(note, "id", item.id);
    push_note_front_matter_line(note, "queueId", text(to_text(item.queue_id)));
    push_note_front_matter_line(note, "spaceId", item.space_id);
    push_note_front_matter_line(note, "spaceName", item.space_name);
    push_note_front_matter_line(note, "status", text(to_text(item.status)));
    push_note_front_matter_line(note, "kind", text(to_text(item.kind)));
    push_note_front_matter_line(note, "bodyFormat", item.body_format);
    push_note_front_matter_line(note, "source", item.source);
    push_note_front_matter_line(note, "createdAt", item.created_at);
    push_note_front_matter_line(note, "updatedAt", item.updated_at);
    push_note_front_matter_line(note, "deletedAt", item.deleted_at);
    push_note_front_matter_line(note, "purgeAfter", item.purge_after);
    push_note_front_matter_line(note, "starredAt", item.starred_at);
    note.append("---\n\n");
    // The body goes in unescaped and may itself contain "---" lines, so the front matter ends at
    // the first such line after the opening one.
    note.append(item.body);
    note.push_back('\n');
    return note;
}

}  // namespace marlinde::backup
