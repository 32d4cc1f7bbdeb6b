/*
 * Opens a separate session bus connection and asks the bus daemon about service names. GLib errors
 * become strings through take_error, and calls block the calling thread.
 */
#include "linux_bus.h"

namespace velmora::platform::bus {
namespace {

constexpr int kTimeoutMs = 5000;

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};

// On success the caller owns the reply and must unref it. GLib checks the reply against
// reply_type, so callers can unpack it with the same format.
Result<GVariant*> call_bus(GDBusConnection* connection, const char* method, GVariant* parameters,
                           const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      parameters, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
  if (reply == nullptr) return err(take_error(error));
  return reply;
}

}  // namespace

void ConnectionDeleter::operator()(GDBusConnection* connection) const {
  // Closing comes before the unref, while the reference is still held; its errors are ignored.
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

std::string take_error(GError* error) {
  // Frees the error on return, after the message has been copied into the result.
  std::unique_ptr<GError, ErrorDeleter> owned(error);
  if (error == nullptr) return "unknown D-Bus error";
  g_dbus_error_strip_remote_error(error);
  return error->message != nullptr ? error->message : "unknown D-Bus error";
}

Result<Connection> connect_session() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) return err(take_error(error));
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection == nullptr) return err(take_error(error));
  return Connection(connection);
}

// Asks for a current owner first; the list of startable names is fetched only if there is none.
Result<bool> name_available(GDBusConnection* connection, const char* name) {
  auto owned = call_bus(connection, "NameHasOwner", g_variant_new("(s)", name), "(b)");
  if (!owned) return err(owned.error());
  gboolean has_owner = FALSE;
  g_variant_get(*owned, "(b)", &has_owner);
  g_variant_unref(*owned);
  if (has_owner) return true;

  auto activatable = call_bus(connection, "ListActivatableNames", nullptr, "(as)");
  if (!activatable) return err(activatable.error());
  bool found = false;
  GVariantIter* names = nullptr;
  g_variant_get(*activatable, "(as)", &names);
  const gchar* each = nullptr;
  // "&s" borrows each string from the reply, so the reply is released only after the loop.
  while (g_variant_iter_loop(names, "&s", &each)) {
    if (g_strcmp0(each, name) == 0) found = true;
  }
  g_variant_iter_free(names);
  g_variant_unref(*activatable);
  return found;
}

}  // namespace velmora::platform::bus
