#pragma once
// The command-line program loads the libraries that only some of its commands
// need (HTTP, the Secret Service, zip writing, digests, image codecs) when a
// command first calls into them, not at start: every command is a process of
// its own, and loading and relocating them at start cost more than a capture's
// own work. The files beside this one define each C function the program
// calls from those libraries as a forwarder to the library's own, and the
// program is linked with --as-needed, so the libraries stay out of its
// start-up list. A function used without a forwarder puts its library back
// into that list; a test of the built program checks the list.
namespace marlinde::cli {

// The address of `symbol` in the shared library `soname`, loaded on first use.
// A library or symbol that cannot be found ends the process with an error
// report: the installation is broken.
void* lazy_symbol(const char* soname, const char* symbol);

// The library's own function behind the forwarder `Forwarder`, looked up once.
template <auto Forwarder>
auto lazy_function(const char* soname, const char* symbol) {
    static const auto real = reinterpret_cast<decltype(Forwarder)>(lazy_symbol(soname, symbol));
    return real;
}

}  // namespace marlinde::cli

// The symbol's name after the headers' own renaming (ICU appends its version).
#define MARLINDE_LAZY_SYMBOL_NAME(name) #name
// Defines the C function `name` with the parameter list `params` as a call of
// the same function of `soname` with the arguments `args`.
#define MARLINDE_LAZY_FORWARD(soname, result, name, params, args)                                   \
    extern "C" result name params {                                                                 \
        return ::marlinde::cli::lazy_function<&name>(soname, MARLINDE_LAZY_SYMBOL_NAME(name)) args; \
    }
