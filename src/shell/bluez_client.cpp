/*
 * Speaks to BlueZ over the system bus and keeps a local copy of its objects, from which scanning,
 * connecting, notifications and writes are answered. Signals reach on_signal, which updates
 * objects_, adapter_ and connected_ under m_ and wakes the coroutines that wait on small channels.
 * Commands copy what they need under m_, release it, await a D-Bus call through bluez_call, and
 * then wait for the matching signal or check the shared state again, since it may have changed
 * meanwhile. Feeds taken out of subscriptions_ are ended only after m_ is released.
 */
#include "shell/bluez_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/channel.hpp"

namespace quorvane::shell {

using computers::BleDevice;
using computers::BleError;
using computers::BleErrorKind;
using computers::BleResult;
using computers::BleStatus;
using namespace std::chrono_literals;

namespace {

constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kService = "org.bluez.GattService1";
constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";

// BlueZ answers most calls at once; its own limit for a call is 25 s.
constexpr runtime::Duration kCallTimeout = 25s;
// A connection, until its services are known.
constexpr runtime::Duration kConnectLimit = 30s;
// A scan reports its list at most this often.
constexpr runtime::Duration kSnapshotEvery = 250ms;
// Loading BlueZ's objects at start; it answers at once when it runs.
constexpr int kLoadTimeoutMs = 3000;

// The first rule names no member, so it lets through both InterfacesAdded and InterfacesRemoved.
// The last one comes from the bus daemon itself, and arg0 limits it to changes of BlueZ's own
// name.
const char* const kMatchRules[] = {
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager'",
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'",
    ("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
     "arg0='org.bluez'"),
};

BleError stack_error(std::string text) { return BleError{BleErrorKind::Stack, std::move(text)}; }

// "/org/bluez/hci0/dev_1" gives "/org/bluez/hci0". A path directly under the root, such as "/org",
// gives "/", and so does text without a slash.
std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// True for strict descendants only. The check for the slash keeps siblings with a common prefix
// apart: "/hci0/dev_10/s" starts with "/hci0/dev_1", but its character at index 11 is '0', so it
// is not below it.
bool is_below(const std::string& path, const std::string& ancestor) {
  return path.size() > ancestor.size() + 1 && path.compare(0, ancestor.size(), ancestor) == 0 &&
         path[ancestor.size()] == '/';
}

// The pointer leads into the stored map, so callers use it only while they hold m_ and before the
// object changes.
const dbus::Properties* interface_of(const dbus::Interfaces& interfaces, const char* name) {
  auto it = interfaces.find(name);
  return it == interfaces.end() ? nullptr : &it->second;
}

// Gives empty text when the lookup finds nothing, so callers cannot tell a missing property from
// an empty one. device_record and characteristic_path treat both as a cue for their fallbacks.
std::string text_property(const dbus::Properties& properties, const char* key) {
  const auto* value = dbus::property<std::string>(properties, key);
  return value ? *value : std::string();
}

// A missing flag counts as false. So an invalidated "Connected", which on_signal erases, reads the
// same as one that BlueZ set to false.
bool flag_property(const dbus::Properties& properties, const char* key) {
  const auto* value = dbus::property<bool>(properties, key);
  return value != nullptr && *value;
}

// ---- Building arguments ------------------------------------------------------

// Appends {key: variant of `signature`} to the dictionary `dict`, the
// variant's value written by `fill`.
template <class Fill>
bool append_entry(DBusMessageIter* dict, const char* key, const char* signature, Fill fill) {
  DBusMessageIter entry;
  DBusMessageIter variant;
  if (!dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry)) return false;
  // If the variant cannot be opened, only the entry is closed below; the variant was never
  // started.
  bool ok = dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) &&
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  if (ok) {
    ok = fill(&variant);
    // The close stands before "&& ok" so that it runs even when fill failed: libdbus wants every
    // opened container closed before its parent. The failure still reaches the caller through ok.
    ok = dbus_message_iter_close_container(&entry, &variant) && ok;
  }
  return dbus_message_iter_close_container(dict, &entry) && ok;
}

bool append_text(DBusMessageIter* iter, const std::string& text) {
  // libdbus takes the address of the char pointer, not the pointer itself, and copies the text
  // into the message.
  const char* s = text.c_str();
  return dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &s);
}

// The a{sv} of a message, written by `fill`.
template <class Fill>
bool append_dict(DBusMessageIter* args, Fill fill) {
  DBusMessageIter dict;
  // For an array, libdbus wants the signature of one element, so "{sv}" here makes the argument an
  // a{sv}.
  if (!dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &dict)) return false;
  const bool ok = fill(&dict);
  return dbus_message_iter_close_container(args, &dict) && ok;
}

