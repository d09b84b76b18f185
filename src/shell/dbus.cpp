#include "shell/dbus.hpp"

#include <cstring>

namespace quorvane::shell::dbus {

void ConnectionCloser::operator()(DBusConnection* c) const {
  dbus_connection_close(c);
  dbus_connection_unref(c);
}

std::string ErrorScope::text() const {
  if (!is_set()) return {};
  std::string out = error_.name ? error_.name : "";
  if (error_.message) out += std::string(out.empty() ? "" : ": ") + error_.message;
  return out;
}

Result<Connection> Connection::open_private(DBusBusType bus) {
  ErrorScope error;
  DBusConnection* raw = dbus_bus_get_private(bus, error.get());
  if (!raw) return make_error("cannot connect to the message bus: " + error.text(), ErrorKind::Io);
  // A lost bus must never end the process.
  dbus_connection_set_exit_on_disconnect(raw, FALSE);
  Connection c;
  c.conn_.reset(raw);
  return c;
}

Result<MessagePtr> Connection::call(DBusMessage* message, int timeout_ms) const {
  ErrorScope error;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn_.get(), message, timeout_ms, error.get());
  if (!reply) return make_error(error.text(), ErrorKind::Io);
  return MessagePtr(reply);
}

namespace {

// Walks one a{oa{sa{sv}}} entry: true when its interfaces include Adapter1.
bool has_adapter_interface(DBusMessageIter* interfaces) {
  DBusMessageIter entry;
  dbus_message_iter_recurse(interfaces, &entry);
  while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter kv;
    dbus_message_iter_recurse(&entry, &kv);
    if (dbus_message_iter_get_arg_type(&kv) == DBUS_TYPE_STRING) {
      const char* name = nullptr;
      dbus_message_iter_get_basic(&kv, &name);
      if (name && std::strcmp(name, "org.bluez.Adapter1") == 0) return true;
    }
    dbus_message_iter_next(&entry);
  }
  return false;
}

}  // namespace

Result<std::string> first_bluez_adapter(const Connection& bus, int timeout_ms) {
  MessagePtr call(dbus_message_new_method_call("org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                                               "GetManagedObjects"));
  if (!call) return make_error("out of memory");
  auto reply = bus.call(call.get(), timeout_ms);
  if (!reply) return std::move(reply).take_error();

  DBusMessageIter top;
  if (!dbus_message_iter_init(reply->get(), &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY) {
    return make_error("unexpected reply to GetManagedObjects", ErrorKind::Protocol);
  }
  DBusMessageIter objects;
  dbus_message_iter_recurse(&top, &objects);
  while (dbus_message_iter_get_arg_type(&objects) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&objects, &entry);
    if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_OBJECT_PATH) {
      const char* path = nullptr;
      dbus_message_iter_get_basic(&entry, &path);
      dbus_message_iter_next(&entry);
      if (path && dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_ARRAY && has_adapter_interface(&entry)) {
        return std::string(path);
      }
    }
    dbus_message_iter_next(&objects);
  }
  return make_error("no Bluetooth adapter", ErrorKind::Unsupported);
}

Result<bool> bluez_adapter_powered(const Connection& bus, const std::string& adapter_path, int timeout_ms) {
  MessagePtr call(dbus_message_new_method_call("org.bluez", adapter_path.c_str(), "org.freedesktop.DBus.Properties",
                                               "Get"));
  if (!call) return make_error("out of memory");
  const char* interface = "org.bluez.Adapter1";
  const char* property = "Powered";
  if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                DBUS_TYPE_INVALID)) {
    return make_error("out of memory");
  }
  auto reply = bus.call(call.get(), timeout_ms);
  if (!reply) return std::move(reply).take_error();
  DBusMessageIter top;
  DBusMessageIter variant;
  if (!dbus_message_iter_init(reply->get(), &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
    return make_error("unexpected reply to Get Powered", ErrorKind::Protocol);
  }
  dbus_message_iter_recurse(&top, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_BOOLEAN) {
    return make_error("unexpected reply to Get Powered", ErrorKind::Protocol);
  }
  dbus_bool_t powered = FALSE;
  dbus_message_iter_get_basic(&variant, &powered);
  return powered != FALSE;
}

}  // namespace quorvane::shell::dbus
