// A Secret Service (org.freedesktop.secrets) on a given bus for tests of protected storage:
// one collection, items in memory, the "plain" session, and failures on demand: an error for
// the next searches, or no answer at all (a locked keyring waiting for its password).
#pragma once
#include <gio/gio.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

class SecretServiceFake {
 public:
  struct Options {
    // Runs on the server thread for every method call ("Interface.Method").
    std::function<void(const std::string&)> on_call;
  };

  SecretServiceFake(const std::string& address, Options options = {});
  ~SecretServiceFake();
  SecretServiceFake(const SecretServiceFake&) = delete;
  SecretServiceFake& operator=(const SecretServiceFake&) = delete;

  bool ready() const { return ready_; }
  // The next `count` searches answer with an error / are never answered.
  void fail_next(int count);
  void hang_next(int count);
  std::vector<std::string> calls();
  // The stored secrets' values, by item label.
  std::map<std::string, std::string> secrets();

  struct Item {
    std::string label;
    std::map<std::string, std::string> attributes;
    std::string secret;
    guint registration = 0;
  };

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar* path,
                      const gchar* interface, const gchar* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self_ptr);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* interface, const gchar* property, GError** error,
                                   gpointer self_ptr);
  void handle(const std::string& path, const std::string& interface, const std::string& method,
              GVariant* parameters, GDBusMethodInvocation* invocation);
  GVariant* property(const std::string& path, const std::string& interface,
                     const std::string& name);
  GVariant* search(GVariant* attributes);
  // The secret as sent over the caller's session (plain: the value as it is).
  GVariant* secret_struct(const Item& item, const char* session);

  Options options_;
  bool ready_ = false;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<guint> registrations_;
  std::thread thread_;

  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, Item> items_;  // by object path
  int next_item_ = 1;
  int next_session_ = 1;
  int fail_ = 0;
  int hang_ = 0;
  std::vector<GDBusMethodInvocation*> hung_;
};

}  // namespace velmora::testing
