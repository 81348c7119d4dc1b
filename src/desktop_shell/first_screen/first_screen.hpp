#pragma once
// The main window's first document with the workbench's first screen in it,
// so that the first rows are drawn with the document instead of after the
// page's script has loaded the lists and rendered them. The web build renders
// the screen's frame and a row from the page's own components
// (first-screen.json beside index.html, with a place for each value); the
// counts and rows come from the store as it is at this moment, read without
// the lists' other items. The page renders the same and takes the first
// screen away.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/store.hpp"
#include "core/store_facade/items/view_summary.hpp"

namespace marlinde::desktop_shell {

inline constexpr std::string_view kFirstScreenTemplatePath = "/first-screen.json";
// More rows than the tallest window shows; the page draws the rest.
inline constexpr std::size_t kFirstScreenRows = 24;

struct FirstScreenTemplate {
    std::string frame;   // {{rows}}, {{inbox}}, {{questions}}, {{starred}}, {{trash}}, {{insights}}
    std::string row;     // {{rowClass}}, {{current}}, {{kind}}, {{star}}, {{assets}}, {{space}}, {{body}}, {{dateTime}}, {{time}}
    std::string star;    // a starred row's {{star}}
    std::string images;  // {{assets}} when every attachment is an image, with their {{count}}
    std::string files;   // {{assets}} otherwise
};

Result<FirstScreenTemplate> parse_first_screen_template(std::string_view json);

// An RFC 3339 time as the page shows a row's time: hour and minute, two digits
// each, in the user's locale and time zone; "" when the text is no such time.
using ClockTime = std::function<std::string(std::string_view rfc3339)>;
// Through ICU, which the web view's script formats times with too, in the
// process's default locale and time zone.
ClockTime locale_clock_time();

// The first screen: the frame with the four counts and the rows of the
// inbox's first items (at most kFirstScreenRows), the first one current. User
// text goes in as text, never as markup.
Result<std::string> render_first_screen(const FirstScreenTemplate& screen, const ItemViewSummary& summary,
                                        const ClockTime& clock_time);

// `index_html` with `first_screen` in an element of its own before the page's
// root, inert and hidden from assistive technology until the page removes it.
Result<std::string> place_first_screen(std::string_view index_html, std::string_view first_screen);

// The first screen of the store as it is now; the clock is asked for once
// the store has been read (its locale data may still be loading meanwhile).
Result<std::string> read_first_screen(LocalStore& store, const FirstScreenTemplate& screen,
                                      const std::function<ClockTime()>& clock_time);

// The main window's first document: `index_html` with the first screen. When
// that could not be had, the page as it is (logged): it then loads and shows
// what it meets itself, as without a first screen. Without the interface
// font its root element says so (interface_font.hpp), either way.
std::string main_window_document(std::string index_html, const Result<std::string>& first_screen,
                                 bool interface_font_installed);

}  // namespace marlinde::desktop_shell
