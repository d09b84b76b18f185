/*
 * Wraps libdbus connections and turns message contents into C++ values, with failures returned as
 * results. The readers nest the way BlueZ's object list does: read_managed_objects calls
 * read_interfaces, which calls read_properties, which calls read_variant, and the three dictionary
 * levels share read_string_dict. The two BlueZ queries at the end build a message, send it through
 * Connection::call and decode the reply with these readers. Values are copied out of the message,
 * so they stay valid after it is released.
 */
#include "shell/dbus.hpp"

#include <cstring>

namespace quorvane::shell::dbus {

// libdbus requires a private connection to be closed before its last reference is dropped, so the
// order matters. Both open functions here create private connections.
void ConnectionCloser::operator()(DBusConnection* c) const {
  dbus_connection_close(c);
  dbus_connection_unref(c);
}

// Joins name and message as "name: message", leaves out whichever part is missing, and gives an
// empty string when no error is set.
std::string ErrorScope::text() const {
  if (!is_set()) return {};
  std::string out = error_.name ? error_.name : "";
  if (error_.message) out += std::string(out.empty() ? "" : ": ") + error_.message;
  return out;
}

namespace {

// Connections may be used from more than one thread (the caller and the
// client's input/output thread), which libdbus allows once its locks exist.
void init_threads_once() {
  // A function-local static is initialised once even when several threads arrive together; later
  // calls only pass over it.
  static const bool done = dbus_threads_init_default() != FALSE;
  static_cast<void>(done);
}

// Takes the error by reference because the connecting call, evaluated as the other argument, fills
// it in before this body reads it.
Result<Connection> owned(DBusConnection* raw, ErrorScope& error) {
  if (!raw) return make_error("cannot connect to the message bus: " + error.text(), ErrorKind::Io);
  // A lost bus must never end the process.
  dbus_connection_set_exit_on_disconnect(raw, FALSE);
  return Connection::adopt(raw);
}

}  // namespace

// Takes over the caller's reference; the caller must not close or unref `raw` afterwards.
Connection Connection::adopt(DBusConnection* raw) {
  Connection c;
  c.conn_.reset(raw);
  return c;
}

Result<Connection> Connection::open_private(DBusBusType bus) {
  init_threads_once();
  ErrorScope error;
  return owned(dbus_bus_get_private(bus, error.get()), error);
}

Result<Connection> Connection::open_address(const std::string& address) {
  init_threads_once();
  ErrorScope error;
  auto connection = owned(dbus_connection_open_private(address.c_str(), error.get()), error);
  if (!connection.ok()) return connection;
  // Opening by address only sets up the transport. The bus accepts ordinary calls only after this
  // registration, which dbus_bus_get_private does by itself in open_private.
  if (!dbus_bus_register(connection->get(), error.get())) {
    return make_error("cannot register with the message bus: " + error.text(), ErrorKind::Io);
  }
  return connection;
}

// Blocks the calling thread until a reply, an error or the timeout. An error reply from the other
// side also arrives as a null reply with `error` set, so it becomes an Io error just like a
// timeout. The caller keeps its own reference to `message`.
Result<MessagePtr> Connection::call(DBusMessage* message, int timeout_ms) const {
  ErrorScope error;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn_.get(), message, timeout_ms, error.get());
  if (!reply) return make_error(error.text(), ErrorKind::Io);
  return MessagePtr(reply);
}

