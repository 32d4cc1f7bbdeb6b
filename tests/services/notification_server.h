// A recording freedesktop notification server on a given bus, for tests of the
// notification path (in-process, and as a standalone tool for the host tests).
#pragma once
#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct NotifyCall {
  std::string app_name;
  guint32 replaces_id = 0;
  std::string icon;
  std::string summary;
  std::string body;
  std::size_t actions = 0;
  std::size_t hints = 0;
  gint32 timeout = 0;
};

// Owns org.freedesktop.Notifications on the bus at `address` and records what it is asked
// to show. Calls are answered on a thread of its own.
class NotificationServer {
 public:
  struct Options {
    bool markup = true;   // announces "body-markup"
    bool refuse = false;  // answers Notify with an error
    // Runs on the server thread after each recorded call.
    std::function<void(const NotifyCall&)> on_notify;
    // Runs on the server thread when the bus connection goes away.
    std::function<void()> on_closed;
  };

  NotificationServer(const std::string& address, Options options);
  NotificationServer(const std::string& address, bool markup, bool refuse = false)
      : NotificationServer(address, Options{markup, refuse, {}, {}}) {}
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // Whether it became the primary owner of the name.
  bool ready() const { return ready_; }
  std::vector<NotifyCall> calls();

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self_ptr);
  static void on_connection_closed(GDBusConnection*, gboolean, GError*, gpointer self_ptr);

  Options options_;
  bool ready_ = false;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint registration_ = 0;
  gulong closed_handler_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<NotifyCall> calls_;
};

}  // namespace velmora::testing
