// A forwarder whose function cannot be found (lazy_libraries/). Every feature
// that needs one of the program's lazily loaded libraries asks for it first
// and fails on its own; a call that gets here had no such check, and the
// program ends as at a broken installation.
#include <string>

#include "desktop_shell/fatal/fatal.hpp"
#include "lazy_libraries/lazy_libraries.hpp"

extern "C" void marlinde_lazy_unavailable(const char* library, const char* name, const char* reason) {
    marlinde::desktop_shell::exit_fatally("load " + std::string(name) + " from " + library, marlinde::Error(reason));
}