namespace {

Error wrong_type(const char* what) { return Error{std::string("unexpected D-Bus value: expected ") + what, ErrorKind::Protocol}; }

bool at(DBusMessageIter* iter, int type) { return dbus_message_iter_get_arg_type(iter) == type; }

bool is_array_of(DBusMessageIter* iter, int element) {
  // The array test must come first: libdbus allows asking for an element type only on an array.
  return at(iter, DBUS_TYPE_ARRAY) && dbus_message_iter_get_element_type(iter) == element;
}

template <class T>
T basic(DBusMessageIter* iter) {
  // libdbus writes the raw wire value into `value`, so T must have exactly the size of the type at
  // the iterator. That is why booleans are read as the four-byte dbus_bool_t and not as bool.
  T value{};
  dbus_message_iter_get_basic(iter, &value);
  return value;
}

std::string text(DBusMessageIter* iter) {
  // The pointer received here belongs to the message, hence the copy into a std::string.
  const char* s = nullptr;
  dbus_message_iter_get_basic(iter, &s);
  return s ? std::string(s) : std::string();
}

// The value inside a variant, or inside an array element.
PropertyValue plain_value(DBusMessageIter* iter) {
  // Integers are widened to 64 bits by signedness, so a reader needs to look for only two integer
  // alternatives: a byte 200 becomes an unsigned 200, an INT16 of -70 a signed -70.
  switch (dbus_message_iter_get_arg_type(iter)) {
    case DBUS_TYPE_BOOLEAN: return basic<dbus_bool_t>(iter) != FALSE;
    case DBUS_TYPE_BYTE: return static_cast<std::uint64_t>(basic<std::uint8_t>(iter));
    case DBUS_TYPE_INT16: return static_cast<std::int64_t>(basic<dbus_int16_t>(iter));
    case DBUS_TYPE_UINT16: return static_cast<std::uint64_t>(basic<dbus_uint16_t>(iter));
    case DBUS_TYPE_INT32: return static_cast<std::int64_t>(basic<dbus_int32_t>(iter));
    case DBUS_TYPE_UINT32: return static_cast<std::uint64_t>(basic<dbus_uint32_t>(iter));
    case DBUS_TYPE_INT64: return static_cast<std::int64_t>(basic<dbus_int64_t>(iter));
    case DBUS_TYPE_UINT64: return static_cast<std::uint64_t>(basic<dbus_uint64_t>(iter));
    case DBUS_TYPE_DOUBLE: return basic<double>(iter);
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE: return text(iter);
    case DBUS_TYPE_ARRAY: {
      const int element = dbus_message_iter_get_element_type(iter);
      // The element type has just been checked, so this read cannot fail and value() is there to
      // take.
      if (element == DBUS_TYPE_BYTE) return read_byte_array(iter).value();
      // Unsupported arrays, like the unsupported types in the default case, become an empty value
      // instead of an error, so one unusual property does not make a whole object list unreadable.
      if (element != DBUS_TYPE_STRING && element != DBUS_TYPE_OBJECT_PATH) return std::monostate{};
      std::vector<std::string> list;
      DBusMessageIter items;
      dbus_message_iter_recurse(iter, &items);
      // Past the last element the iterator reports an invalid type, which ends the loop; an empty
      // array gives an empty list.
      while (at(&items, element)) {
        list.push_back(text(&items));
        dbus_message_iter_next(&items);
      }
      return list;
    }
    default: return std::monostate{};
  }
}

// Walks an a{sX}, handing each key and an iterator on its value to `take`.
template <class Take>
Status read_string_dict(DBusMessageIter* iter, Take take) {
  if (!is_array_of(iter, DBUS_TYPE_DICT_ENTRY)) return wrong_type("a dictionary");
  DBusMessageIter entries;
  dbus_message_iter_recurse(iter, &entries);
  while (at(&entries, DBUS_TYPE_DICT_ENTRY)) {
    DBusMessageIter kv;
    dbus_message_iter_recurse(&entries, &kv);
    // Object paths are accepted as well, because the outermost dictionary of managed objects is
    // keyed by path. The check precedes text(), which may only read string-like values.
    if (!at(&kv, DBUS_TYPE_STRING) && !at(&kv, DBUS_TYPE_OBJECT_PATH)) return wrong_type("a text key");
    std::string key = text(&kv);
    dbus_message_iter_next(&kv);
    auto taken = take(std::move(key), &kv);
    // The first failure ends the walk, and the readers below then drop what they had gathered.
    if (!taken.ok()) return taken;
    dbus_message_iter_next(&entries);
  }
  return ok_status();
}

}  // namespace

Result<std::vector<std::uint8_t>> read_byte_array(DBusMessageIter* iter) {
  if (!is_array_of(iter, DBUS_TYPE_BYTE)) return wrong_type("ay");
  DBusMessageIter items;
  dbus_message_iter_recurse(iter, &items);
  // `data` will point into the message's own storage, so the bytes are copied into the returned
  // vector.
  const std::uint8_t* data = nullptr;
  int n = 0;
  // A fixed-size array is read in one go (an empty one gives no data).
  if (at(&items, DBUS_TYPE_BYTE)) dbus_message_iter_get_fixed_array(&items, &data, &n);
  if (data == nullptr || n <= 0) return std::vector<std::uint8_t>{};
  return std::vector<std::uint8_t>(data, data + n);
}

