/*
 * Runs an in-memory Secret Service on a test's bus, with one collection that is always reported as
 * unlocked. The constructor connects, registers the objects, claims the bus name and then starts a
 * thread that runs the main loop. On that thread GDBus passes method calls through on_call to
 * handle, and property reads through on_get_property to property. The test's thread queues
 * failures and reads back calls and secrets. Both sides share the items, counters and call log
 * under mutex_.
 */
#include "secret_service.h"

#include <utility>

namespace velmora::testing {
namespace {

constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kAliasPath = "/org/freedesktop/secrets/aliases/default";
// CreateItem appends next_item_, which starts at 1, so the first item lives at .../login/i1 and
// the next at .../login/i2.
constexpr const char* kItemPrefix = "/org/freedesktop/secrets/collection/login/i";
constexpr const char* kService = "org.freedesktop.Secret.Service";
constexpr const char* kCollection = "org.freedesktop.Secret.Collection";
constexpr const char* kItem = "org.freedesktop.Secret.Item";

// GDBus checks each incoming call against this XML before handle sees it, so the branches there
// can unpack arguments with fixed format strings. A new method needs both an entry here and a
// branch in handle.
constexpr const char* kIntrospection = R"(<node>
  <interface name='org.freedesktop.Secret.Service'>
    <method name='OpenSession'>
      <arg type='s' direction='in'/><arg type='v' direction='in'/>
      <arg type='v' direction='out'/><arg type='o' direction='out'/>
    </method>
    <method name='SearchItems'>
      <arg type='a{ss}' direction='in'/>
      <arg type='ao' direction='out'/><arg type='ao' direction='out'/>
    </method>
    <method name='Unlock'>
      <arg type='ao' direction='in'/><arg type='ao' direction='out'/><arg type='o' direction='out'/>
    </method>
    <method name='GetSecrets'>
      <arg type='ao' direction='in'/><arg type='o' direction='in'/>
      <arg type='a{o(oayays)}' direction='out'/>
    </method>
    <method name='ReadAlias'>
      <arg type='s' direction='in'/><arg type='o' direction='out'/>
    </method>
    <property name='Collections' type='ao' access='read'/>
  </interface>
  <interface name='org.freedesktop.Secret.Collection'>
    <method name='CreateItem'>
      <arg type='a{sv}' direction='in'/><arg type='(oayays)' direction='in'/>
      <arg type='b' direction='in'/>
      <arg type='o' direction='out'/><arg type='o' direction='out'/>
    </method>
    <method name='SearchItems'>
      <arg type='a{ss}' direction='in'/><arg type='ao' direction='out'/>
    </method>
    <property name='Items' type='ao' access='read'/>
    <property name='Label' type='s' access='read'/>
    <property name='Locked' type='b' access='read'/>
    <property name='Created' type='t' access='read'/>
    <property name='Modified' type='t' access='read'/>
  </interface>
  <interface name='org.freedesktop.Secret.Item'>
    <method name='GetSecret'>
      <arg type='o' direction='in'/><arg type='(oayays)' direction='out'/>
    </method>
    <property name='Locked' type='b' access='read'/>
    <property name='Attributes' type='a{ss}' access='read'/>
    <property name='Label' type='s' access='read'/>
    <property name='Created' type='t' access='read'/>
    <property name='Modified' type='t' access='read'/>
  </interface>
</node>)";

// Expects an a{ss}. The & in the format borrows the strings from dict, and the map stores copies,
// so the result stays valid after the caller releases dict.
std::map<std::string, std::string> attributes_of(GVariant* dict) {
  std::map<std::string, std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const gchar* key = nullptr;
  const gchar* value = nullptr;
  while (g_variant_iter_loop(&iter, "{&s&s}", &key, &value)) out[key] = value;
  return out;
}

// The type is given up front, so an empty list still builds a valid, empty ao. The result is a
// floating reference, which g_variant_new takes over when it is passed as @ao.
GVariant* object_paths(const std::vector<std::string>& paths) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
  for (const auto& p : paths) g_variant_builder_add(&builder, "o", p.c_str());
  return g_variant_builder_end(&builder);
}