// Builds the call with one dictionary argument holding two entries: the transport as a string and
// the UUIDs as a string array. With no services the array is still sent, but empty. Returns a null
// message when any part cannot be appended.
dbus::MessagePtr discovery_filter(const std::string& adapter, const std::vector<std::string>& services) {
  auto message = dbus::method_call(kBluez, adapter, kAdapter, "SetDiscoveryFilter");
  if (!message) return message;
  DBusMessageIter args;
  dbus_message_iter_init_append(message.get(), &args);
  const bool ok = append_dict(&args, [&](DBusMessageIter* dict) {
    return append_entry(dict, "Transport", "s", [](DBusMessageIter* v) { return append_text(v, "le"); }) &&
           append_entry(dict, "UUIDs", "as", [&](DBusMessageIter* v) {
             DBusMessageIter list;
             if (!dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "s", &list)) return false;
             bool all = true;
             for (const auto& uuid : services) all = append_text(&list, uuid) && all;
             return dbus_message_iter_close_container(v, &list) && all;
           });
  });
  // A message whose arguments are only partly written is thrown away, so callers get either a
  // complete call or null.
  if (!ok) message.reset();
  return message;
}

// The arguments must come in the order of the method's signature: first the bytes (ay), then the
// options (a{sv}). The option "type" is "command" for a write without response and "request" for
// any other kind.
dbus::MessagePtr write_value(const std::string& path, const computers::Bytes& data, computers::WriteKind kind) {
  auto message = dbus::method_call(kBluez, path, kCharacteristic, "WriteValue");
  if (!message) return message;
  DBusMessageIter args;
  DBusMessageIter bytes;
  dbus_message_iter_init_append(message.get(), &args);
  const unsigned char* first = data.data();
  bool ok = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "y", &bytes) &&
            dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &first, static_cast<int>(data.size()));
  ok = dbus_message_iter_close_container(&args, &bytes) && ok;
  const std::string type = kind == computers::WriteKind::WithoutResponse ? "command" : "request";
  ok = ok && append_dict(&args, [&](DBusMessageIter* dict) {
         return append_entry(dict, "type", "s", [&](DBusMessageIter* v) { return append_text(v, type); });
       });
  if (!ok) message.reset();
  return message;
}

// The object path an ObjectManager signal starts with, leaving `args` on the
// argument after it; none when the signal does not start with one.
std::optional<std::string> first_object_path(DBusMessage* signal, DBusMessageIter& args) {
  // Initialising fails on a signal without arguments. The type is checked before reading because
  // libdbus does not convert: reading another type into a char pointer would be invalid.
  if (!dbus_message_iter_init(signal, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_OBJECT_PATH) {
    return std::nullopt;
  }
  const char* raw = nullptr;
  // The pointer belongs to the signal, so the text is copied into the returned string.
  dbus_message_iter_get_basic(&args, &raw);
  dbus_message_iter_next(&args);
  return std::string(raw);
}

// Called with m_ released: ending a feed drops its callback, and that sets off work outside this
// class.
void end_all(const std::vector<std::shared_ptr<computers::NotificationFeed>>& feeds) {
  for (const auto& feed : feeds) feed->end();
}

}  // namespace

// ---- Construction ----------------------------------------------------------------

