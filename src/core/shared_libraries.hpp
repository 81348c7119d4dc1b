#pragma once
// The libraries that the programs load on first use (lazy_libraries/): a
// feature asks for those it needs before it calls into them, so that one
// which cannot be loaded fails that feature alone, with an error that names
// it, and ends nothing else.
#include <initializer_list>
#include <string_view>

#include "core/error.hpp"

namespace marlinde {

// Ok when every function the program takes from the libraries whose sonames
// begin with one of `stems` ("libcurl.so.") could be looked up (always in a
// program that loads them at start). Otherwise "cannot load libcurl.so.4: "
// and the loader's reason, which names the file at fault (the library or one
// it needs); each library's first failure is also logged, once a process.
Result<void> require_libraries(std::initializer_list<std::string_view> stems);

}  // namespace marlinde
