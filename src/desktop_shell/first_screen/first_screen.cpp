/*
 * Puts a ready-drawn copy of the item list into the main window's HTML, ahead of the page's root
 * element. The store gives four lists as JSON text; each is scanned for its count, and only the
 * leading inbox items are parsed and turned into rows. Rows and counts then fill the {{name}}
 * places of a template that itself comes from JSON. Errors travel up as Result values to
 * main_window_document, which logs them and falls back to the page without the copy.
 */
#include "desktop_shell/first_screen/first_screen.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <array>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/html_text.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/records/item_json.hpp"
#include "core/store_facade/items/query.hpp"

namespace marlinde::desktop_shell {

namespace {

// The length of the white space (as the page's script counts it: ASCII
// white space, line and paragraph separators, no-break and other Unicode
// spaces, the byte order mark) that starts `text`, or 0.
std::size_t white_space_at(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty()) return 0;
    const unsigned char first = byte(0);
    if (first == ' ' || (first >= '\t' && first <= '\r')) return 1;
    // The two-byte space is tested before the size check below, so one at the very end of the text
    // is still seen.
    if (first == 0xC2 && text.size() >= 2 && byte(1) == 0xA0) return 2;  // U+00A0
    if (text.size() < 3) return 0;
    const unsigned second = byte(1);
    const unsigned third = byte(2);
    if (first == 0xE1 && second == 0x9A && third == 0x80) return 3;  // U+1680
    // U+2000 to U+200A are the bytes E2 80 80 to E2 80 8A, hence one range test for the third
    // byte.
    if (first == 0xE2 && second == 0x80 && (third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF))
        return 3;                                                     // U+2000-200A, U+2028, U+2029, U+202F
    if (first == 0xE2 && second == 0x81 && third == 0x9F) return 3;  // U+205F
    if (first == 0xE3 && second == 0x80 && third == 0x80) return 3;  // U+3000
    if (first == 0xEF && second == 0xBB && third == 0xBF) return 3;  // U+FEFF
    return 0;
}

// Runs of white space become single blanks, none at either end, as the page
// shows a body in its rows.
std::string collapse_white_space(std::string_view text) {
    std::string out;
    bool pending_blank = false;
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t space = white_space_at(text.substr(at)); space > 0) {
            // A blank is only noted here and written when more text follows, so trailing white
            // space vanishes. While `out` is empty none is noted, so leading white space vanishes
            // too: "  a \n b " becomes "a b".
            pending_blank = !out.empty();
            at += space;
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        // Copies one byte at a time; the continuation bytes of a UTF-8 character cannot start a
        // space, so characters stay whole.
        out += text[at++];
    }
    return out;
}

// `text` with each {{name}} replaced by the value `lookup` gives; a name it
// does not know is a template that does not fit this program.
Result<std::string> fill(std::string_view text,
                         const std::function<std::optional<std::string_view>(std::string_view)>& lookup) {
    std::string out;
    out.reserve(text.size());
    while (true) {
        const std::size_t open = text.find("{{");
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find("}}", open);
        if (close == std::string_view::npos) return Error("first screen template: an unclosed place");
        const std::string_view name = text.substr(open + 2, close - open - 2);
        const auto value = lookup(name);
        if (!value) return Error(fmt::format("first screen template: unknown place {}", name));
        out.append(text.substr(0, open));
        out.append(*value);
        // Moves on in the template only. Inserted values are not searched for places, so a body
        // containing "{{inbox}}" stays as text.
        text.remove_prefix(close + 2);
    }
    out.append(text);
    return out;
}

struct ArrayScan {
    std::size_t count = 0;
    std::size_t leading_end = 0;  // just after the last of the leading elements
};

// Counts the elements of a JSON array as the list command writes it, and
// finds where its first `leading` elements end, without reading them.
Result<ArrayScan> scan_array(std::string_view text, std::size_t leading) {
    ArrayScan scan;
    std::size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos || text[at] != '[') return Error("item list: not a JSON array");
    // Depth is 1 directly inside the outer array, the only level where commas separate elements
    // and elements are counted.
    int depth = 0;
    bool in_element = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            // Brackets and commas inside a string must not count, so strings are skipped whole. A
            // backslash skips the next character too, so \" does not end the string.
            for (++at; at < text.size() && text[at] != '"'; ++at)
                if (text[at] == '\\') ++at;
            continue;
        }
        if (c == '[' || c == '{') {
            if (depth == 1 && !in_element) {
                in_element = true;
                ++scan.count;
            }
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0) {
                // Reached with no more elements than asked for, so the whole list leads and its
                // end is the closing bracket. An empty array leaves leading_end at 0.
                if (in_element && scan.count <= leading) scan.leading_end = at;
                return scan;
            }
        } else if (c == ',' && depth == 1) {
            // With `leading` 2, "[{},{},{}]" has its second comma at index 6, so leading_end is 6
            // and the text before it is "[{},{}".
            if (scan.count == leading) scan.leading_end = at;
            in_element = false;
        } else if (depth == 1 && !in_element && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            in_element = true;
            ++scan.count;
        }
    }
    return Error("item list: the JSON array is not closed");
}

