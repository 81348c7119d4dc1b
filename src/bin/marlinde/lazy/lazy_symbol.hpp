#pragma once
// The command-line program loads the libraries that only some of its commands
// need (HTTP, the Secret Service, zip writing, digests, image codecs, ICU)
// when a command first calls into them, not at start: every command is a
// process of its own, and loading and relocating them at start cost more than
// a capture's own work. The build writes a forwarder for every function the
// program imports from them (cmake/lazy_forwarders.cmake, from the imports of
// the program linked as usual, `marlinde-eager`), and the program is linked
// with --as-needed, so the libraries stay out of its start-up list; a test of
// the built program checks the list. The forwarders' first call of each
// function lands here.
#include <dlfcn.h>

#include <atomic>
#include <cstddef>

extern "C" {

struct MarlindeLazySymbol {
    const char* library;  // the soname, "libcurl.so.4"
    const char* name;
};
// The generated table, one entry per forwarder, and its slots.
extern const MarlindeLazySymbol marlinde_lazy_symbols[];
extern void* marlinde_lazy_slots[];

// Looks the function of entry `index` up, puts its address in the entry's slot
// and returns it. A library or symbol that cannot be found ends the process
// with an error report: the installation is broken. Each program that uses the
// forwarders has its own, which reports as the program does.
void* marlinde_lazy_bind(std::size_t index);
}

namespace marlinde {

// The lookup of marlinde_lazy_bind: the function's address, stored in its
// slot, or null with the loader's reason in `reason`.
inline void* lazy_lookup(std::size_t index, const char*& reason) {
    const MarlindeLazySymbol& symbol = marlinde_lazy_symbols[index];
    // dlopen counts references: a library already loaded is found again.
    void* library = ::dlopen(symbol.library, RTLD_NOW | RTLD_LOCAL);
    void* found = library ? ::dlsym(library, symbol.name) : nullptr;
    if (!found) {
        reason = ::dlerror();
        if (!reason) reason = "not found";
        return nullptr;
    }
    // Two threads may look the same function up at once; both store its address.
    std::atomic_ref(marlinde_lazy_slots[index]).store(found, std::memory_order_release);
    return found;
}

}  // namespace marlinde
