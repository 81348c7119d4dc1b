#include "desktop_shell/startup/first_lists.hpp"

#include <pthread.h>

#include <thread>

#include "commands/application/item_steps.hpp"

namespace marlinde::desktop_shell {

void read_first_lists_ahead(std::shared_ptr<LocalStore> store) {
    std::thread([store = std::move(store)] {
        pthread_setname_np(pthread_self(), "first-lists");
        // A failure here is the page's to meet: its own request fails the same way.
        for (const char* view : {"inbox", "questions", "starred", "trash"})
            (void)application::execute_list_items_json(*store, view, std::nullopt);
    }).detach();
}

}  // namespace marlinde::desktop_shell
