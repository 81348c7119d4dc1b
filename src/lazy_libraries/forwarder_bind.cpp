// Only the forwarders call this: a program without them never links it, nor
// needs a marlinde_lazy_unavailable of its own.
#include "lazy_libraries/lazy_libraries.hpp"

extern "C" void* marlinde_lazy_bind(std::size_t index) {
    const char* reason = nullptr;
    if (void* found = marlinde::lazy_libraries::look_up(index, reason)) return found;
    const MarlindeLazySymbol& symbol = marlinde_lazy_symbols[index];
    marlinde_lazy_unavailable(symbol.library, symbol.name, reason);
}
