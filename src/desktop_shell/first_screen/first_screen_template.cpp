// The first screen from the web build's template: the frame with the four
// counts, and a row for each of the inbox's first items.
#include <array>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/html_text.hpp"
#include "desktop_shell/first_screen/first_screen.hpp"
#include "desktop_shell/first_screen/white_space.hpp"

namespace marlinde::desktop_shell {

namespace {

// `text` with each {{name}} replaced by the value `lookup` gives; a name it
// does not know is a template that does not fit this program.
Result<std::string> fill(std::string_view text,
                         const std::function<std::optional<std::string_view>(std::string_view)>& lookup) {
    // The text is used up from the front and values go straight to the output, so a value is never
    // searched for places: a body that contains {{time}} is shown as typed. For "a{{x}}b", open is
    // 1 and close is 4, the name is the one character at 3, and removing 6 characters leaves "b".
    std::string out;
    out.reserve(text.size());
    while (true) {
        const std::size_t open = text.find("{{");
        if (open == std::string_view::npos) break;
        // Searching from the opening braces leaves a stray "}}" earlier in the text as plain text.
        const std::size_t close = text.find("}}", open);
        if (close == std::string_view::npos) return Error("first screen template: an unclosed place");
        const std::string_view name = text.substr(open + 2, close - open - 2);
        const auto value = lookup(name);
        if (!value) return Error(fmt::format("first screen template: unknown place {}", name));
        out.append(text.substr(0, open));
        out.append(*value);
        text.remove_prefix(close + 2);
    }
    out.append(text);
    return out;
}

// One attachment of another kind is enough for the files text: two images give the images text
// with 2, an image and two files give the files text with 3. An item without attachments adds
// nothing to its row.
std::string asset_count(const FirstScreenTemplate& screen, const ConsumableItem& item) {
    if (item.assets.empty()) return {};
    bool all_images = true;
    for (const auto& asset : item.assets) all_images = all_images && asset.kind == "image";
    const std::string count = std::to_string(item.assets.size());
    auto filled = fill(all_images ? screen.images : screen.files,
                       [&](std::string_view name) -> std::optional<std::string_view> {
                           if (name == "count") return count;
                           return std::nullopt;
                       });
    // A place other than {{count}} in the chosen text leaves the row without its attachment label;
    // the rest of the screen is still drawn.
    return filled ? std::move(*filled) : std::string();
}

// The lookup hands out views, so the values are built as locals first and live until fill has
// copied them. Each one that comes from the item is escaped here, because fill inserts what it
// gets unchanged.
Result<std::string> render_row(const FirstScreenTemplate& screen, const ConsumableItem& item, bool current,
                               const ClockTime& clock_time) {
    const std::string space = html_text(item.space_name);
    // White space is collapsed on the raw body, before escaping, so that it works on the user's
    // characters and not on entities.
    const std::string body = html_text(collapse_white_space(item.body));
    const std::string date_time = html_text(item.created_at);
    const std::string time = html_text(clock_time(item.created_at));
    const std::string assets = asset_count(screen, item);
    return fill(screen.row, [&](std::string_view name) -> std::optional<std::string_view> {
        if (name == "rowClass") return current ? "item-row selected" : "item-row";
        if (name == "current") return current ? "true" : "false";
        if (name == "kind") return item.kind == ItemKind::Question ? "Question" : "Plain";
        // The star is markup from the template and goes in unescaped, as the attachment label
        // does. An item that is not starred fills the place with nothing, which differs from
        // nullopt: that would fail the row.
        if (name == "star") return item.starred_at ? std::string_view(screen.star) : std::string_view();
        if (name == "assets") return assets;
        if (name == "space") return space;
        if (name == "body") return body;
        if (name == "dateTime") return date_time;
        if (name == "time") return time;
        return std::nullopt;
    });
}

}  // namespace

Result<FirstScreenTemplate> parse_first_screen_template(std::string_view json) {
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // either, so the next check covers both cases.
    const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_object()) return Error("first screen template: not a JSON object");
    FirstScreenTemplate screen;
    // Pairs each JSON name with the field it fills. All five must be present as strings, or the
    // caller gets an error and no half-filled template; further members are ignored.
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

// A row that cannot be filled fails the whole screen through TRY. With no items, rows stays empty
// and the frame is still filled.
Result<std::string> render_first_screen(const FirstScreenTemplate& screen, const ItemViewSummary& summary,
                                        const ClockTime& clock_time) {
    std::string rows;
    const auto& items = summary.first_inbox_items;
    for (std::size_t i = 0; i < items.size() && i < kFirstScreenRows; ++i)
        rows += TRY(render_row(screen, items[i], i == 0, clock_time));
    // The binding goes by position, so the names must keep the order in which the counts are
    // declared.
    const auto& [inbox, questions, starred, trash] = summary.counts;
    const std::string counts[] = {std::to_string(inbox), std::to_string(questions), std::to_string(starred),
                                  std::to_string(trash), std::to_string(inbox + questions + trash)};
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

}  // namespace marlinde::desktop_shell
