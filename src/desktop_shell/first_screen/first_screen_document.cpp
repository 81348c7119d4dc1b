// The first screen placed into the main window's first document.
#include <fmt/format.h>

#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "desktop_shell/first_screen/first_screen.hpp"
#include "desktop_shell/first_screen/interface_font.hpp"

namespace marlinde::desktop_shell {

// The screen goes in verbatim, so its values must already be escaped, as render_first_screen does.
Result<std::string> place_first_screen(std::string_view index_html, std::string_view first_screen) {
    constexpr std::string_view kRoot = "<div id=\"root\">";
    const std::size_t root = index_html.find(kRoot);
    if (root == std::string_view::npos) return Error("index.html has no root element");
    std::string page;
    // The wrapper tags take 54 characters, so the 64 spare ones let the page be built in a single
    // allocation.
    page.reserve(index_html.size() + first_screen.size() + 64);
    page.append(index_html.substr(0, root));
    page += "<div id=\"first-screen\" inert aria-hidden=\"true\">";
    page.append(first_screen);
    page += "</div>";
    // The rest begins with the root tag itself, which makes the first screen its preceding sibling
    // and not its child.
    page.append(index_html.substr(root));
    return page;
}

Result<std::string> read_first_screen(LocalStore& store, const FirstScreenTemplate& screen,
                                      const std::function<ClockTime()>& clock_time) {
    // TRY returns the store's error from here, so the clock is not asked for when the summary
    // could not be read.
    const ItemViewSummary summary = TRY(item_view_summary_in_store(store, kFirstScreenRows));
    return render_first_screen(screen, summary, clock_time());
}

namespace {

// The attribute goes directly behind "<html", with its own leading space, and attributes already
// there follow it. A page without that tag comes back unchanged.
std::string without_interface_font(std::string page) {
    constexpr std::string_view kRoot = "<html";
    const std::size_t root = page.find(kRoot);
    if (root != std::string::npos) page.insert(root + kRoot.size(), fmt::format(" {}", kNoInterfaceFontAttribute));
    return page;
}

}  // namespace

std::string main_window_document(std::string index_html, const Result<std::string>& first_screen,
                                 bool interface_font_installed) {
    // Joins both failures, a screen that was not rendered and a page without a root, into one
    // Result, so that one log line and one fallback serve them. It only reads index_html, which
    // must still be whole for the fallback below.
    auto page = [&]() -> Result<std::string> {
        if (!first_screen) return first_screen.error();
        return place_first_screen(index_html, *first_screen);
    }();
    if (!page)
        log_message(LogLevel::Warn, kWindowLogTarget,
                    fmt::format("main window page without its first screen error={}", page.error().joined()));
    std::string document = page ? std::move(*page) : std::move(index_html);
    return interface_font_installed ? document : without_interface_font(std::move(document));
}

}  // namespace marlinde::desktop_shell
