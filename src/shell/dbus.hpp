#pragma once
// A small RAII layer over libdbus-1: connections, messages and errors are
// released by their owners, and a method call waits at most its timeout.
#include <dbus/dbus.h>

#include <memory>
#include <string>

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
  DBusConnection* get() const { return conn_.get(); }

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

// Object path of the first Bluetooth adapter (object carrying the interface
// "org.bluez.Adapter1") in BlueZ's managed objects, in the order listed.
Result<std::string> first_bluez_adapter(const Connection& system_bus, int timeout_ms);

// The adapter's "Powered" property: whether its radio is on.
Result<bool> bluez_adapter_powered(const Connection& system_bus, const std::string& adapter_path, int timeout_ms);

}  // namespace quorvane::shell::dbus
