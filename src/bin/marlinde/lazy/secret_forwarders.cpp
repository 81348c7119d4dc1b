// libsecret and the GLib calls made beside it, loaded when the Cloud Sync
// token store is first opened.
#include <libsecret/secret.h>

#include <cstdarg>

#include "bin/marlinde/lazy/lazy_symbol.hpp"

namespace {
// The number at the end is the library's ABI number from its soname. It ties the forwarders to the
// binary interface that libsecret's header describes, so change it only together with the
// signatures that use it.
constexpr const char* kSecret = "libsecret-1.so.0";
constexpr const char* kGlib = "libglib-2.0.so.0";
// g_object_unref is exported by GObject, a separate shared library from GLib, so its forwarder
// needs this name and not kGlib.
constexpr const char* kGobject = "libgobject-2.0.so.0";
}  // namespace

// Each entry gives the library, the return type, the function name, the parameter list and the
// same parameters again as bare names. The bare names must keep the order of the parameter list.
// In secret_service_store_sync, collection and label have the same type, so swapping them would
// compile without a word and store the wrong text.
MARLINDE_LAZY_FORWARD(kSecret, SecretService*, secret_service_get_sync,
                      (SecretServiceFlags flags, GCancellable* cancellable, GError** error),
                      (flags, cancellable, error))
MARLINDE_LAZY_FORWARD(kSecret, SecretValue*, secret_service_lookup_sync,
                      (SecretService * service, const SecretSchema* schema, GHashTable* attributes,
                       GCancellable* cancellable, GError** error),
                      (service, schema, attributes, cancellable, error))
MARLINDE_LAZY_FORWARD(kSecret, gboolean, secret_service_store_sync,
                      (SecretService * service, const SecretSchema* schema, GHashTable* attributes,
                       const gchar* collection, const gchar* label, SecretValue* value, GCancellable* cancellable,
                       GError** error),
                      (service, schema, attributes, collection, label, value, cancellable, error))
MARLINDE_LAZY_FORWARD(kSecret, gboolean, secret_service_clear_sync,
                      (SecretService * service, const SecretSchema* schema, GHashTable* attributes,
                       GCancellable* cancellable, GError** error),
                      (service, schema, attributes, cancellable, error))
MARLINDE_LAZY_FORWARD(kSecret, GList*, secret_service_search_sync,
                      (SecretService * service, const SecretSchema* schema, GHashTable* attributes,
                       SecretSearchFlags flags, GCancellable* cancellable, GError** error),
                      (service, schema, attributes, flags, cancellable, error))
MARLINDE_LAZY_FORWARD(kSecret, gchar*, secret_item_get_schema_name, (SecretItem * self), (self))
MARLINDE_LAZY_FORWARD(kSecret, gboolean, secret_item_delete_sync,
                      (SecretItem * self, GCancellable* cancellable, GError** error), (self, cancellable, error))
MARLINDE_LAZY_FORWARD(kSecret, SecretValue*, secret_value_new,
                      (const gchar* secret, gssize length, const gchar* content_type), (secret, length, content_type))
MARLINDE_LAZY_FORWARD(kSecret, const gchar*, secret_value_get, (SecretValue * value, gsize* length), (value, length))
MARLINDE_LAZY_FORWARD(kSecret, void, secret_value_unref, (gpointer value), (value))
MARLINDE_LAZY_FORWARD(kGlib, void, g_error_free, (GError * error), (error))
MARLINDE_LAZY_FORWARD(kGlib, void, g_free, (gpointer memory), (memory))
MARLINDE_LAZY_FORWARD(kGlib, void, g_list_free_full, (GList * list, GDestroyNotify free_func), (list, free_func))
MARLINDE_LAZY_FORWARD(kGlib, void, g_hash_table_unref, (GHashTable * table), (table))
MARLINDE_LAZY_FORWARD(kGlib, gboolean, g_utf8_validate, (const gchar* text, gssize max_length, const gchar** end),
                      (text, max_length, end))
MARLINDE_LAZY_FORWARD(kGobject, void, g_object_unref, (gpointer object), (object))

// The attribute pairs, ended by a null name, go on as a va_list.
extern "C" GHashTable* secret_attributes_build(const SecretSchema* schema, ...) {
    // A variadic function cannot hand its own "..." to another one, so this one goes through
    // secret_attributes_buildv, which takes the pairs as a va_list. The function is named twice,
    // as template argument and as text, and both must name the same function.
    auto buildv = ::marlinde::cli::lazy_function<&secret_attributes_buildv>(kSecret, "secret_attributes_buildv");
    va_list arguments;
    va_start(arguments, schema);
    GHashTable* attributes = buildv(schema, arguments);
    // Once buildv has read the list its position is unspecified, so nothing may read from it again
    // before va_end. The caller owns the returned table and gives it back with g_hash_table_unref,
    // which has a forwarder above.
    va_end(arguments);
    return attributes;
}
