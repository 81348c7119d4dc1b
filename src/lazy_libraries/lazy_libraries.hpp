#pragma once
// Both programs load the libraries that only some of their work needs (HTTP,
// the Secret Service, zip writing, digests, signatures; the command-line
// program also GLib, ICU, the image and archive codecs) when they first call
// into them, not at start. The build writes a forwarder for every function a
// program imports from them (cmake/lazy_forwarders.cmake, from the imports of
// the program's twin linked as usual), and the program is linked with
// --as-needed, so the libraries stay out of its start-up list.
//
// A forwarder's first call looks its function up here. It has no caller to
// hand an error to: a function that cannot be found ends the program through
// marlinde_lazy_unavailable, which each program defines to report as it does.
// So a feature that needs such a library asks load_lazy_library() before it
// calls into it: every function of the library is looked up at once, and a
// library that cannot be loaded fails that feature alone. The forwarder's end
// of the program is left to a call that no feature asked for.
//
// Below every other folder: nothing of the project is included here.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

extern "C" {

struct MarlindeLazySymbol {
    const char* library;  // the soname, "libcurl.so.4"
    const char* name;
};

// The generated table of a program with forwarders, one entry and one slot
// per forwarder. Weak: a program without forwarders (linked as usual, a test)
// has none, and every library of it was loaded at start.
extern const MarlindeLazySymbol marlinde_lazy_symbols[] __attribute__((weak));
extern const std::size_t marlinde_lazy_symbol_count __attribute__((weak));
extern void* marlinde_lazy_slots[] __attribute__((weak));

// Where a forwarder's first call lands: looks the function of entry `index`
// up, stores its address in the entry's slot and returns it.
void* marlinde_lazy_bind(std::size_t index);

// Defined by each program with forwarders: says that function `name` of
// `library` could not be found, and why, and ends the process.
[[noreturn]] void marlinde_lazy_unavailable(const char* library, const char* name, const char* reason);
}

namespace marlinde::lazy_libraries {

// The function of entry `index`, also stored in its slot, or null with the
// loader's reason in `reason`.
void* look_up(std::size_t index, const char*& reason);

struct LoadFailure {
    std::string library;  // the soname of the first library that failed
    std::string reason;   // the loader's text, which names the file at fault
};

// Looks up every function that the program takes through forwarders from
// the libraries whose sonames begin with `stem` ("libcurl.so."), filling
// their slots, so that none of their calls can fail later. Nothing to do in a
// program that has no forwarders for them. A stem that once loaded is not
// looked at again; one that failed is tried afresh each time.
std::optional<LoadFailure> load_lazy_library(std::string_view stem);

}  // namespace marlinde::lazy_libraries
