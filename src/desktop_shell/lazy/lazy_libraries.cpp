// The desktop program loads the libraries that only some of its work needs
// (HTTP for Cloud Sync, updates and feedback, the Secret Service, zip
// archives, digests and signatures) when it first calls into them, not at
// start: they and the libraries under them (TLS, LDAP, SSH, PKCS#11, ...) were
// a fifth of what the program loaded before its window showed. The forwarders
// are the command-line program's (bin/marlinde/lazy/lazy_symbol.hpp), written
// from the imports of marlinde_desktop-eager; a failed lookup ends the program
// as a broken installation.
#include <string>

#include "bin/marlinde/lazy/lazy_symbol.hpp"
#include "desktop_shell/fatal/fatal.hpp"

extern "C" void* marlinde_lazy_bind(std::size_t index) {
    const char* reason = nullptr;
    if (void* found = marlinde::lazy_lookup(index, reason)) return found;
    const MarlindeLazySymbol& symbol = marlinde_lazy_symbols[index];
    marlinde::desktop_shell::exit_fatally("load " + std::string(symbol.name) + " from " + symbol.library,
                                          marlinde::Error(reason));
}
