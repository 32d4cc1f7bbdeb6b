/*
 * Connects to a message bus as a client, exports one object there and asks for the notification
 * name, then serves calls from a GLib main loop on its own thread. The constructor does all the
 * bus setup synchronously, so ready_ is final before that thread starts. From then on the
 * callbacks run on the server thread and share only calls_ with other threads, under mutex_. A
 * failed connection leaves bus_ null and no thread running, which the destructor allows for.
 */
#include "notification_server.h"

#include <utility>

namespace velmora::testing {
namespace {

// GDBus checks incoming calls against this description before on_call runs: a method not listed,
// or arguments of other types, are answered with an error. The input types of Notify must
// therefore match the format string in on_call.
constexpr const char* kIntrospection = R"(<node>
  <interface name='org.freedesktop.Notifications'>
    <method name='GetCapabilities'><arg type='as' direction='out'/></method>
    <method name='Notify'>
      <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>
      <arg type='u' direction='out'/>
    </method>
  </interface>
</node>)";

}  // namespace

NotificationServer::NotificationServer(const std::string& address, Options options)
    : options_(std::move(options)) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // Connecting with the server's context as the thread default puts its calls and signals
  // on the server thread.
  g_main_context_push_thread_default(context_);
  bus_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (bus_ != nullptr) {
    // The registration holds its own reference to the interface description, so the node can be
    // released right after it.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&NotificationServer::on_call, nullptr, nullptr, {}};
    registration_ =
        g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    if (options_.on_closed) {
      closed_handler_ = g_signal_connect(
          bus_, "closed", G_CALLBACK(&NotificationServer::on_connection_closed), this);
    }
  }
  g_main_context_pop_thread_default(context_);
  if (bus_ == nullptr) return;
  // The object is exported before the name is requested, so a client that sees the name finds the
  // object too. Calls arriving before the thread runs wait in context_. This call needs no running
  // loop, and it gives up after 5000 ms, leaving ready_ false.
  GVariant* owned = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (owned != nullptr) {
    guint32 result = 0;
    g_variant_get(owned, "(u)", &result);
    ready_ = result == 1;  // primary owner
    g_variant_unref(owned);
  }
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

NotificationServer::~NotificationServer() {
  if (bus_ != nullptr) {
    // Closing on purpose is not the bus going away.
    if (closed_handler_ != 0) g_signal_handler_disconnect(bus_, closed_handler_);
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  }
  // The thread is joined before the connection, loop and context are released, because it uses
  // them until it returns.
  g_main_loop_quit(loop_);
  if (thread_.joinable()) thread_.join();
  if (bus_ != nullptr) g_object_unref(bus_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// Returns a copy taken under the lock, so a test can read it while the server thread goes on
// recording.
std::vector<NotifyCall> NotificationServer::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

void NotificationServer::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation, gpointer self_ptr) {
  auto* self = static_cast<NotificationServer*>(self_ptr);
  if (g_strcmp0(method, "GetCapabilities") == 0) {
    GVariantBuilder caps;
    g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&caps, "s", "body");
    if (self->options_.markup) g_variant_builder_add(&caps, "s", "body-markup");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    return;
  }
  // Checked after GetCapabilities, which is thus still answered. A refused Notify is neither
  // recorded nor passed to on_notify.
  if (self->options_.refuse) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.Notifications.Error.Busy", "Too many notifications");
    return;
  }
  NotifyCall call;
  const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  GVariantIter* actions = nullptr;
  GVariantIter* hints = nullptr;
  // The "&s" strings point into parameters and are copied below; the two iterators are allocated
  // and must be freed.
  g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &call.replaces_id, &icon, &summary, &body,
                &actions, &hints, &call.timeout);
  call.app_name = app;
  call.icon = icon;
  call.summary = summary;
  call.body = body;
  // Counts array elements, so an action sent as the two strings "default" and "Open" counts 2.
  call.actions = g_variant_iter_n_children(actions);
  call.hints = g_variant_iter_n_children(hints);
  g_variant_iter_free(actions);
  g_variant_iter_free(hints);
  {
    // The lock ends with this block, so on_notify may call calls() without deadlock.
    std::lock_guard lock(self->mutex_);
    self->calls_.push_back(call);
  }
  // Recorded before the reply, so whoever sees the reply also finds the call.
  if (self->options_.on_notify) self->options_.on_notify(call);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
}

// Connected only when on_closed is set, so the call needs no check for an empty function.
void NotificationServer::on_connection_closed(GDBusConnection*, gboolean, GError*,
                                              gpointer self_ptr) {
  static_cast<NotificationServer*>(self_ptr)->options_.on_closed();
}

}  // namespace velmora::testing
