// Opening links and files with the system's default handler through GIO:
// the URI goes to the handler as an argument, never through a shell.
#include <gio/gio.h>

#include "desktop_shell/gtk/ports.hpp"

namespace marlinde::desktop_shell::gtk {

namespace {

Result<void> launch(const char* uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return ok();
    Error failure(error ? error->message : "no application could open it");
    if (error) g_error_free(error);
    return failure;
}

class GioOpener final : public desktop_commands::Opener {
public:
    Result<void> open_url(std::string_view url) override { return launch(std::string(url).c_str()); }

    Result<void> open_path(const std::filesystem::path& path) override {
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
        if (!uri) {
            Error failure(error ? error->message : "not an absolute path");
            if (error) g_error_free(error);
            return failure;
        }
        auto opened = launch(uri);
        g_free(uri);
        return opened;
    }
};

}  // namespace

std::shared_ptr<desktop_commands::Opener> make_gio_opener() { return std::make_shared<GioOpener>(); }

}  // namespace marlinde::desktop_shell::gtk
