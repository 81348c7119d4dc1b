#pragma once
// The UI test host: the real command dispatcher on a given database, behind a
// small HTTP server on 127.0.0.1, with deterministic fakes for the window
// shell (dialogs, screen capture, opener, clipboard image, file drops, window
// operations). README.md beside this file lists its routes.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace marlinde::ui_host {

struct UiHostOptions {
    std::filesystem::path database;
    int port = 0;                               // 0: a free port
    std::optional<std::filesystem::path> dist;  // the built web UI to serve at "/"
    // The update feed's origin, a server on 127.0.0.1 (plain HTTP allowed);
    // without it update checks fail as offline.
    std::optional<std::string> update_base;
    // index.html with the workbench's first screen written into it, as the
    // desktop program serves its main window.
    bool first_screen = false;
};

class UiHost {
public:
    static Result<std::unique_ptr<UiHost>> start(UiHostOptions options);
    ~UiHost();
    UiHost(const UiHost&) = delete;
    UiHost& operator=(const UiHost&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base_url() const;
    // Serves until stop() (from another thread or a signal handler's thread).
    void wait();
    void stop();

private:
    struct Impl;
    explicit UiHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace marlinde::ui_host
