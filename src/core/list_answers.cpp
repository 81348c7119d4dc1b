/*
 * Keeps answer texts in a small table, one slot per view with entries told apart by Space filter,
 * where `find` gives back what `keep` stored if the generation still matches.
 */
#include "core/list_answers.hpp"

namespace marlinde {

const std::string* ListAnswers::find(std::size_t view, std::optional<std::string_view> space_id,
                                     const StoreGeneration& now) const {
    if (view >= kViews) return nullptr;
    // An absent filter matches only an absent one, not an empty string.
    for (const auto& entry : slots_[view].entries)
        if (entry && entry->space_id == space_id) return entry->at == now ? &entry->text : nullptr;
    return nullptr;
}

void ListAnswers::keep(std::size_t view, std::optional<std::string_view> space_id, const StoreGeneration& at,
                       std::string text) {
    if (view >= kViews) return;
    Slot& slot = slots_[view];
    std::optional<std::size_t> same;
    for (std::size_t i = 0; i < kSpacesPerView; ++i)
        if (slot.entries[i] && slot.entries[i]->space_id == space_id) same = i;
    // A known space is overwritten in place and so never fills two entries; new ones take turns,
    // at index 0, 1, then 0 again.
    const std::size_t index = same.value_or(slot.next);
    if (!same) slot.next = (slot.next + 1) % kSpacesPerView;
    slot.entries[index] =
        Entry{space_id ? std::optional<std::string>(*space_id) : std::nullopt, at, std::move(text)};
}

void ListAnswers::clear() {
    for (auto& slot : slots_)
        for (auto& entry : slot.entries) entry.reset();
}

}  // namespace marlinde
