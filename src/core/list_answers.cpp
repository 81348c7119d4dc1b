#include "core/list_answers.hpp"

namespace marlinde {

const std::string* ListAnswers::find(std::size_t view, std::optional<std::string_view> space_id,
                                     const StoreGeneration& now) const {
    if (view >= kViews || !entries_[view]) return nullptr;
    const Entry& entry = *entries_[view];
    if (entry.at != now || entry.space_id != space_id) return nullptr;
    return &entry.text;
}

void ListAnswers::keep(std::size_t view, std::optional<std::string_view> space_id, const StoreGeneration& at,
                       std::string text) {
    if (view >= kViews) return;
    entries_[view] = Entry{space_id ? std::optional<std::string>(*space_id) : std::nullopt, at, std::move(text)};
}

void ListAnswers::clear() {
    for (auto& entry : entries_) entry.reset();
}

}  // namespace marlinde
