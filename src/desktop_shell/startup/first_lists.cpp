#include "desktop_shell/startup/first_lists.hpp"

#include <pthread.h>

#include <thread>

#include "core/store_facade/items/query.hpp"

namespace marlinde::desktop_shell {

void read_first_lists_ahead(std::shared_ptr<LocalStore> store) {
    std::thread([store = std::move(store)] {
        pthread_setname_np(pthread_self(), "first-lists");
        // A failure here is the page's to meet: its own request fails the same way.
        for (ItemView view : {ItemView::Inbox, ItemView::Questions, ItemView::Starred, ItemView::Trash})
            (void)read_list_ahead_in_store(*store, view);
    }).detach();
}

}  // namespace marlinde::desktop_shell
