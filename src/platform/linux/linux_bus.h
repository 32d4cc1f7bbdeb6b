// A private connection to the session bus, for the desktop services reached over D-Bus.
#pragma once
#include <gio/gio.h>

#include <memory>
#include <string>

#include "velmora/core/result.h"

namespace velmora::platform::bus {

struct ConnectionDeleter {
  void operator()(GDBusConnection* connection) const;
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionDeleter>;

// A connection of our own: the shared one would end the process if the bus went away.
Result<Connection> connect_session();

// The D-Bus error's own message, without the "GDBus.Error:<name>: " prefix; frees `error`.
std::string take_error(GError* error);

// Whether a service owns `name` on the bus or the bus can start one for it.
Result<bool> name_available(GDBusConnection* connection, const char* name);

}  // namespace velmora::platform::bus
