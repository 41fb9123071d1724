#include "fake_notification_server.hpp"

#include <gio/gio.h>

#include <stdexcept>

namespace talven::testing {

namespace {

constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

}  // namespace

struct FakeNotificationServer::Impl {
  std::vector<std::string> caps;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<ShownNotification> shown;
  bool ready = false;
  std::string failure;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  guint next_id = 1;

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string m = method;
    if (m == "GetCapabilities") {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
      for (const auto& c : self->caps) g_variant_builder_add(&b, "s", c.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &b));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "talven-tests", "1", "1.2"));
    } else if (m == "Notify") {
      const gchar* app = nullptr;
      guint32 replaces = 0;
      const gchar* icon = nullptr;
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      GVariantIter* actions = nullptr;
      GVariant* hints = nullptr;
      gint32 timeout = 0;
      g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
      ShownNotification n{app, summary, body, {}};
      if (GVariant* entry = g_variant_lookup_value(hints, "desktop-entry", G_VARIANT_TYPE_STRING)) {
        n.desktop_entry = g_variant_get_string(entry, nullptr);
        g_variant_unref(entry);
      }
      g_variant_iter_free(actions);
      g_variant_unref(hints);
      guint id = 0;
      {
        std::lock_guard lock(self->mutex);
        self->shown.push_back(n);
        id = self->next_id++;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  void run(const std::string& address) {
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = conn != nullptr ? g_dbus_node_info_new_for_xml(kIntrospection, &error) : nullptr;
    if (node != nullptr) {
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                        nullptr, &error);
      GVariant* reply = g_dbus_connection_call_sync(
          conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      if (reply != nullptr) g_variant_unref(reply);
    }
    {
      std::lock_guard lock(mutex);
      if (error != nullptr) failure = error->message;
      ready = true;
    }
    changed.notify_all();
    if (error == nullptr) g_main_loop_run(loop);
    if (error != nullptr) g_error_free(error);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (conn != nullptr) {
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    g_main_context_pop_thread_default(context);
  }
};

FakeNotificationServer::FakeNotificationServer(const std::string& bus_address, std::vector<std::string> capabilities)
    : impl_(new Impl) {
  impl_->caps = std::move(capabilities);
  impl_->context = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->context, FALSE);
  impl_->thread = std::thread([this, bus_address] { impl_->run(bus_address); });
  std::unique_lock lock(impl_->mutex);
  if (!impl_->changed.wait_for(lock, std::chrono::seconds(20), [this] { return impl_->ready; }) ||
      !impl_->failure.empty()) {
    std::string why = impl_->failure.empty() ? "time-out" : impl_->failure;
    lock.unlock();
    g_main_loop_quit(impl_->loop);
    impl_->thread.join();
    throw std::runtime_error("fake notification server did not start: " + why);
  }
}

FakeNotificationServer::~FakeNotificationServer() {
  g_main_context_invoke(impl_->context, +[](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, impl_->loop);
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
  delete impl_;
}

std::vector<ShownNotification> FakeNotificationServer::shown() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->shown;
}

}  // namespace talven::testing