BluezClient::BluezClient(runtime::Runtime& runtime, const std::optional<std::string>& bus_address)
    : runtime_(runtime) {
  // Each early return below leaves bus_ null. The client then still exists but never finds an
  // adapter: commands answer NoAdapter or NotConnected, and ensure_adapter answers false.
  auto bus = dbus::Bus::open(bus_address, [this](DBusMessage* signal) { on_signal(signal); });
  if (!bus) return;
  // The rules are in place before the owner and the objects are asked for. Otherwise a change
  // between the answer and the subscription would be lost, and the local copy would stay wrong.
  for (const char* rule : kMatchRules) {
    if (!(*bus)->add_match(rule).ok()) return;
  }
  // Only BlueZ's own signals are believed (on_signal): whoever holds its name.
  auto owner = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetNameOwner");
  const char* name = kBluez;
  if (owner && dbus_message_append_args(owner.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    auto reply = (*bus)->call_blocking(owner.get(), kLoadTimeoutMs);
    // The text belongs to the reply, so it is copied into bluez_owner_ while the reply is alive.
    // If nobody owns the name yet, bluez_owner_ stays empty and on_signal ignores object signals
    // until NameOwnerChanged brings an owner.
    const char* unique = nullptr;
    if (reply && dbus_message_get_args(reply->get(), nullptr, DBUS_TYPE_STRING, &unique, DBUS_TYPE_INVALID)) {
      bluez_owner_ = unique;
    }
  }
  // Signals that arrive meanwhile wait in the connection's queue and are
  // applied on top once the thread runs.
  auto call = dbus::method_call(kBluez, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
  if (call) {
    auto reply = (*bus)->call_blocking(call.get(), kLoadTimeoutMs);
    DBusMessageIter top;
    if (reply && dbus_message_iter_init(reply->get(), &top)) {
      auto objects = dbus::read_managed_objects(&top);
      if (objects) {
        std::lock_guard lock(m_);
        load(std::move(objects).value());
      }
    }
  }
  bus_ = std::move(bus).value();
  bus_->start();
}

BluezClient::~BluezClient() {
  // The bus goes first because its handler captures this and uses the members below;
  // subscriptions_ is then read without m_.
  bus_.reset();
  Feeds feeds;
  for (auto& [path, subscription] : subscriptions_) feeds.push_back(subscription.feed);
  end_all(feeds);
}

// The client has to be owned by a shared_ptr from the start, because ble_scan calls
// shared_from_this for its background task.
std::shared_ptr<BluezClient> ble_init(runtime::Runtime& runtime, const std::optional<std::string>& bus_address) {
  return std::make_shared<BluezClient>(runtime, bus_address);
}

// ---- BlueZ's objects, from its signals ----------------------------------------------

void BluezClient::load(dbus::ManagedObjects objects) {
  // Called with m_ held. Objects in the list replace the stored ones of the same path, and objects
  // that are not in the list stay. The first adapter met is kept: once adapter_ is set, a second
  // adapter does not displace it. The interfaces are examined before they are moved from.
  for (auto& [path, interfaces] : objects) {
    if (!adapter_ && interfaces.count(kAdapter) != 0) adapter_ = path;
    objects_[path] = std::move(interfaces);
  }
}

// Handles one signal under m_ and collects the feeds to end in `ended`. The order of the branches
// matters: "Disconnected" is made by libdbus and NameOwnerChanged comes from the bus daemon, so
// both must be tested before the branch that drops whatever BlueZ's current owner did not send.
void BluezClient::on_signal(DBusMessage* signal) {
  Feeds ended;
  std::unique_lock lock(m_);
  if (dbus_message_is_signal(signal, DBUS_INTERFACE_LOCAL, "Disconnected")) {
    ended = forget_bus();
  } else if (dbus_message_is_signal(signal, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    // The three strings point into the signal. The check of the sender keeps other programs from
    // announcing a false owner, which would make the later sender test accept their signals.
    if (!dbus_message_has_sender(signal, DBUS_SERVICE_DBUS) ||
        !dbus_message_get_args(signal, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                               DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID) ||
        std::string_view(name) != kBluez) {
      return;
    }
    // The new owner is empty when BlueZ leaves the bus. When it appears, with a unique name such
    // as ":1.42", only the name is recorded here; its objects arrive with InterfacesAdded or when
    // ensure_adapter loads them.
    bluez_owner_ = new_owner;
    if (bluez_owner_.empty()) {
      // BlueZ stopped: nothing it told us holds any more.
      objects_.clear();
      adapter_.reset();
      ended = drop_connection();
      // Wakes the coroutines in wait_for_device, which then find their device gone and finish
      // instead of waiting for the deadline.
      for (auto& watch : device_watches_) watch->send(Unit{});
    }
  } else if (bluez_owner_.empty() || !dbus_message_has_sender(signal, bluez_owner_.c_str())) {
    // Not from BlueZ: another program on the bus may send us anything.
    return;
  } else if (dbus_message_is_signal(signal, "org.freedesktop.DBus.ObjectManager", "InterfacesAdded")) {
    DBusMessageIter args;
    auto object_path = first_object_path(signal, args);
    if (!object_path) return;
    const std::string path = std::move(*object_path);
    auto added = dbus::read_interfaces(&args);
    if (!added) return;
    // The signal lists only the interfaces that were added, so they are merged into the object and
    // its other interfaces stay. A path not seen before gets a new object.
    auto& object = objects_[path];
    for (auto& [name, properties] : *added) object[name] = std::move(properties);
    if (!adapter_ && object.count(kAdapter) != 0) adapter_ = path;
    // Tests the whole object, not just what was added: another interface appearing on a known
    // device is an event for that device too.
    if (object.count(kDevice) != 0) device_event(path);
  } else if (dbus_message_is_signal(signal, "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved")) {
    DBusMessageIter args;
    auto object_path = first_object_path(signal, args);
    if (!object_path) return;
    const std::string path = std::move(*object_path);
    std::vector<std::string> names;
    if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
      DBusMessageIter items;
      dbus_message_iter_recurse(&args, &items);
      while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
        const char* raw = nullptr;
        dbus_message_iter_get_basic(&items, &raw);
        names.emplace_back(raw);
        dbus_message_iter_next(&items);
      }
    }
    auto object = objects_.find(path);
    if (object == objects_.end()) return;
    for (const auto& name : names) object->second.erase(name);
    // The object goes with its last interface, which makes the iterator invalid. The code after
    // this works with path and names only.
    if (object->second.empty()) objects_.erase(object);
    const bool device_gone = std::find(names.begin(), names.end(), kDevice) != names.end();
    const bool adapter_gone = adapter_ == path && std::find(names.begin(), names.end(), kAdapter) != names.end();
    if (adapter_gone) adapter_.reset();
    // Losing the adapter ends the connection as well, even if no signal about the device itself
    // has arrived. This comes before device_event so that the woken waiters find the final state.
    if (connected_ && (adapter_gone || (device_gone && connected_->path == path))) ended = drop_connection();
    if (device_gone) device_event(path);
  } else if (dbus_message_is_signal(signal, DBUS_INTERFACE_PROPERTIES, "PropertiesChanged")) {
    const char* raw_path = dbus_message_get_path(signal);
    DBusMessageIter args;
    if (raw_path == nullptr || !dbus_message_iter_init(signal, &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING) {
      return;
    }
    const std::string path = raw_path;
    const char* interface = nullptr;
    dbus_message_iter_get_basic(&args, &interface);
    const std::string name = interface;
    dbus_message_iter_next(&args);
    auto changed = dbus::read_properties(&args);
    if (!changed) return;
    if (name == kCharacteristic) {
      // A notification: handed to the subscriber, not kept.
      auto subscription = subscriptions_.find(path);
      // The value is taken out of `changed` whether or not anyone is subscribed, so the merge
      // below never stores it in objects_.
      auto value = changed->find("Value");
      if (value != changed->end()) {
        if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value->second)) {
          if (subscription != subscriptions_.end()) subscription->second.feed->post(*bytes);
        }
        changed->erase(value);
      }
    }
    auto object = objects_.find(path);
    if (object == objects_.end()) return;  // not an object BlueZ has announced
    // The signal names only what changed, so the values are merged over the stored ones. An
    // interface not stored yet is created here.
    auto& properties = object->second[name];
    for (auto& [key, value] : *changed) properties[key] = std::move(value);
    dbus_message_iter_next(&args);
    // The third argument lists properties whose values are no longer valid and were not sent. They
    // are erased, so later reads treat them as missing rather than using old values.
    if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
      DBusMessageIter items;
      dbus_message_iter_recurse(&args, &items);
      while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
        const char* key = nullptr;
        dbus_message_iter_get_basic(&items, &key);
        properties.erase(key);
        dbus_message_iter_next(&items);
      }
    }
    if (name == kDevice) {
      // Looks at the merged properties, not just the change. A signal carrying only a new RSSI
      // leaves the stored "Connected" true and the connection stays; one with "Connected" false
      // drops it and its subscriptions.
      if (connected_ && connected_->path == path && !flag_property(properties, "Connected")) {
        ended = drop_connection();
      }
      device_event(path);
    }
  }
  lock.unlock();
  // Ending a feed drops its callback, which closes its command's queue.
  end_all(ended);
}

