/*
 * Resolves entries of the forwarder table through dlopen and dlsym and writes each address found
 * into the slot of the same index. look_up() serves a single entry, while load_lazy_library()
 * walks the table for a whole stem under a mutex and remembers the stems that succeeded. Nothing
 * here calls dlclose, so the stored addresses keep their library loaded.
 */
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "lazy_libraries/lazy_libraries.hpp"

namespace marlinde::lazy_libraries {
namespace {

// The count is a weak symbol: without a table its address is null, and reading it unchecked would
// crash.
std::size_t forwarder_count() { return &marlinde_lazy_symbol_count ? marlinde_lazy_symbol_count : 0; }

void* open_library(const char* soname, const char*& reason) {
    // dlopen counts references: a library already loaded is found again.
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) reason = ::dlerror();
    return library;
}

void* find_function(void* library, std::size_t index, const char*& reason) {
    void* found = ::dlsym(library, marlinde_lazy_symbols[index].name);
    if (!found) {
        reason = ::dlerror();
        return nullptr;
    }
    // Two threads may look the same function up at once; both store its address.
    std::atomic_ref(marlinde_lazy_slots[index]).store(found, std::memory_order_release);
    return found;
}

}  // namespace

void* look_up(std::size_t index, const char*& reason) {
    reason = nullptr;
    void* library = open_library(marlinde_lazy_symbols[index].library, reason);
    void* found = library ? find_function(library, index, reason) : nullptr;
    // dlsym can return null without an error text, when a symbol's own value is null; callers
    // still get a reason.
    if (!found && !reason) reason = "not found";
    return found;
}

std::optional<LoadFailure> load_lazy_library(std::string_view stem) {
    const std::size_t count = forwarder_count();
    if (count == 0) return std::nullopt;
    static std::mutex mutex;
    static std::vector<std::string> loaded;
    std::lock_guard lock(mutex);
    if (std::ranges::find(loaded, stem) != loaded.end()) return std::nullopt;
    const char* soname = nullptr;
    void* library = nullptr;
    for (std::size_t index = 0; index < count; ++index) {
        const MarlindeLazySymbol& symbol = marlinde_lazy_symbols[index];
        if (!std::string_view(symbol.library).starts_with(stem)) continue;
        const char* reason = nullptr;
        // The table is sorted by function name: a library's entries lie apart, opened once.
        if (!library || std::string_view(soname) != symbol.library) {
            soname = symbol.library;
            library = open_library(soname, reason);
        }
        if (!library || !find_function(library, index, reason))
            return LoadFailure{symbol.library, reason ? reason : "not found"};
    }
    // Also reached when no entry matched the stem. After a failure the stem is not recorded,
    // though slots filled before it stay filled.
    loaded.emplace_back(stem);
    return std::nullopt;
}

}  // namespace marlinde::lazy_libraries