std::string asset_count(const FirstScreenTemplate& screen, const ConsumableItem& item) {
    if (item.assets.empty()) return {};
    // The images text is used only if every asset is an image; one of another kind selects the
    // files text.
    bool all_images = true;
    for (const auto& asset : item.assets) all_images = all_images && asset.kind == "image";
    const std::string count = std::to_string(item.assets.size());
    auto filled = fill(all_images ? screen.images : screen.files,
                       [&](std::string_view name) -> std::optional<std::string_view> {
                           if (name == "count") return count;
                           return std::nullopt;
                       });
    // A template error here costs the row only its asset text; the row itself is still built.
    return filled ? std::move(*filled) : std::string();
}

Result<std::string> render_row(const FirstScreenTemplate& screen, const ConsumableItem& item, bool current,
                               const ClockTime& clock_time) {
    // These strings are made up front because the lookup returns views into them, which must stay
    // valid until fill has copied them.
    const std::string space = html_text(item.space_name);
    const std::string body = html_text(collapse_white_space(item.body));
    const std::string date_time = html_text(item.created_at);
    const std::string time = html_text(clock_time(item.created_at));
    const std::string assets = asset_count(screen, item);
    return fill(screen.row, [&](std::string_view name) -> std::optional<std::string_view> {
        if (name == "rowClass") return current ? "item-row selected" : "item-row";
        if (name == "current") return current ? "true" : "false";
        if (name == "kind") return item.kind == ItemKind::Question ? "Question" : "Plain";
        if (name == "star") return item.starred_at ? std::string_view(screen.star) : std::string_view();
        if (name == "assets") return assets;
        if (name == "space") return space;
        if (name == "body") return body;
        if (name == "dateTime") return date_time;
        if (name == "time") return time;
        return std::nullopt;
    });
}

// Milliseconds since the epoch of "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)".
std::optional<double> epoch_millis(std::string_view text) {
    // Reads exactly `digits` characters; if from_chars stops early, as on "1a", there is no value.
    const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        if (at + digits > text.size()) return std::nullopt;
        int value = 0;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + digits, value);
        if (error != std::errc() || end != text.data() + at + digits) return std::nullopt;
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // The length test comes before the indexing, so the separators and text[19] below are known to
    // exist.
    if (!year || !month || !day || !hour || !minute || !second || text.size() < 20 || text[4] != '-' ||
        text[7] != '-' || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // date.ok() rejects days such as February 30. Second 60 is let in for a leap second and
    // counted as 59 below.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    std::size_t at = 19;
    double millis = 0;
    if (text[at] == '.') {
        const std::size_t digits_start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == digits_start) return std::nullopt;
        // At most three digits are kept and shorter fractions are padded: ".5" becomes "500", so
        // 500 ms, and ".1239" gives 123.
        std::string fraction(text.substr(digits_start, std::min<std::size_t>(at - digits_start, 3)));
        fraction.resize(3, '0');
        millis = std::stoi(fraction);
    }
    int offset_minutes = 0;
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto offset_hours = number(at + 1, 2), offset_mins = number(at + 4, 2);
        if (!offset_hours || !offset_mins || *offset_hours > 23 || *offset_mins > 59) return std::nullopt;
        // "+05:30" gives 330 and "-05:30" gives -330. The offset is subtracted below because local
        // time east of UTC runs ahead of it.
        offset_minutes = (zone[0] == '-' ? -1 : 1) * (*offset_hours * 60 + *offset_mins);
    } else {
        return std::nullopt;
    }
    const auto days = sys_days(date).time_since_epoch().count();
    // "1970-01-02T01:00:00+01:00" is 1 day in, so 86400 + 3600 - 3600 = 86400 seconds, or 86400000
    // ms.
    const double seconds = static_cast<double>(days) * 86400.0 + *hour * 3600.0 + *minute * 60.0 +
                           std::min(*second, 59) - offset_minutes * 60.0;
    return seconds * 1000.0 + millis;
}

}  // namespace

Result<FirstScreenTemplate> parse_first_screen_template(std::string_view json) {
    // With exceptions off, broken JSON yields a discarded value, which is not an object, so the
    // check below catches it as well.
    const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_object()) return Error("first screen template: not a JSON object");
    FirstScreenTemplate screen;
    // Pairs each member's JSON name with the field of `screen` it fills. All five must be present
    // as strings; other members are ignored.
    const std::array<std::pair<const char*, std::string*>, 5> members{{{"frame", &screen.frame},
                                                                        {"row", &screen.row},
                                                                        {"star", &screen.star},
                                                                        {"images", &screen.images},
                                                                        {"files", &screen.files}}};
    for (const auto& [name, member] : members) {
        const auto found = value.find(name);
        if (found == value.end() || !found->is_string())
            return Error(fmt::format("first screen template: no text member {}", name));
        *member = found->get<std::string>();
    }
    return screen;
}

