/*
 * Describes the two shortcut records to the JSON library, pairing each key with a struct member,
 * and writes a status as text through json::write_text. The conflict description serves the
 * entries of the status record's `conflicts` list.
 */
#include "desktop_services/shortcut_status/shortcut_status_json.hpp"

namespace marlinde::shortcut_status {

// The std::type_identity parameter carries no data; it only selects the overload for a record type
// without needing a value of it.
const json::RecordSpec<ShortcutConflict>& json_record_spec(std::type_identity<ShortcutConflict>) {
    using C = ShortcutConflict;
    // Built once, on the first call, and kept for the rest of the process, so the returned
    // reference stays valid.
    static const json::RecordSpec<C> spec{"ShortcutConflict",
                                          {
                                              json::field("scope", &C::scope),
                                              json::field("trigger", &C::trigger),
                                              json::field("owner", &C::owner),
                                              json::field("source", &C::source),
                                              json::field("action", &C::action),
                                          }};
    return spec;
}

const json::RecordSpec<ShortcutStatus>& json_record_spec(std::type_identity<ShortcutStatus>) {
    using S = ShortcutStatus;
    // The order of the fields is the order of the keys in the output. Keys are spelled out apart
    // from the members, so renaming a member leaves the JSON unchanged, while a new member stays
    // out of it until it is listed here.
    static const json::RecordSpec<S> spec{"ShortcutStatus",
                                          {
                                              json::field("preferredTrigger", &S::preferred_trigger),
                                              json::field("activeTriggerDescription", &S::active_trigger_description),
                                              json::field("provider", &S::provider),
                                              json::field("configureSupported", &S::configure_supported),
                                              json::field("conflicts", &S::conflicts),
                                              json::field("appPrivateScanSupported", &S::app_private_scan_supported),
                                          }};
    return spec;
}

std::string serialize_shortcut_status(const ShortcutStatus& status) { return json::write_text(status); }

}  // namespace marlinde::shortcut_status
