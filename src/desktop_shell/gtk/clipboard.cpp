// Reading an image from the system clipboard for a paste: its size and its
// pixels as packed RGBA, Base64-encoded, as the bridge's reply value.
#include <string>

#include "core/json/json_text.hpp"
#include "desktop_shell/gtk/shell_impl.hpp"

namespace marlinde::desktop_shell::gtk {

namespace {

using Answer = std::function<void(bool ok, std::string text)>;

std::string image_json(GdkPixbuf* pixbuf) {
    // Both branches yield a reference owned here, a new one on the same image or a converted copy,
    // so the single unref below fits either.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                       : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    const int width = gdk_pixbuf_get_width(rgba);
    const int height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    std::string packed;
    // The cast comes first so that the product is computed in size_t and not in int. A 2 x 2 image
    // packs to 16 bytes, or 24 Base64 characters.
    packed.reserve(static_cast<std::size_t>(width) * height * 4);
    // Rows may be padded up to the stride, so each is copied alone and cut to its width * 4 bytes
    // of pixels.
    for (int row = 0; row < height; ++row)
        packed.append(reinterpret_cast<const char*>(pixels + static_cast<std::ptrdiff_t>(row) * stride),
                      static_cast<std::size_t>(width) * 4);
    g_object_unref(rgba);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(packed.data()), packed.size());
    std::string out;
    json::JsonObjectWriter object(out);
    object.integer("width", width);
    object.integer("height", height);
    object.string("rgbaBase64", encoded);
    object.close();
    g_free(encoded);
    return out;
}

}  // namespace

void read_clipboard_image(Answer answer) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // The clipboard answers later, after this function may have returned, so the callback lives on
    // the heap until then.
    auto* boxed = new Answer(std::move(answer));
    gtk_clipboard_request_image(
        clipboard,
        [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
            std::unique_ptr<Answer> done(static_cast<Answer*>(data));
            // image_json copies four bytes per pixel, which holds only for samples of 8 bits.
            if (!pixbuf || gdk_pixbuf_get_n_channels(pixbuf) < 3 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
                (*done)(false, "no image: the clipboard is empty or holds no image");
                return;
            }
            (*done)(true, image_json(pixbuf));
        },
        boxed);
}

}  // namespace marlinde::desktop_shell::gtk
