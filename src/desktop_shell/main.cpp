// The desktop program: everything happens in run_desktop_app.
#include "desktop_shell/startup/desktop_app.hpp"

int main() { return marlinde::desktop_shell::run_desktop_app(); }
