// The four window operations a page may ask for its own window.
#include "desktop_shell/gtk/bridge_message.hpp"
#include "desktop_shell/gtk/shell_impl.hpp"

namespace marlinde::desktop_shell::gtk {

// Runs on the view's own window. `action` is a plain integer, so a value outside the enum matches
// no case and reaches the error at the end.
Result<void> run_window_operation(ShellView& view, int action) {
    if (!view.window) return Error("the window is not available");
    GtkWindow* window = GTK_WINDOW(view.window);
    switch (static_cast<WindowAction>(action)) {
        case WindowAction::StartDragging: {
            GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view.window));
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            if (!pointer) return Error("no pointer to drag the window with");
            gint x = 0;
            gint y = 0;
            // The position is in root-window coordinates, which the move drag expects. It is read
            // from the device because no button event is at hand here, which is also why the
            // current time is passed.
            gdk_device_get_position(pointer, nullptr, &x, &y);
            gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
            return ok();
        }
        case WindowAction::Minimize: gtk_window_iconify(window); return ok();
        case WindowAction::ToggleMaximize:
            if (gtk_window_is_maximized(window))
                gtk_window_unmaximize(window);
            else
                gtk_window_maximize(window);
            return ok();
        // Acts like the window's close button: delete-event handlers run first and may keep the
        // window.
        case WindowAction::Close: gtk_window_close(window); return ok();
    }
    return Error("unknown window operation");
}

}  // namespace marlinde::desktop_shell::gtk
