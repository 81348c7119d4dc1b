/*
 * Tries the named libraries in the order given and stops at the first that cannot be loaded. The
 * caller gets that failure as an error on each call, while the log gets it once for each library,
 * tracked in a list that threads share under a mutex.
 */
#include "core/shared_libraries.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "lazy_libraries/lazy_libraries.hpp"

namespace marlinde {
namespace {

// Every call of a feature asks again; the log says it once.
void log_once(const std::string& library, const std::string& text) {
    static std::mutex mutex;
    static std::vector<std::string> logged;
    {
        // The lock ends with this block, so the message is written without holding it.
        std::lock_guard lock(mutex);
        if (std::ranges::find(logged, library) != logged.end()) return;
        logged.push_back(library);
    }
    log_message(LogLevel::Warn, kLibrariesLogTarget, text + "; what needs it answers this error");
}

}  // namespace

Result<void> require_libraries(std::initializer_list<std::string_view> stems) {
    for (std::string_view stem : stems) {
        auto failure = lazy_libraries::load_lazy_library(stem);
        if (!failure) continue;
        std::string text = "cannot load " + failure->library + ": " + failure->reason;
        log_once(failure->library, text);
        return Error(std::move(text));
    }
    return ok();
}

}  // namespace marlinde
