#pragma once
// A small RAII layer over libdbus-1: connections, messages and errors are
// released by their owners, and a method call waits at most its timeout.
#include <dbus/dbus.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace quorvane::shell::dbus {

struct ConnectionCloser {
  void operator()(DBusConnection* c) const;
};
struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<DBusMessage, MessageUnref>;

class Connection {
 public:
  // A private connection to the system or session bus; closed when dropped.
  static Result<Connection> open_private(DBusBusType bus);
  // The same to the bus at `address` (a private bus of the tests), registered
  // with the bus so that it can call and be called.
  static Result<Connection> open_address(const std::string& address);
  DBusConnection* get() const { return conn_.get(); }
  // Takes ownership of a private connection.
  static Connection adopt(DBusConnection* raw);

  // Sends `call` and waits for the reply at most `timeout_ms`; an error reply
  // becomes an Error carrying its name and text.
  Result<MessagePtr> call(DBusMessage* call, int timeout_ms) const;

 private:
  std::unique_ptr<DBusConnection, ConnectionCloser> conn_;
};

// Scoped DBusError.
class ErrorScope {
 public:
  ErrorScope() { dbus_error_init(&error_); }
  ~ErrorScope() { dbus_error_free(&error_); }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;
  DBusError* get() { return &error_; }
  bool is_set() const { return dbus_error_is_set(&error_); }
  std::string text() const;

 private:
  DBusError error_;
};

// ---- Typed readers -------------------------------------------------------
// BlueZ describes its objects as property maps. The readers turn the D-Bus
// forms into plain values; a value of a type no BlueZ property we read has
// (nested variants, structures, dictionaries) reads as std::monostate, so a
// newer BlueZ with more properties never makes a reply unreadable.

// A property value: b; y n q i u x t (integers); d; s o g (text); as ao;
// ay.
using PropertyValue = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                                   std::vector<std::string>, std::vector<std::uint8_t>>;
// a{sv}
using Properties = std::map<std::string, PropertyValue>;
// a{sa{sv}}: interface name -> its properties
using Interfaces = std::map<std::string, Properties>;
// a{oa{sa{sv}}}: object path -> its interfaces, in the order listed
using ManagedObjects = std::vector<std::pair<std::string, Interfaces>>;

// Each reader takes an iterator positioned on its value and leaves it there;
// an error when the value there has another signature.
Result<PropertyValue> read_variant(DBusMessageIter* iter);
Result<Properties> read_properties(DBusMessageIter* iter);
Result<Interfaces> read_interfaces(DBusMessageIter* iter);
Result<ManagedObjects> read_managed_objects(DBusMessageIter* iter);
Result<std::vector<std::uint8_t>> read_byte_array(DBusMessageIter* iter);

// The value of `key` if present and of type T.
template <class T>
const T* property(const Properties& properties, const std::string& key) {
  auto it = properties.find(key);
  return it == properties.end() ? nullptr : std::get_if<T>(&it->second);
}

// Object path of the first Bluetooth adapter (object carrying the interface
// "org.bluez.Adapter1") in BlueZ's managed objects, in the order listed.
Result<std::string> first_bluez_adapter(const Connection& system_bus, int timeout_ms);

// The adapter's "Powered" property: whether its radio is on.
Result<bool> bluez_adapter_powered(const Connection& system_bus, const std::string& adapter_path, int timeout_ms);

}  // namespace quorvane::shell::dbus
