// A click holds back the view's tooltips until the pointer moves again. The
// page drops a button's tooltip while the picker it opens is shown, but the
// web view learns what lies under the pointer from the web process, later
// than the toolkit sees the click: the tooltip of a button reached and
// clicked at once was then set after the press, and drawn over the picker.
#include <gtk/gtk.h>

#include "desktop_shell/gtk/shell_impl.hpp"

namespace marlinde::desktop_shell::gtk {

namespace {

struct HeldTooltips {
    bool held = false;
    double x = 0;
    double y = 0;
};

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& tooltips = *static_cast<HeldTooltips*>(data);
    tooltips = {true, event->x_root, event->y_root};
    return FALSE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto& tooltips = *static_cast<HeldTooltips*>(data);
    // The toolkit's own query after a change comes as motion to where the pointer already is.
    if (tooltips.held && (event->x_root != tooltips.x || event->y_root != tooltips.y)) tooltips.held = false;
    return FALSE;
}

gboolean on_query_tooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer data) {
    if (!static_cast<HeldTooltips*>(data)->held) return FALSE;
    // Before the web view's own answer, which would show the text it was last told.
    g_signal_stop_emission_by_name(widget, "query-tooltip");
    return FALSE;
}

}  // namespace

void hold_tooltips_on_click(ShellView& view) {
    auto* tooltips = new HeldTooltips();
    g_object_set_data_full(G_OBJECT(view.view), "marlinde-held-tooltips", tooltips,
                           [](gpointer data) { delete static_cast<HeldTooltips*>(data); });
    g_signal_connect(view.view, "button-press-event", G_CALLBACK(on_press), tooltips);
    g_signal_connect(view.view, "motion-notify-event", G_CALLBACK(on_motion), tooltips);
    g_signal_connect(view.view, "query-tooltip", G_CALLBACK(on_query_tooltip), tooltips);
}

}  // namespace marlinde::desktop_shell::gtk
