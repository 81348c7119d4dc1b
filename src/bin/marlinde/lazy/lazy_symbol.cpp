#include "bin/marlinde/lazy/lazy_symbol.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bin/marlinde/output.hpp"

namespace marlinde::cli {

void* lazy_symbol(const char* soname, const char* symbol) {
    // dlopen counts references: a library already loaded is found again.
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    void* found = library ? ::dlsym(library, symbol) : nullptr;
    if (!found) {
        const char* reason = ::dlerror();
        auto report = render_error_report(
            Error("load " + std::string(symbol) + " from " + soname, Error(reason ? reason : "not found")));
        std::fwrite(report.data(), 1, report.size(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    return found;
}

}  // namespace marlinde::cli