Result<PropertyValue> read_variant(DBusMessageIter* iter) {
  if (!at(iter, DBUS_TYPE_VARIANT)) return wrong_type("a variant");
  DBusMessageIter inner;
  dbus_message_iter_recurse(iter, &inner);
  return plain_value(&inner);
}

Result<Properties> read_properties(DBusMessageIter* iter) {
  Properties out;
  auto read = read_string_dict(iter, [&out](std::string key, DBusMessageIter* value) -> Status {
    auto v = read_variant(value);
    if (!v.ok()) return std::move(v).take_error();
    // A key that occurs twice keeps its last value.
    out[std::move(key)] = std::move(v).value();
    return ok_status();
  });
  if (!read.ok()) return std::move(read).take_error();
  return out;
}

Result<Interfaces> read_interfaces(DBusMessageIter* iter) {
  Interfaces out;
  auto read = read_string_dict(iter, [&out](std::string name, DBusMessageIter* value) -> Status {
    auto properties = read_properties(value);
    if (!properties.ok()) return std::move(properties).take_error();
    out[std::move(name)] = std::move(properties).value();
    return ok_status();
  });
  if (!read.ok()) return std::move(read).take_error();
  return out;
}

Result<ManagedObjects> read_managed_objects(DBusMessageIter* iter) {
  ManagedObjects out;
  auto read = read_string_dict(iter, [&out](std::string path, DBusMessageIter* value) -> Status {
    auto interfaces = read_interfaces(value);
    if (!interfaces.ok()) return std::move(interfaces).take_error();
    // Appending keeps the order of the reply, which first_bluez_adapter relies on.
    out.emplace_back(std::move(path), std::move(interfaces).value());
    return ok_status();
  });
  if (!read.ok()) return std::move(read).take_error();
  return out;
}

Result<std::string> first_bluez_adapter(const Connection& bus, int timeout_ms) {
  MessagePtr call(dbus_message_new_method_call("org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                                               "GetManagedObjects"));
  if (!call) return make_error("out of memory");
  auto reply = bus.call(call.get(), timeout_ms);
  if (!reply) return std::move(reply).take_error();
  DBusMessageIter top;
  // False means that the reply has no arguments at all.
  if (!dbus_message_iter_init(reply->get(), &top)) return wrong_type("a{oa{sa{sv}}}");
  auto objects = read_managed_objects(&top);
  if (!objects.ok()) return std::move(objects).take_error();
  // Objects without the adapter interface are passed over: with /org/bluez listed before
  // /org/bluez/hci0, and only the latter carrying Adapter1, the result is /org/bluez/hci0.
  for (const auto& [path, interfaces] : *objects) {
    if (interfaces.count("org.bluez.Adapter1") != 0) return path;
  }
  return make_error("no Bluetooth adapter", ErrorKind::Unsupported);
}

// `adapter_path` must be a well-formed object path, such as first_bluez_adapter returns; libdbus
// treats a malformed one as a programming error.
Result<bool> bluez_adapter_powered(const Connection& bus, const std::string& adapter_path, int timeout_ms) {
  MessagePtr call(dbus_message_new_method_call("org.bluez", adapter_path.c_str(), "org.freedesktop.DBus.Properties",
                                               "Get"));
  if (!call) return make_error("out of memory");
  // dbus_message_append_args takes the address of each string pointer, so both names need
  // variables of their own.
  const char* interface = "org.bluez.Adapter1";
  const char* property = "Powered";
  if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                DBUS_TYPE_INVALID)) {
    return make_error("out of memory");
  }
  auto reply = bus.call(call.get(), timeout_ms);
  if (!reply) return std::move(reply).take_error();
  DBusMessageIter top;
  if (!dbus_message_iter_init(reply->get(), &top)) return wrong_type("a variant");
  auto value = read_variant(&top);
  if (!value.ok()) return std::move(value).take_error();
  const bool* powered = std::get_if<bool>(&*value);
  // A value of another type is reported as an error, so it cannot be mistaken for a radio that is
  // off.
  if (powered == nullptr) return wrong_type("a boolean");
  return *powered;
}

}  // namespace quorvane::shell::dbus