// Called with m_ held after a device was added, changed or removed. Scans hear only of devices
// that still exist directly under the chosen adapter; device watches are woken for every device,
// and each waiter checks its own.
void BluezClient::device_event(const std::string& path) {
  const bool ours = adapter_ && parent_of(path) == *adapter_;
  for (auto& [id, scan] : scans_) {
    if (!ours || objects_.count(path) == 0) continue;
    // Each path is listed once, in the order of first sighting. A device that is removed later
    // keeps its place here, and snapshot skips it while it has no record.
    if (std::find(scan.seen.begin(), scan.seen.end(), path) == scan.seen.end()) scan.seen.push_back(path);
    scan.wake->send(Unit{});  // a full channel: the scan is woken already
  }
  for (auto& watch : device_watches_) watch->send(Unit{});
}

// Called with m_ held; the caller ends the returned feeds after releasing it. Closing the watches
// makes wait_for_device return an error, and closing the wake channels takes run_scan out of its
// loop.
BluezClient::Feeds BluezClient::forget_bus() {
  // The bus is gone, and with it BlueZ: every wait ends now.
  bus_lost_ = true;
  adapter_.reset();
  for (auto& watch : device_watches_) watch->close();
  for (auto& [id, scan] : scans_) scan.wake->close();
  return drop_connection();
}

// Called without m_, which it takes itself. If on_signal has already handled the loss, bus_lost_
// is set and nothing is left to do.
void BluezClient::take_in_bus_loss() {
  if (!bus_ || bus_->connected()) return;
  Feeds ended;
  {
    std::lock_guard lock(m_);
    if (!bus_lost_) ended = forget_bus();
  }
  end_all(ended);
}

// Called with m_ held, so it hands the feeds back instead of ending them. The connection and the
// subscriptions are cleared together, which keeps the rule that subscriptions exist only while
// connected_ is set.
BluezClient::Feeds BluezClient::drop_connection() {
  Feeds ended;
  connected_.reset();
  for (auto& [path, subscription] : subscriptions_) ended.push_back(std::move(subscription.feed));
  subscriptions_.clear();
  return ended;
}

