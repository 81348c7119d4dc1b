#pragma once
// The quick-capture window's preferences: a local setting of the profile,
// stored in app_settings, never journalled. Both operations return them
// repaired against the current spaces.
#include "core/error.hpp"
#include "core/records/capture.hpp"
#include "core/store.hpp"

namespace marlinde {

inline constexpr std::string_view kCapturePreferencesKey = "capture.preferences";

// "area", the general space and nine empty slots.
CapturePreferences default_capture_preferences();

// The stored preferences (the defaults when none are stored), repaired; the
// stored text itself is left alone.
Result<CapturePreferences> read_capture_preferences(LocalStore& store);
// Repairs, stores and returns the preferences.
Result<CapturePreferences> write_capture_preferences(LocalStore& store, CapturePreferences preferences);

}  // namespace marlinde
