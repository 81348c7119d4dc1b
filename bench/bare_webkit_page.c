/* The floor of the desktop start benchmark: a GTK window of the main window's
 * size and title holding a WebKitGTK view that shows a page of text, loaded
 * with webkit_web_view_load_html and nothing else. Its first line carries the
 * accent bar the benchmark looks for in the program's selected row.
 * With the argument "processor" the page is drawn as marlinde_desktop draws
 * its pages: on the processor, without DMA-BUF frames. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><body style=\"margin:0;font:14px sans-serif\">"
    "<p style=\"margin:96px 0 0 260px;width:400px;height:72px;border-left:4px solid #1f5e4a\">"
    "Benchmark capture 0 to read and sort</p>"
    "<p style=\"margin-left:260px\">Benchmark capture 1 to read and sort</p>"
    "</body></html>";

int main(int argc, char** argv) {
    const gboolean processor = argc > 1 && g_strcmp0(argv[1], "processor") == 0;
    if (processor) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Marlinde");
    gtk_window_set_default_size(GTK_WINDOW(window), 1120, 720);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget* view = webkit_web_view_new();
    if (processor)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