// Called with m_ held. Gives nothing when the object is unknown or is not a device; properties
// that are missing leave their fields empty.
std::optional<BleDevice> BluezClient::device_record(const std::string& path) const {
  auto object = objects_.find(path);
  if (object == objects_.end()) return std::nullopt;
  const auto* device = interface_of(object->second, kDevice);
  if (device == nullptr) return std::nullopt;
  BleDevice record;
  record.address = text_property(*device, "Address");
  record.name = text_property(*device, "Name");
  if (record.name.empty()) record.name = text_property(*device, "Alias");
  if (const auto* rssi = dbus::property<std::int64_t>(*device, "RSSI")) {
    // Clamped before narrowing, so a value out of range ends at the limit instead of wrapping:
    // 70000 becomes 32767.
    record.rssi = static_cast<std::int16_t>(std::clamp<std::int64_t>(*rssi, std::numeric_limits<std::int16_t>::min(),
                                                                     std::numeric_limits<std::int16_t>::max()));
  }
  if (const auto* uuids = dbus::property<std::vector<std::string>>(*device, "UUIDs")) record.services = *uuids;
  return record;
}

// Called with m_ held. The same characteristic UUID can occur in several services, so the
// service's UUID must match as well. The search covers only objects below the connected device,
// and the first match wins.
std::optional<std::string> BluezClient::characteristic_path(const std::string& characteristic,
                                                            const std::string& service) const {
  if (!connected_) return std::nullopt;
  for (const auto& [path, interfaces] : objects_) {
    if (!is_below(path, connected_->path)) continue;
    const auto* gatt = interface_of(interfaces, kCharacteristic);
    if (gatt == nullptr || !computers::same_uuid(text_property(*gatt, "UUID"), characteristic)) continue;
    std::string service_path = text_property(*gatt, "Service");
    // Without a "Service" property the parent path stands in for it: ".../service0010/char0011"
    // leads to ".../service0010".
    if (service_path.empty()) service_path = parent_of(path);
    auto holder = objects_.find(service_path);
    if (holder == objects_.end()) continue;
    const auto* gatt_service = interface_of(holder->second, kService);
    if (gatt_service != nullptr && computers::same_uuid(text_property(*gatt_service, "UUID"), service)) return path;
  }
  return std::nullopt;
}

// Called with m_ held. It reads the current records, so each list shows the latest name and signal
// strength, and devices that have gone are left out.
computers::DeviceList BluezClient::snapshot(const Scan& scan) const {
  computers::DeviceList list;
  for (const auto& path : scan.seen) {
    auto record = device_record(path);
    // BlueZ's filter is checked again: it may report devices that another
    // program's scan found.
    if (record && scan.filter.passes(*record)) list.push_back(std::move(*record));
  }
  return list;
}

std::shared_ptr<runtime::Channel<Unit>> BluezClient::watch_devices() {
  // One slot is enough, since a wake-up carries no data: several events before the next receive
  // become one wake, after which the waiter reads the current state.
  auto watch = std::make_shared<runtime::Channel<Unit>>(1);
  std::lock_guard lock(m_);
  // With no bus there will be no wake-up, so the channel starts closed and the waiter fails at
  // once rather than at its deadline.
  if (!bus_ || bus_lost_) watch->close();
  device_watches_.push_back(watch);
  return watch;
}

void BluezClient::unwatch_devices(const std::shared_ptr<runtime::Channel<Unit>>& watch) {
  std::lock_guard lock(m_);
  std::erase(device_watches_, watch);
}

// ---- Calls ---------------------------------------------------------------------------

runtime::Task<BleResult<dbus::MessagePtr>> BluezClient::bluez_call(dbus::MessagePtr message, runtime::Duration timeout,
                                                                    const char* operation) {
  // The bus is null for the client's whole life when the constructor could not open it or add its
  // match rules.
  if (!bus_) co_return stack_error("no connection to the system bus");
  auto reply = co_await bus_->call(std::move(message), timeout);
  if (reply) co_return std::move(reply).value();
  // A call that failed because the bus went away may wake before the bus
  // thread has told us so: the client lets go of the adapter first, so that
  // the command this answers, and the next one, see Bluetooth as gone.
  take_in_bus_loss();
  // `operation` names the step in a timeout error; other failures carry the text of the reply's
  // error.
  if (reply.error_kind() == ErrorKind::Timeout) co_return BleError{BleErrorKind::Timeout, operation};
  co_return stack_error(reply.error());
}