ClockTime locale_clock_time() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> patterns(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // The skeleton the page's two-digit hour and minute ask for: the locale's own hour cycle.
    const icu::UnicodeString pattern =
        U_SUCCESS(status) ? patterns->getBestPattern(icu::UnicodeString("jjmm"), UDATPG_MATCH_HOUR_FIELD_LENGTH, status)
                          : icu::UnicodeString();
    // std::function needs a copyable callable and a unique_ptr is not, so a shared_ptr wraps it;
    // copies of the clock share one formatter.
    auto format = std::make_shared<std::unique_ptr<icu::SimpleDateFormat>>(
        U_SUCCESS(status) ? new icu::SimpleDateFormat(pattern, locale, status) : nullptr);
    // A failure in any step above ends up in `status`, so one check here covers them all. The
    // formatter is then null, and the clock returns an empty text for every time it is given.
    if (U_FAILURE(status)) format->reset();
    return [format](std::string_view rfc3339) -> std::string {
        const auto millis = epoch_millis(rfc3339);
        if (!millis || !*format) return {};
        icu::UnicodeString text;
        (*format)->format(*millis, text);
        // The web views' script engines write the narrow no-break space of
        // newer locale data ("08:05\u202FAM") as a plain blank, for pages
        // written against the older; so does the page's time here.
        text.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), icu::UnicodeString(" "));
        std::string out;
        text.toUTF8String(out);
        return out;
    };
}

Result<std::string> render_first_screen(const FirstScreenTemplate& screen, const FirstScreenLists& lists,
                                        const ClockTime& clock_time) {
    const ArrayScan inbox = TRY(scan_array(lists.inbox, kFirstScreenRows));
    // A `leading` of 0 asks for the count alone; leading_end stays 0 and is not used for these
    // lists.
    const ArrayScan questions = TRY(scan_array(lists.questions, 0));
    const ArrayScan starred = TRY(scan_array(lists.starred, 0));
    const ArrayScan trash = TRY(scan_array(lists.trash, 0));
    std::string rows;
    if (inbox.count > 0) {
        // The text is cut just before the comma or bracket that follows the last wanted item and
        // closed again, so the parser reads at most kFirstScreenRows items however long the inbox
        // is.
        std::string leading(std::string_view(lists.inbox).substr(0, inbox.leading_end));
        leading += ']';
        const auto items = TRY(deserialize_consumable_item(leading));
        for (std::size_t i = 0; i < items.size(); ++i) rows += TRY(render_row(screen, items[i], i == 0, clock_time));
    }
    // The last sum leaves out the starred items: 5 inbox, 2 questions, 3 starred and 1 trash give
    // 8.
    const std::string counts[] = {std::to_string(inbox.count), std::to_string(questions.count),
                                  std::to_string(starred.count), std::to_string(trash.count),
                                  std::to_string(inbox.count + questions.count + trash.count)};
    return fill(screen.frame, [&](std::string_view name) -> std::optional<std::string_view> {
        if (name == "rows") return rows;
        if (name == "inbox") return counts[0];
        if (name == "questions") return counts[1];
        if (name == "starred") return counts[2];
        if (name == "trash") return counts[3];
        if (name == "insights") return counts[4];
        return std::nullopt;
    });
}

Result<std::string> place_first_screen(std::string_view index_html, std::string_view first_screen) {
    constexpr std::string_view kRoot = "<div id=\"root\">";
    const std::size_t root = index_html.find(kRoot);
    if (root == std::string_view::npos) return Error("index.html has no root element");
    std::string page;
    // The two wrapper tags take 54 characters, so 64 covers them and the page is built without
    // growing again.
    page.reserve(index_html.size() + first_screen.size() + 64);
    page.append(index_html.substr(0, root));
    // `inert` keeps focus and clicks away from the copy, and aria-hidden keeps it from screen
    // readers. It stands before the root element as a sibling, not inside it.
    page += "<div id=\"first-screen\" inert aria-hidden=\"true\">";
    page.append(first_screen);
    page += "</div>";
    page.append(index_html.substr(root));
    return page;
}

std::string main_window_document(LocalStore& store, std::string index_html, std::string_view template_json,
                                 const ClockTime& clock_time) {
    // The lambda gives TRY a function of its own to leave, so a failed step ends here and the
    // outer function still has a page to return.
    auto page = [&]() -> Result<std::string> {
        const FirstScreenTemplate screen = TRY(parse_first_screen_template(template_json));
        FirstScreenLists lists;
        lists.inbox = TRY(list_items_json_in_store(store, "inbox", std::nullopt));
        lists.questions = TRY(list_items_json_in_store(store, "questions", std::nullopt));
        lists.starred = TRY(list_items_json_in_store(store, "starred", std::nullopt));
        lists.trash = TRY(list_items_json_in_store(store, "trash", std::nullopt));
        const std::string first_screen = TRY(render_first_screen(screen, lists, clock_time));
        return place_first_screen(index_html, first_screen);
    }();
    if (page) return std::move(*page);
    log_message(LogLevel::Warn, kWindowLogTarget,
                fmt::format("main window page without its first screen error={}", page.error().joined()));
    // The page was assembled in a separate string, so index_html is still whole here.
    return index_html;
}

}  // namespace marlinde::desktop_shell
