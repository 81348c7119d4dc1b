/*
 * Gives the command-line program its marlinde_lazy_bind, which returns the address found by
 * lazy_lookup or reports the failure on standard error and ends the process with status 1.
 */
#include "bin/marlinde/lazy/lazy_symbol.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bin/marlinde/output.hpp"

extern "C" void* marlinde_lazy_bind(std::size_t index) {
    const char* reason = nullptr;
    if (void* found = marlinde::lazy_lookup(index, reason)) return found;
    const MarlindeLazySymbol& symbol = marlinde_lazy_symbols[index];
    auto report = marlinde::cli::render_error_report(
        marlinde::Error("load " + std::string(symbol.name) + " from " + symbol.library, marlinde::Error(reason)));
    std::fwrite(report.data(), 1, report.size(), stderr);
    // _Exit runs no atexit handlers and need not flush streams, so the report is flushed first.
    std::fflush(stderr);
    std::_Exit(1);
}
