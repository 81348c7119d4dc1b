#pragma once
// The four lists the workbench's first refresh asks for, read on a thread of
// their own while the web process starts: the store keeps each answer while
// nothing changes, so the page's first requests are answered from it. Only
// for a build without the first screen, whose first row waits for them.
#include <memory>

#include "core/store.hpp"

namespace marlinde::desktop_shell {

void read_first_lists_ahead(std::shared_ptr<LocalStore> store);

}  // namespace marlinde::desktop_shell