// The watch is registered before the first look at the device, so a change between a look and the
// wait leaves a wake-up in the channel and is not missed. `path` is a reference used across
// suspensions: the caller's string must live until the task ends, as the locals in ble_connect and
// ble_disconnect do.
runtime::Task<BleStatus> BluezClient::wait_for_device(const std::string& path, bool want_connected,
                                                      runtime::TimePoint deadline, const char* operation) {
  auto watch = watch_devices();
  for (;;) {
    {
      std::lock_guard lock(m_);
      auto object = objects_.find(path);
      const auto* device = object == objects_.end() ? nullptr : interface_of(object->second, kDevice);
      // A device that has vanished cannot become connected any more, but it does count as
      // disconnected.
      if (device == nullptr) {
        // Erased directly, because m_ is held here and unwatch_devices would lock it again.
        std::erase(device_watches_, watch);
        if (want_connected) co_return BleError{BleErrorKind::ConnectFailed, {}};
        co_return computers::ble_ok();
      }
      const bool connected = flag_property(*device, "Connected");
      // "Connected" alone is not enough for a connection: until "ServicesResolved" is set, the
      // characteristics may not be in objects_ yet, and characteristic_path would not find them.
      const bool done = want_connected ? connected && flag_property(*device, "ServicesResolved") : !connected;
      if (done) {
        std::erase(device_watches_, watch);
        co_return computers::ble_ok();
      }
    }
    auto woken = co_await watch->receive_until(deadline);
    if (!woken.has_value()) {
      unwatch_devices(watch);
      if (woken.timed_out()) co_return BleError{BleErrorKind::Timeout, operation};
      co_return stack_error("the connection to the message bus is closed");
    }
  }
}

// ---- BleClient --------------------------------------------------------------------------

runtime::Task<BleStatus> BluezClient::ble_scan(std::shared_ptr<computers::ScanUpdates> updates, std::uint64_t scan_ms,
                                               computers::ScanFilter filter) {
  // A copy, so that m_ is not held across the calls below and a signal may reset adapter_
  // meanwhile.
  std::string adapter;
  {
    std::lock_guard lock(m_);
    if (!adapter_) co_return BleError{BleErrorKind::NoAdapter, {}};
    adapter = *adapter_;
  }
  auto filtered = co_await bluez_call(discovery_filter(adapter, filter.services), kCallTimeout, "scan");
  if (!filtered.ok()) co_return filtered.error();
  auto started = co_await bluez_call(dbus::method_call(kBluez, adapter, kAdapter, "StartDiscovery"), kCallTimeout,
                                     "scan");
  if (!started.ok()) co_return started.error();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(m_);
    id = next_scan_++;
    // The filter is moved only now, after its services went into the discovery filter. The list of
    // seen devices starts empty: a device already in objects_ joins it with the next signal about
    // it.
    scans_.emplace(id, Scan{std::move(filter), {}, std::make_shared<runtime::Channel<Unit>>(1)});
  }
  const auto end = runtime::deadline_after_ms(runtime_.now(), scan_ms);
  // The task runs on after this function has returned, so the lambda holds a shared reference to
  // the client. An ok answer means that the scan has started, not that it is over.
  auto run = [self = shared_from_this(), id, updates, end]() { return self->run_scan(id, updates, end); };
  runtime_.spawn(std::move(run));
  co_return computers::ble_ok();
}

// Sends lists until `end` or until the bus is lost, then one last list. The first wake-up reports
// at once, at time t; a wake-up at t+40 ms sleeps until t+250 ms and then reports everything seen
// so far. Events during that sleep leave one wake-up in the channel, which leads to the next list
// at t+500 ms.
runtime::Task<> BluezClient::run_scan(std::uint64_t id, std::shared_ptr<computers::ScanUpdates> updates,
                                      runtime::TimePoint end) {
  std::shared_ptr<runtime::Channel<Unit>> wake;
  {
    std::lock_guard lock(m_);
    // The entry is erased only at the end of this coroutine, so at(id) finds it each time. The
    // channel is shared because it is awaited without m_.
    wake = scans_.at(id).wake;
  }
  auto next_report = runtime_.now();
  for (;;) {
    auto woken = co_await wake->receive_until(end);
    // No value means either that the scan's time is up or that forget_bus closed the channel.
    if (!woken.has_value()) break;
    // Bounded by `end`, so the pause between lists cannot make the scan run longer than asked.
    if (runtime_.now() < next_report) co_await runtime::sleep_until(std::min(next_report, end));
    if (runtime_.now() >= end) break;
    computers::DeviceList list;
    {
      std::lock_guard lock(m_);
      list = snapshot(scans_.at(id));
    }
    updates->send(std::move(list));  // a full channel drops it; the next list repeats it
    next_report = runtime_.now() + kSnapshotEvery;
  }
  computers::DeviceList last;
  std::optional<std::string> adapter;
  bool others = false;
  {
    std::lock_guard lock(m_);
    // Taken even when nothing woke the loop, so the receiver is also sent a list, perhaps an empty
    // one, for a scan that found nothing.
    last = snapshot(scans_.at(id));
    scans_.erase(id);
    others = !scans_.empty();
    adapter = adapter_;
  }
  updates->send(std::move(last));
  // The scans share one discovery, so only the last to end stops it; stopping earlier would cut
  // off the others. After a lost bus or a removed adapter there is nothing to call.
  if (adapter && !others) {
    // Whatever it answers, the scan is over for us.
    static_cast<void>(
        co_await bluez_call(dbus::method_call(kBluez, *adapter, kAdapter, "StopDiscovery"), kCallTimeout, "scan"));
  }
  // Closed after StopDiscovery was answered or failed, so the end of the updates also marks the
  // end of the scan's own calls.
  updates->close();
}

