// The Secret Service side of the token store, through libsecret.
#include <libsecret/secret.h>

#include <utility>

#include "core/shared_libraries.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::sync {
namespace {

// Matched on `service` and `account` only, not on the schema name, so entries
// written by any tool with those two attributes are found.
const SecretSchema* token_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "app.marlinde.CloudSyncToken";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Takes ownership of a GError and turns it into our error (its text as the leaf).
Error take_gerror(GError* error) {
    Error out(error && error->message ? error->message : "unknown Secret Service failure");
    if (error) g_error_free(error);
    return out;
}

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

}  // namespace

struct SyncTokenEntry::Impl {
    SecretService* service = nullptr;
    std::string user_id;

    ~Impl() {
        if (service) g_object_unref(service);
    }

    Attributes attributes() const {
        return Attributes(secret_attributes_build(token_schema(), "service", kSyncTokenService.data(), "account",
                                                  user_id.c_str(), nullptr));
    }
};

namespace {

struct ListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

Result<void> remove_entries_of_other_schemas(const SyncTokenEntry::Impl& impl) {
    GError* error = nullptr;
    auto attributes = impl.attributes();
    std::unique_ptr<GList, ListDeleter> items(secret_service_search_sync(
        impl.service, token_schema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error));
    if (error) return take_gerror(error);
    for (GList* at = items.get(); at; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        gchar* schema = secret_item_get_schema_name(item);
        bool ours = schema && std::string_view(schema) == token_schema()->name;
        g_free(schema);
        if (ours) continue;
        if (!secret_item_delete_sync(item, nullptr, &error) || error) return take_gerror(error);
    }
    return ok();
}

}  // namespace

SyncTokenEntry::SyncTokenEntry(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SyncTokenEntry::SyncTokenEntry(SyncTokenEntry&&) noexcept = default;
SyncTokenEntry& SyncTokenEntry::operator=(SyncTokenEntry&&) noexcept = default;
SyncTokenEntry::~SyncTokenEntry() = default;

Result<void> require_secret_service_library() {
    return require_libraries({"libsecret-1.so.", "libglib-2.0.so.", "libgobject-2.0.so.", "libgio-2.0.so."});
}

Result<SyncTokenEntry> open_sync_token_entry(std::string_view user_id) {
    // Every call into the library below starts here.
    TRY(require_secret_service_library());
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) return Error("open operating system credential store", take_gerror(error));
    auto impl = std::make_unique<SyncTokenEntry::Impl>();
    impl->service = service;
    // Attribute values travel as C strings: an id with a NUL byte would name
    // another entry, and D-Bus carries UTF-8 only.
    if (user_id.empty() || user_id.find('\0') != std::string_view::npos ||
        !g_utf8_validate(user_id.data(), static_cast<gssize>(user_id.size()), nullptr))
        return Error("open Marlinde Cloud Sync secret store entry", Error("invalid user id for a secret entry"));
    impl->user_id = std::string(user_id);
    return SyncTokenEntry(std::move(impl));
}

Result<std::optional<SyncTokenPair>> load_sync_token(std::string_view user_id) {
    auto entry = TRY(open_sync_token_entry(user_id));
    auto& impl = entry.impl();
    GError* error = nullptr;
    auto attributes = impl.attributes();
    SecretValue* value = secret_service_lookup_sync(impl.service, token_schema(), attributes.get(), nullptr, &error);
    if (error) return Error("load Cloud Sync token from secret store", take_gerror(error));
    if (!value) return std::optional<SyncTokenPair>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    auto pair = context(deserialize_sync_token_pair(text), "decode Cloud Sync secret store token");
    // The secret's copy is not kept beyond this call.
    std::fill(text.begin(), text.end(), '\0');
    if (!pair) return std::move(pair).error();
    return std::optional<SyncTokenPair>(std::move(*pair));
}

Result<void> save_sync_token(std::string_view user_id, const SyncTokenPair& pair) {
    std::string text = serialize_sync_token_pair(pair);
    auto entry = TRY(open_sync_token_entry(user_id));
    auto& impl = entry.impl();
    std::string label = "Marlinde Cloud Sync (" + impl.user_id + ")";
    SecretValue* value = secret_value_new(text.c_str(), static_cast<gssize>(text.size()), "text/plain");
    std::fill(text.begin(), text.end(), '\0');
    GError* error = nullptr;
    auto attributes = impl.attributes();
    gboolean stored = secret_service_store_sync(impl.service, token_schema(), attributes.get(),
                                                SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (!stored) {
        if (!error)
            return Error("save Cloud Sync token to secret store", Error("the Secret Service refused the entry"));
        return Error("save Cloud Sync token to secret store", take_gerror(error));
    }
    // The store replaced only an entry of our own schema; one that another
    // tool wrote with the same service and account would still be found by a
    // load, whose tokens are old.
    return context(remove_entries_of_other_schemas(impl), "save Cloud Sync token to secret store");
}

Result<void> delete_sync_token(std::string_view user_id) {
    auto entry = TRY(open_sync_token_entry(user_id));
    auto& impl = entry.impl();
    GError* error = nullptr;
    auto attributes = impl.attributes();
    // False without an error: nothing matched, which counts as deleted.
    secret_service_clear_sync(impl.service, token_schema(), attributes.get(), nullptr, &error);
    if (error) return Error("delete Cloud Sync token from secret store", take_gerror(error));
    return ok();
}

}  // namespace marlinde::sync
