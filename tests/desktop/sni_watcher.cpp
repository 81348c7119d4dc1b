// A StatusNotifier watcher stand-in for tests: owns the watcher's name on the
// session bus, says a host is registered, and prints each item that
// registers ("item <sender> <path>") on standard output.
#include <gio/gio.h>

#include <cstdio>

namespace {

// GDBus checks incoming calls against this text, so its types must agree with the handlers:
// on_call unpacks one string, on_get returns as, b or i.
constexpr const char* kInterface = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Serves both declared methods. The "&" in the format borrows the string from parameters, so item
// is not freed and must not outlive the call.
void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* item = nullptr;
        g_variant_get(parameters, "(&s)", &item);
        std::printf("item %s %s\n", sender, item);
        std::fflush(stdout);
    }
    // Neither method declares an output, so null serves as the empty reply; a host registration
    // gets nothing but this.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The last return answers for the item list, which reads as empty because on_call prints items
// without storing them.
GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                 gpointer) {
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
}

const GDBusInterfaceVTable kVtable = {on_call, on_get, nullptr, {}};

}  // namespace

int main() {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    // The first callback exports the object before the name is requested, so a client that sees
    // the name finds the object too. With no bus connection, or the name already owned elsewhere,
    // the last callback ends the process with status 1.
    g_bus_own_name(
        G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection* connection, const gchar*, gpointer data) {
            auto* info = static_cast<GDBusNodeInfo*>(data);
            g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[0], &kVtable,
                                              nullptr, nullptr, nullptr);
        },
        [](GDBusConnection*, const gchar*, gpointer) {
            // Flushed because output to a pipe is buffered, and this endless loop would leave the
            // line sitting there.
            std::printf("watcher ready\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer) { std::exit(1); }, node, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