runtime::Task<BleStatus> BluezClient::ble_connect(std::string address) {
  std::string path;
  {
    std::lock_guard lock(m_);
    if (!adapter_) co_return BleError{BleErrorKind::NoAdapter, {}};
    if (connected_) co_return BleError{BleErrorKind::AlreadyConnected, {}};
    for (const auto& [candidate, interfaces] : objects_) {
      const auto* device = interface_of(interfaces, kDevice);
      // The address as given, byte for byte.
      if (device != nullptr && parent_of(candidate) == *adapter_ && text_property(*device, "Address") == address) {
        path = candidate;
        break;
      }
    }
  }
  if (path.empty()) co_return BleError{BleErrorKind::UnknownPeripheral, address};
  // One deadline covers both steps: if the Connect call takes 12 s, 18 s remain for the services
  // to be resolved.
  const auto deadline = runtime::deadline_after(runtime_.now(), kConnectLimit);
  auto connected = co_await bluez_call(dbus::method_call(kBluez, path, kDevice, "Connect"), kConnectLimit, "connect");
  if (!connected.ok()) co_return connected.error();
  auto ready = co_await wait_for_device(path, true, deadline, "connect");
  if (!ready.ok()) co_return ready.error();
  // The connection is recorded only now that the services are known; until then the other commands
  // answer NotConnected.
  std::lock_guard lock(m_);
  connected_ = Connected{path, address};
  co_return computers::ble_ok();
}

runtime::Task<BleStatus> BluezClient::ble_disconnect() {
  std::string path;
  {
    std::lock_guard lock(m_);
    if (!connected_) co_return BleError{BleErrorKind::NotConnected, {}};
    path = connected_->path;
  }
  // Shared by the call and the wait: a Disconnect answered after 5 s leaves 20 s for the device to
  // report itself down.
  const auto deadline = runtime::deadline_after(runtime_.now(), kCallTimeout);
  auto done = co_await bluez_call(dbus::method_call(kBluez, path, kDevice, "Disconnect"), kCallTimeout, "disconnect");
  if (!done.ok()) co_return done.error();
  auto down = co_await wait_for_device(path, false, deadline, "disconnect");
  if (!down.ok()) co_return down.error();
  Feeds ended;
  {
    std::lock_guard lock(m_);
    // The signal that ended the wait has usually dropped the connection already. The path is
    // compared so that a connection to another device, made meanwhile, is left alone.
    if (connected_ && connected_->path == path) ended = drop_connection();
  }
  end_all(ended);
  co_return computers::ble_ok();
}

runtime::Task<BleStatus> BluezClient::ble_subscribe(std::string characteristic, std::string service,
                                                    computers::NotificationCallback callback) {
  std::string path;
  std::shared_ptr<computers::NotificationFeed> feed;
  std::shared_ptr<computers::NotificationFeed> replaced;
  {
    std::lock_guard lock(m_);
    if (!connected_) co_return BleError{BleErrorKind::NotConnected, {}};
    auto found = characteristic_path(characteristic, service);
    if (!found) co_return BleError{BleErrorKind::CharacteristicMissing, characteristic};
    path = *found;
    // In place before notifications start, so that none is missed.
    feed = computers::NotificationFeed::start(runtime_, std::move(callback));
    // Keyed by object path, so subscribing again to the same characteristic replaces the earlier
    // feed, which is ended once m_ is released.
    auto& slot = subscriptions_[path];
    replaced = std::exchange(slot.feed, feed);
    slot.characteristic = characteristic;
  }
  if (replaced) replaced->end();
  auto started = co_await bluez_call(dbus::method_call(kBluez, path, kCharacteristic, "StartNotify"), kCallTimeout,
                                     "subscribe");
  if (!started.ok()) {
    {
      std::lock_guard lock(m_);
      auto slot = subscriptions_.find(path);
      // While StartNotify was pending, another subscription may have taken the slot or a
      // disconnect may have cleared it. Only a slot that still holds this feed is removed.
      if (slot != subscriptions_.end() && slot->second.feed == feed) subscriptions_.erase(slot);
    }
    feed->end();
    co_return started.error();
  }
  co_return computers::ble_ok();
}