// A subset test: extra attributes in have don't matter, and an empty wanted matches every item.
// With have {app: x, user: y}, wanted {app: x} matches and {app: z} does not.
bool matches(const std::map<std::string, std::string>& have,
             const std::map<std::string, std::string>& wanted) {
  for (const auto& [key, value] : wanted) {
    auto it = have.find(key);
    if (it == have.end() || it->second != value) return false;
  }
  return true;
}

}  // namespace

SecretServiceFake::SecretServiceFake(const std::string& address, Options options)
    : options_(std::move(options)) {
  // A private context keeps the fake's calls apart from a main loop the test may run on the
  // default context.
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Connecting with the server's context as the thread default puts its calls on the
  // server thread.
  g_main_context_push_thread_default(context_);
  bus_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  // Without a connection nothing is registered, ready_ stays false and no thread starts; the
  // destructor copes with that state.
  if (bus_ != nullptr) {
    static const GDBusInterfaceVTable vtable = {
        &SecretServiceFake::on_call, &SecretServiceFake::on_get_property, nullptr, {}};
    auto add = [&](const char* path, const char* interface) {
      registrations_.push_back(g_dbus_connection_register_object(
          bus_, path, g_dbus_node_info_lookup_interface(node_, interface), &vtable, this, nullptr,
          nullptr));
    };
    add(kServicePath, kService);
    add(kCollectionPath, kCollection);
    // The alias is registered as a second collection object with the same handler, so calls on
    // either path work on the same items_.
    add(kAliasPath, kCollection);
  }
  // Pushing a context also acquires it for this thread, so it has to be popped here before the
  // server thread can push and run it.
  g_main_context_pop_thread_default(context_);
  if (bus_ == nullptr) return;
  // The name is claimed after the objects are registered, so a client that sees the name also
  // finds them. Calls that arrive before the loop runs wait in context_. The synchronous call
  // needs no running loop, as GDBus reads replies on its own worker thread.
  GVariant* owned = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (owned != nullptr) {
    guint32 result = 0;
    g_variant_get(owned, "(u)", &result);
    ready_ = result == 1;  // primary owner
    g_variant_unref(owned);
  }
  thread_ = std::thread([this] {
    // CreateItem registers new objects from inside handle. With context_ as this thread's default,
    // calls to those items are delivered here as well.
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

// The objects are unregistered and the connection closed before the loop is told to stop.
// Everything the server thread uses is released only after the join.
SecretServiceFake::~SecretServiceFake() {
  if (bus_ != nullptr) {
    for (guint id : registrations_) g_dbus_connection_unregister_object(bus_, id);
    for (auto& [path, item] : items_) g_dbus_connection_unregister_object(bus_, item.registration);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  }
  g_main_loop_quit(loop_);
  if (thread_.joinable()) thread_.join();
  // After the join handle can no longer add to hung_, so the list is walked without the lock.
  // These invocations are dropped without a reply.
  for (GDBusMethodInvocation* waiting : hung_) g_object_unref(waiting);
  if (bus_ != nullptr) g_object_unref(bus_);
  g_dbus_node_info_unref(node_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// Sets the count instead of adding to it, so 0 cancels failures still pending. Only SearchItems
// uses it up, on the service and the collection alike. Hangs go first: after hang_next(1) and
// fail_next(2), one search gets no answer and the two after it get errors.
void SecretServiceFake::fail_next(int count) {
  std::lock_guard lock(mutex_);
  fail_ = count;
}

void SecretServiceFake::hang_next(int count) {
  std::lock_guard lock(mutex_);
  hang_ = count;
}

std::vector<std::string> SecretServiceFake::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Items that share a label collapse into one entry, and the one whose path sorts last wins. Paths
// sort as text, so i10 comes before i2.
std::map<std::string, std::string> SecretServiceFake::secrets() {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> out;
  for (const auto& [path, item] : items_) out[item.label] = item.secret;
  return out;
}

void SecretServiceFake::on_call(GDBusConnection*, const gchar*, const gchar* path,
                                const gchar* interface, const gchar* method, GVariant* parameters,
                                GDBusMethodInvocation* invocation, gpointer self_ptr) {
  static_cast<SecretServiceFake*>(self_ptr)->handle(path, interface, method, parameters,
                                                    invocation);
}

GVariant* SecretServiceFake::on_get_property(GDBusConnection*, const gchar*, const gchar* path,
                                             const gchar* interface, const gchar* name, GError**,
                                             gpointer self_ptr) {
  return static_cast<SecretServiceFake*>(self_ptr)->property(path, interface, name);
}

// Property reads are not added to calls_. GDBus only asks for properties declared in
// kIntrospection, so each interface's last return can stand for the one name left over.
GVariant* SecretServiceFake::property(const std::string& path, const std::string& interface,
                                      const std::string& name) {
  std::lock_guard lock(mutex_);
  // Tested before the interface, because collection and items give the same answers for these
  // names.
  if (name == "Locked") return g_variant_new_boolean(FALSE);
  if (name == "Created" || name == "Modified") return g_variant_new_uint64(0);
  if (interface == kService) return object_paths({kCollectionPath});
  if (interface == kCollection) {
    if (name == "Label") return g_variant_new_string("Login");
    // Only Items is left for a collection at this point.
    std::vector<std::string> paths;
    for (const auto& [item_path, item] : items_) paths.push_back(item_path);
    return object_paths(paths);
  }
  auto it = items_.find(path);
  if (it == items_.end()) return nullptr;
  if (name == "Label") return g_variant_new_string(it->second.label.c_str());
  // Only Attributes is left for an item at this point.
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [key, value] : it->second.attributes)
    g_variant_builder_add(&attributes, "{ss}", key.c_str(), value.c_str());
  return g_variant_builder_end(&attributes);
}

// Builds the (oayays) tuple: session path, parameters, value and content type. The value's length
// is passed explicitly, so secrets with zero bytes survive. The content type is fixed, since
// CreateItem doesn't keep the one it was sent.
GVariant* SecretServiceFake::secret_struct(const Item& item, const char* session) {
  GVariant* parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
  GVariant* value =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.secret.data(), item.secret.size(), 1);
  return g_variant_new("(o@ay@ays)", session, parameters, value, "text/plain");
}

void SecretServiceFake::handle(const std::string& path, const std::string& interface,
                               const std::string& method, GVariant* parameters,
                               GDBusMethodInvocation* invocation) {
  // Keeps the last part of the interface: org.freedesktop.Secret.Service with SearchItems becomes
  // Service.SearchItems.
  const std::string name = interface.substr(interface.rfind('.') + 1) + "." + method;
  // Held until handle returns, so the on_call option runs under it and must not call fail_next,
  // hang_next, calls or secrets: the mutex isn't recursive and the thread would deadlock.
  std::unique_lock lock(mutex_);
  // Logged before the call is dispatched, so searches that hang or fail show up in calls() too.
  calls_.push_back(name);
  if (options_.on_call) options_.on_call(name);

  if (method == "SearchItems") {
    if (hang_ > 0) {
      // Never answered while the server runs, like a prompt nobody sees.
      --hang_;
      // The reference taken here is released by the destructor.
      hung_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
      return;
    }
    if (fail_ > 0) {
      --fail_;
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.Secret.Error.IsLocked", "The keyring is locked");
      return;
    }
    GVariant* wanted = g_variant_get_child_value(parameters, 0);
    const auto attributes = attributes_of(wanted);
    g_variant_unref(wanted);
    std::vector<std::string> found;
    for (const auto& [item_path, item] : items_) {
      if (matches(item.attributes, attributes)) found.push_back(item_path);
    }
    // The two interfaces differ in reply shape: the service returns unlocked and locked paths
    // separately, the collection a single list. The locked list is always empty, in line with the
    // Locked property.
    if (interface == kService) {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ao@ao)", object_paths(found), object_paths({})));
    } else {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(@ao)", object_paths(found)));
    }
    return;
  }
  if (method == "OpenSession") {
    const gchar* algorithm = nullptr;
    g_variant_get_child(parameters, 0, "&s", &algorithm);
    if (g_strcmp0(algorithm, "plain") != 0) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.NotSupported", "only plain sessions");
      return;
    }
    // Sessions are only numbered, not stored, so the first is .../session/1. Later calls echo
    // whatever session path the client passes, without checking it.
    const std::string session =
        "/org/freedesktop/secrets/session/" + std::to_string(next_session_++);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(vo)", g_variant_new_string(""), session.c_str()));
    return;
  }
  if (method == "Unlock") {
    GVariant* objects = g_variant_get_child_value(parameters, 0);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ao@o)", objects, g_variant_new_object_path("/")));
    return;
  }
  // The alias name isn't read; every alias resolves to the one collection.
  if (method == "ReadAlias") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollectionPath));
    return;
  }
  if (method == "GetSecrets") {
    GVariantIter* wanted = nullptr;
    const gchar* session = nullptr;
    // The iterator is allocated and must be freed below, while session only borrows from
    // parameters.
    g_variant_get(parameters, "(ao&o)", &wanted, &session);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a{o(oayays)}"));
    const gchar* item_path = nullptr;
    while (g_variant_iter_loop(wanted, "&o", &item_path)) {
      auto it = items_.find(item_path);
      // Unknown paths are left out of the reply, whereas GetSecret answers them with an error.
      if (it != items_.end())
        g_variant_builder_add(&out, "{o@(oayays)}", item_path, secret_struct(it->second, session));
    }
    g_variant_iter_free(wanted);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{o(oayays)})", &out));
    return;
  }
  if (method == "GetSecret") {
    // The item is identified by the object path the call was sent to; the only argument is the
    // session.
    auto it = items_.find(path);
    if (it == items_.end()) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.Secret.Error.NoSuchObject", "no such item");
      return;
    }
    const gchar* session = nullptr;
    g_variant_get(parameters, "(&o)", &session);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@(oayays))", secret_struct(it->second, session)));
    return;
  }
  if (method == "CreateItem") {
    GVariant* properties = g_variant_get_child_value(parameters, 0);
    GVariant* secret = g_variant_get_child_value(parameters, 1);
    gboolean replace = FALSE;
    g_variant_get_child(parameters, 2, "b", &replace);
    Item item;
    // The lookup gives null when the property is absent or has another type, and the label then
    // stays empty. The attributes below work the same way.
    GVariant* label = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Label",
                                             G_VARIANT_TYPE_STRING);
    if (label != nullptr) {
      item.label = g_variant_get_string(label, nullptr);
      g_variant_unref(label);
    }
    GVariant* attributes = g_variant_lookup_value(
        properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"));
    if (attributes != nullptr) {
      item.attributes = attributes_of(attributes);
      g_variant_unref(attributes);
    }
    // Index 2 of (oayays) is the secret's value, the only part that is stored. The bytes belong to
    // value, so they are copied before it is released.
    GVariant* value = g_variant_get_child_value(secret, 2);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
    item.secret.assign(bytes, size);
    g_variant_unref(value);
    g_variant_unref(secret);
    g_variant_unref(properties);

    std::string item_path;
    if (replace) {
      for (auto& [existing_path, existing] : items_) {
        // Replacing needs equal attribute sets, not the subset test of matches: a new {app: x}
        // does not replace {app: x, user: y}.
        if (existing.attributes == item.attributes) item_path = existing_path;
      }
    }
    if (item_path.empty()) {
      item_path = kItemPrefix + std::to_string(next_item_++);
      static const GDBusInterfaceVTable vtable = {
          &SecretServiceFake::on_call, &SecretServiceFake::on_get_property, nullptr, {}};
      // Registered before the reply goes out, so the client can use the returned path at once.
      item.registration = g_dbus_connection_register_object(
          bus_, item_path.c_str(), g_dbus_node_info_lookup_interface(node_, kItem), &vtable, this,
          nullptr, nullptr);
    } else {
      // The assignment below overwrites the whole item, so the existing registration id has to be
      // carried over for the destructor to unregister it.
      item.registration = items_[item_path].registration;
    }
    items_[item_path] = item;
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(oo)", item_path.c_str(), "/"));
    return;
  }
  // Reached when kIntrospection declares a method that has no branch above.
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             ("not in this fake: " + name).c_str());
}

}  // namespace velmora::testing
