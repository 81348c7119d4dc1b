#include "bin/marlinde/lazy/lazy_symbol.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bin/marlinde/output.hpp"

extern "C" void* marlinde_lazy_bind(std::size_t index) {
    const MarlindeLazySymbol& symbol = marlinde_lazy_symbols[index];
    // dlopen counts references: a library already loaded is found again.
    void* library = ::dlopen(symbol.library, RTLD_NOW | RTLD_LOCAL);
    void* found = library ? ::dlsym(library, symbol.name) : nullptr;
    if (!found) {
        const char* reason = ::dlerror();
        auto report = marlinde::cli::render_error_report(marlinde::Error(
            "load " + std::string(symbol.name) + " from " + symbol.library, marlinde::Error(reason ? reason : "not found")));
        std::fwrite(report.data(), 1, report.size(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    // Two threads may look the same function up at once; both store its address.
    std::atomic_ref(marlinde_lazy_slots[index]).store(found, std::memory_order_release);
    return found;
}