runtime::Task<BleStatus> BluezClient::ble_unsubscribe(std::string characteristic) {
  std::string path;
  std::shared_ptr<computers::NotificationFeed> feed;
  {
    std::lock_guard lock(m_);
    if (!connected_) co_return BleError{BleErrorKind::NotConnected, {}};
    // The caller gives no service, so the first subscription whose characteristic UUID matches is
    // the one that is stopped.
    auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(), [&](const auto& entry) {
      return computers::same_uuid(entry.second.characteristic, characteristic);
    });
    if (it == subscriptions_.end()) co_return computers::ble_ok();  // nothing to stop
    path = it->first;
    feed = std::move(it->second.feed);
    subscriptions_.erase(it);
  }
  // Ended before BlueZ is asked, so the callback gets no more notifications even if StopNotify
  // fails.
  feed->end();
  auto stopped = co_await bluez_call(dbus::method_call(kBluez, path, kCharacteristic, "StopNotify"), kCallTimeout,
                                     "unsubscribe");
  if (!stopped.ok()) co_return stopped.error();
  co_return computers::ble_ok();
}

// The path is looked up and the length checked under m_, and the message is built from copies
// afterwards. Only writes without response are checked against the MTU; when BlueZ gives none, the
// write goes out unchecked.
runtime::Task<BleStatus> BluezClient::ble_send(std::string characteristic, std::string service, computers::Bytes data,
                                               computers::WriteKind kind) {
  std::string path;
  {
    std::lock_guard lock(m_);
    if (!connected_) co_return BleError{BleErrorKind::NotConnected, {}};
    auto found = characteristic_path(characteristic, service);
    if (!found) co_return BleError{BleErrorKind::CharacteristicMissing, characteristic};
    path = *found;
    // A write without response travels in one packet: the link's MTU less
    // the 3 bytes of the packet's header. Nothing is split.
    const auto* gatt = interface_of(objects_.at(path), kCharacteristic);
    // gatt is not null here: characteristic_path returns only objects with this interface, and m_
    // has been held since.
    const auto* mtu = dbus::property<std::uint64_t>(*gatt, "MTU");
    // With an MTU of 23 the limit is 20 bytes, so 21 are refused. The test for more than 3 guards
    // the unsigned subtraction, which for an MTU of 2 would wrap to a huge limit.
    if (kind == computers::WriteKind::WithoutResponse && mtu != nullptr && *mtu > 3 && data.size() > *mtu - 3) {
      co_return stack_error(
          fmt::format("a write of {} bytes is longer than the {} bytes the link accepts", data.size(), *mtu - 3));
    }
  }
  auto written = co_await bluez_call(write_value(path, data, kind), kCallTimeout, "send");
  if (!written.ok()) co_return written.error();
  co_return computers::ble_ok();
}

runtime::Task<BleResult<BleDevice>> BluezClient::ble_connected_device() {
  std::lock_guard lock(m_);
  if (!connected_) co_return BleError{BleErrorKind::NotConnected, {}};
  auto record = device_record(connected_->path);
  // Without a stored record the answer carries just the address that was given to ble_connect.
  if (!record) co_return BleDevice{connected_->address, {}, std::nullopt, {}};
  co_return std::move(*record);
}

bool BluezClient::ble_is_connected() const {
  std::lock_guard lock(m_);
  return connected_.has_value();
}

// Must be called without m_, since take_in_bus_loss locks it. A known adapter is answered from
// memory; otherwise the objects are loaded again, and any failure on the way simply means no
// adapter.
runtime::Task<bool> BluezClient::ensure_adapter() {
  take_in_bus_loss();
  {
    std::lock_guard lock(m_);
    if (adapter_) co_return true;
  }
  if (!bus_ || !bus_->connected()) co_return false;
  // An adapter plugged in, or BlueZ started, after we looked.
  auto reply = co_await bus_->call(
      dbus::method_call(kBluez, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects"), kCallTimeout);
  if (!reply) co_return false;
  DBusMessageIter top;
  if (!dbus_message_iter_init(reply->get(), &top)) co_return false;
  auto objects = dbus::read_managed_objects(&top);
  if (!objects) co_return false;
  std::lock_guard lock(m_);
  // Merged into what signals brought while the call was pending; an adapter they have already set
  // is kept.
  load(std::move(objects).value());
  co_return adapter_.has_value();
}

// Nothing means that there is no adapter; false means that it is off or that its "Powered"
// property is not known.
std::optional<bool> BluezClient::adapter_powered() const {
  std::lock_guard lock(m_);
  if (!adapter_) return std::nullopt;
  auto object = objects_.find(*adapter_);
  const auto* adapter = object == objects_.end() ? nullptr : interface_of(object->second, kAdapter);
  return adapter != nullptr && flag_property(*adapter, "Powered");
}

// True from the moment ble_scan registers the scan until run_scan has taken its last list, which
// is before StopDiscovery is sent.
bool BluezClient::scanning() const {
  std::lock_guard lock(m_);
  return !scans_.empty();
}

}  // namespace quorvane::shell
