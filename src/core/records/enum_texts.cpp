/*
 * Turns the record enums into their texts and back, using one table per enum so that both
 * directions agree. to_text looks a value up through name_of, and the deserialize functions look a
 * text up through match, each adding its own error prefix. Both searches run through the rows in
 * order and stop at the first hit. The tables are constexpr and hold views of string literals, so
 * returned texts stay valid for the whole run.
 */
#include <array>
#include <string>
#include <utility>

#include "core/records/capture.hpp"
#include "core/records/item.hpp"
#include "core/records/space.hpp"

namespace marlinde {
namespace {

// Compares exactly, without folding case or trimming. On a miss the text is copied into the error,
// so the error doesn't depend on the caller's buffer.
template <class E, std::size_t N>
Result<E> match(const std::array<std::pair<std::string_view, E>, N>& table, std::string_view text,
                std::string_view prefix) {
    for (const auto& [name, value] : table)
        if (name == text) return value;
    return Error(std::string(prefix) + std::string(text));
}

template <class E, std::size_t N>
std::string_view name_of(const std::array<std::pair<std::string_view, E>, N>& table, E value) {
    for (const auto& [name, v] : table)
        if (v == value) return name;
    // Reached only by a value without a row, so a new enumerator yields an empty text until its
    // table has one.
    return {};
}

// The size must equal the number of rows. Too small doesn't compile; too large adds a row with an
// empty name and the enumerator of value zero, which match would return for an empty text.
constexpr std::array<std::pair<std::string_view, ItemStatus>, 2> kItemStatus{
    {{"inbox", ItemStatus::Inbox}, {"deleted", ItemStatus::Deleted}}};
constexpr std::array<std::pair<std::string_view, ItemKind>, 2> kItemKind{
    {{"plain", ItemKind::Plain}, {"question", ItemKind::Question}}};
constexpr std::array<std::pair<std::string_view, QueueId>, 2> kQueueId{
    {{"inbox", QueueId::Inbox}, {"questions", QueueId::Questions}}};
constexpr std::array<std::pair<std::string_view, SpaceStatus>, 2> kSpaceStatus{
    {{"active", SpaceStatus::Active}, {"archived", SpaceStatus::Archived}}};
// capture_json.cpp takes its JSON texts from here through to_text, so changing one changes the
// stored form as well.
constexpr std::array<std::pair<std::string_view, CaptureMode>, 5> kCaptureMode{{{"screen", CaptureMode::Screen},
                                                                                {"area", CaptureMode::Area},
                                                                                {"window", CaptureMode::Window},
                                                                                {"paste", CaptureMode::Paste},
                                                                                {"file", CaptureMode::File}}};
constexpr std::array<std::pair<std::string_view, CaptureAssetKind>, 2> kAssetKind{
    {{"image", CaptureAssetKind::Image}, {"file", CaptureAssetKind::File}}};

}  // namespace

std::string_view to_text(ItemStatus v) { return name_of(kItemStatus, v); }
std::string_view to_text(ItemKind v) { return name_of(kItemKind, v); }
std::string_view to_text(QueueId v) { return name_of(kQueueId, v); }
std::string_view to_text(SpaceStatus v) { return name_of(kSpaceStatus, v); }
std::string_view to_text(CaptureMode v) { return name_of(kCaptureMode, v); }
std::string_view to_text(CaptureAssetKind v) { return name_of(kAssetKind, v); }

Result<ItemStatus> deserialize_item_status(std::string_view t) {
    return match(kItemStatus, t, "unknown item status: ");
}
Result<ItemKind> deserialize_item_kind(std::string_view t) { return match(kItemKind, t, "unknown item kind: "); }
Result<QueueId> deserialize_queue_id(std::string_view t) { return match(kQueueId, t, "unknown queue id: "); }
Result<SpaceStatus> deserialize_space_status(std::string_view t) {
    return match(kSpaceStatus, t, "unknown space status: ");
}
Result<CaptureMode> deserialize_capture_mode(std::string_view t) {
    return match(kCaptureMode, t, "unknown capture mode: ");
}

}  // namespace marlinde
