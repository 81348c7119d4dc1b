/*
 * Maps the token pair to and from JSON through one field table that serves both directions.
 */
#include <type_traits>

#include "core/json/record_description.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::sync {

// The argument carries no data, only the type that selects this overload. The table is built on
// first use and lives until the program ends, so the returned reference stays valid.
static const json::RecordSpec<SyncTokenPair>& json_record_spec(std::type_identity<SyncTokenPair>) {
    static const json::RecordSpec<SyncTokenPair> spec{"SyncTokenPair",
                                                      {
                                                          json::field("accessToken", &SyncTokenPair::access_token),
                                                          json::field("refreshToken", &SyncTokenPair::refresh_token),
                                                      }};
    return spec;
}

std::string serialize_sync_token_pair(const SyncTokenPair& pair) { return json::write_text(pair); }

Result<SyncTokenPair> deserialize_sync_token_pair(std::string_view text) {
    return json::read_text<SyncTokenPair>(text);
}

}  // namespace marlinde::sync
