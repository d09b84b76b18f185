/*
 * Runs a private D-Bus daemon in a temporary directory, with a python-dbusmock process on it that
 * plays BlueZ, so that Bluetooth code can be tested without hardware. The constructor brings up
 * the directory, the daemon, a control connection and optionally the mock, in that order; a step
 * that fails leaves its reason in a shared failure string instead of throwing. The mock is then
 * given one extra method that executes Python text, and the richer fixtures (the GATT device, the
 * dive computer) are built by sending scripts through it. Requests to the mock travel over the
 * control connection, which also receives the signals the waiting functions look for.
 */
#include "ble_integration/simulated_bluez.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

extern char** environ;

namespace quorvane::testing {

namespace {

using shell::dbus::MessagePtr;
using Clock = std::chrono::steady_clock;
// Bounds a whole wait in wait_for_message, however many unrelated messages arrive meanwhile;
// method calls carry their own timeout in call().
constexpr auto kLimit = std::chrono::seconds(20);

// A bus that only this test uses: anyone on it may own names and talk.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The mock's way to run the test's Python: a method on its root object.
constexpr const char* kRunMethod = R"(ns = {'objects': objects, 'dbus': dbus, 'mock': objects['/'],
      'ADAPTER': '/org/bluez/hci0', 'DEV': '/org/bluez/hci0/dev_C4_DD_57_01_02_03'}
ns['SERVICE'] = ns['DEV'] + '/service0010'
ns['CHAR'] = ns['SERVICE'] + '/char0011'
exec(args[0], ns)
ret = str(ns.get('result', ''))
)";

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Waits for a message on `c` that `wanted` accepts, reading the socket in
// between; false when the connection drops or 20 s pass.
bool wait_for_message(DBusConnection* c, const std::function<bool(DBusMessage*)>& wanted) {
  // The deadline is fixed once, so unrelated traffic cannot extend the wait.
  const auto deadline = Clock::now() + kLimit;
  for (;;) {
    // The queue is drained before the socket is read, because an earlier blocking call may already
    // have queued the wanted signal. Messages that `wanted` refuses are dropped for good, so a
    // later wait cannot find them.
    while (DBusMessage* m = dbus_connection_pop_message(c)) {
      const bool found = wanted(m);
      dbus_message_unref(m);
      if (found) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Less than a full millisecond left truncates to 0 and counts as expired.
    if (left <= 0 || !dbus_connection_read_write(c, static_cast<int>(left))) return false;
  }
}

}  // namespace

// Failure leaves the object usable but inert: control_ stays null if the bus did not come up, and
// the methods that need it check for that. With `with_mock` false the bus runs with nobody owning
// org.bluez.
SimulatedBluez::SimulatedBluez(bool with_mock) {
  // mkdtemp overwrites the X's in place, so this has to be a writable array.
  char dir[] = "/tmp/qv-bluez-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    failure_ = "cannot make a directory for the bus";
    return;
  }
  // Set before the daemon starts, so the destructor removes the directory even when a later step
  // fails.
  dir_ = dir;
  if (!start_daemon()) return;
  auto control = shell::dbus::Connection::open_address(address_);
  if (!control) {
    failure_ = control.error();
    return;
  }
  control_ = std::make_unique<shell::dbus::Connection>(std::move(control).value());
  if (with_mock) start_mock();
}

SimulatedBluez::~SimulatedBluez() {
  // Teardown reverses the start: our connection closes, the mock ends while its bus still exists,
  // then the daemon dies, and last the directory holding its socket goes.
  control_.reset();
  stop_mock();
  kill_bus();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool SimulatedBluez::start_daemon() {
  std::string config = kBusConfig;
  // 5 is the length of "@DIR@". The config names only a directory, so the daemon picks the socket
  // name itself and the real address has to be read from its output.
  config.replace(config.find("@DIR@"), 5, dir_);
  const std::string config_path = dir_ + "/bus.conf";
  std::ofstream(config_path) << config;
  // The daemon forks into the background and prints its address and pid.
  const std::string command = "dbus-daemon --config-file=" + config_path + " --fork --print-address=1 --print-pid=1";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) {
    failure_ = "cannot start dbus-daemon";
    return false;
  }
  char line[512];
  // The address is printed first and the pid second, so the two reads must stay in this order. The
  // address loses its newline because it is later pasted into an environment variable; atoi stops
  // at the newline by itself.
  if (std::fgets(line, sizeof line, out) != nullptr) address_ = trimmed(line);
  if (std::fgets(line, sizeof line, out) != nullptr) daemon_ = std::atoi(line);
  pclose(out);
  // atoi gives 0 for text that is not a number, so a missing or garbled pid is caught here as
  // well.
  if (address_.empty() || daemon_ <= 0) failure_ = "dbus-daemon did not start";
  return failure_.empty();
}

bool SimulatedBluez::start_mock() {
  DBusConnection* c = control_->get();
  const char* rule = "type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.bluez'";
  // Asked for before the mock is spawned: the name is announced once, and a match added afterwards
  // could miss it.
  dbus_bus_add_match(c, rule, nullptr);

  // The mock reads the system bus's address from the environment: ours.
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited value is left out rather than followed by ours, since a lookup usually returns
    // the first of two entries with the same name.
    if (std::string(*e).rfind("DBUS_SYSTEM_BUS_ADDRESS=", 0) != 0) env_text.emplace_back(*e);
  }
  env_text.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + address_);
  std::vector<char*> env;
  // These pointers refer to the strings in env_text, which must not grow or change until
  // posix_spawn has returned.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const char* argv[] = {"/usr/bin/python3", "-m", "dbusmock", "--template", "bluez5", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is discarded; Python errors on standard error still reach the test's
  // output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&mock_, argv[0], &actions, nullptr, const_cast<char* const*>(argv), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // The pid is unspecified after a failed spawn; 0 keeps stop_mock from signalling some other
    // process.
    mock_ = 0;
    failure_ = "cannot start python3 -m dbusmock";
    return false;
  }
  const bool owned = wait_for_message(c, [](DBusMessage* m) {
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    // The signal is also sent when a name is given up. The arguments ("org.bluez", "", ":1.2")
    // mean it was taken and are accepted; ("org.bluez", ":1.2", "") has an empty new owner and is
    // refused.
    return dbus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged") &&
           dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner, DBUS_TYPE_STRING,
                                 &new_owner, DBUS_TYPE_INVALID) &&
           *new_owner != '\0';
  });
  if (!owned) {
    failure_ = "the BlueZ mock did not appear on the bus";
    return false;
  }
  // AddMethod takes interface, name, input signature, output signature and Python body. From here
  // on org.quorvane.Test.Run accepts one string of code and returns one string, which is what
  // run() relies on.
  auto add = shell::dbus::method_call("org.bluez", "/", "org.freedesktop.DBus.Mock", "AddMethod");
  const char* interface = "org.quorvane.Test";
  const char* name = "Run";
  const char* in = "s";
  const char* out_sig = "s";
  const char* code = kRunMethod;
  dbus_message_append_args(add.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &in,
                           DBUS_TYPE_STRING, &out_sig, DBUS_TYPE_STRING, &code, DBUS_TYPE_INVALID);
  auto added = call(std::move(add));
  if (!added) failure_ = "cannot extend the mock: " + added.error();
  return failure_.empty();
}

// Takes over the message and blocks for up to 20 s. Without a connection it returns an error, so
// the fixture methods report a test failure instead of dereferencing null.
Result<MessagePtr> SimulatedBluez::call(MessagePtr message) {
  if (!control_) return make_error("no bus");
  return control_->call(message.get(), 20000);
}

void SimulatedBluez::add_adapter(const std::string& name) {
  auto m = shell::dbus::method_call("org.bluez", "/", "org.bluez.Mock", "AddAdapter");
  const char* device = name.c_str();
  const char* alias = "test adapter";
  dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &device, DBUS_TYPE_STRING, &alias, DBUS_TYPE_INVALID);
  auto reply = call(std::move(m));
  // A non-fatal check: the test goes on after a failure, so later steps may fail as a consequence.
  EXPECT_TRUE(reply.ok()) << reply.error();
}

void SimulatedBluez::add_device(const std::string& adapter, const std::string& address, const std::string& name) {
  auto m = shell::dbus::method_call("org.bluez", "/", "org.bluez.Mock", "AddDevice");
  const char* a = adapter.c_str();
  const char* d = address.c_str();
  const char* n = name.c_str();
  dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &a, DBUS_TYPE_STRING, &d, DBUS_TYPE_STRING, &n,
                           DBUS_TYPE_INVALID);
  auto reply = call(std::move(m));
  EXPECT_TRUE(reply.ok()) << reply.error();
}

// The adapter must exist before the device, and the device before the script. "hci0" and
// kDeviceAddress must together give the path written as DEV in kRunMethod, or objects[DEV] raises
// a KeyError.
void SimulatedBluez::add_gatt_device() {
  add_adapter("hci0");
  add_device("hci0", kDeviceAddress, "Perdix");
  // The script announces the service before its characteristic, then replaces Connect with a
  // version that sets Connected and ServicesResolved in one update, so a client sees services as
  // resolved as soon as it connects.
  run(std::string(R"(
SW = ')") + kShearwaterService + R"py('
objects[DEV].props['org.bluez.Device1']['UUIDs'] = dbus.Array([SW], signature='s', variant_level=1)
mock.AddObject(SERVICE, 'org.bluez.GattService1', {
    'UUID': dbus.String(SW, variant_level=1),
    'Device': dbus.ObjectPath(DEV, variant_level=1),
    'Primary': dbus.Boolean(True, variant_level=1)}, [])
mock.AddObject(CHAR, 'org.bluez.GattCharacteristic1', {
    'UUID': dbus.String(')py" + kShearwaterCharacteristic + R"py(', variant_level=1),
    'Service': dbus.ObjectPath(SERVICE, variant_level=1),
    'Value': dbus.Array([], signature='y', variant_level=1),
    'Notifying': dbus.Boolean(False, variant_level=1),
    'Flags': dbus.Array(['write', 'write-without-response', 'notify'], signature='s', variant_level=1)}, [
    ('WriteValue', 'aya{sv}', '', ''),
    ('StartNotify', '', '', ''),
    ('StopNotify', '', '', '')])
for p in (SERVICE, CHAR):
    mock.EmitSignal('org.freedesktop.DBus.ObjectManager', 'InterfacesAdded', 'oa{sa{sv}}',
                    [dbus.ObjectPath(p), objects[p].props])
objects[DEV].AddMethod('org.bluez.Device1', 'Connect', '', '',
    "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(True), 'ServicesResolved': dbus.Boolean(True)})")
)py");
}

// The computer's side of the Shearwater link, in the mock: requests come
// SLIP-framed (01 00 FF 01 (n+1) 00, the payload, C0), replies go out as
// changes of the characteristic's Value, each with a 2-byte prefix.
constexpr const char* kShearwaterComputer = R"py(
def unescape(frame):
    out, i = bytearray(), 0
    while i < len(frame):
        if frame[i] != 0xDB:
            out.append(frame[i])
            i += 1
            continue
        if i + 1 == len(frame):
            break
        n = frame[i + 1]
        out.append(0xC0 if n == 0xDC else 0xDB if n == 0xDD else n)
        i += 2
    return bytes(out)

class Computer:
    def __init__(self, frames, silent):
        self.frames, self.silent = frames, silent
        self.partial, self.requests, self.sequence = b'', [], 0

    def notify(self, char, body):
        value = bytes([self.sequence & 0xFF, 0]) + body
        self.sequence += 1
        char.UpdateProperties('org.bluez.GattCharacteristic1', {'Value': dbus.Array(value, signature='y')})

    def write(self, char, data):
        self.partial += bytes(data)
        while b'\xc0' in self.partial:
            frame, self.partial = self.partial.split(b'\xc0', 1)
            payload = unescape(frame)[6:]
            self.requests.append(payload.hex())
            if payload[:4] == bytes([0x35, 0x10, 0x34, 0x80]):
                self.notify(char, bytes([0x01, 0xFF, 0x04, 0x00, 0x75, 0x10, 0x82]))
            elif len(payload) == 2 and payload[0] == 0x36 and not self.silent:
                if payload[1] <= len(self.frames):
                    frame = self.frames[payload[1] - 1]
                    for at in range(0, len(frame), NOTIFICATION_SIZE):
                        self.notify(char, frame[at:at + NOTIFICATION_SIZE])
                else:
                    self.notify(char, bytes([0x77, 0x00, 0xC0]))

objects[CHAR].computer = Computer([bytes.fromhex(f) for f in FRAMES], SILENT)
objects[CHAR].AddMethod('org.bluez.GattCharacteristic1', 'WriteValue', 'aya{sv}', '',
                        'self.computer.write(self, args[0])')
)py";

// Call after add_gatt_device, because the script attaches to objects[CHAR]. Request 36 n is
// answered with frame n counted from 1, sent as given without added escaping, so `dive_frames`
// must hold the bytes as they go over the link. A number past the last frame gets 77 00 C0. With
// `silent`, the opening 35 10 34 80 request is still answered but 36 requests are not.
// `notification_size` must be above zero, since it is the step of a Python range: 45 bytes at size
// 20 go out as 20, 20 and 5.
void SimulatedBluez::add_shearwater_computer(const std::vector<std::vector<std::uint8_t>>& dive_frames, bool silent,
                                             std::size_t notification_size) {
  std::string frames = "FRAMES = [";
  for (const auto& frame : dive_frames) {
    frames += "'";
    for (std::uint8_t b : frame) {
      static constexpr char kDigits[] = "0123456789abcdef";
      // High digit first, as bytes.fromhex expects: 0xC0 gives 'c' from 12, then '0'.
      frames += kDigits[b >> 4];
      frames += kDigits[b & 0x0F];
    }
    // Python accepts the trailing comma: {01 C0} and {FF} become ['01c0', 'ff', ], and no frames
    // become [].
    frames += "', ";
  }
  frames += "]\nSILENT = ";
  frames += silent ? "True\n" : "False\n";
  frames += "NOTIFICATION_SIZE = " + std::to_string(notification_size) + "\n";
  // The assignments go in front because the script's last lines read FRAMES and SILENT while it
  // runs. A framed request such as 01 00 FF 01 03 00 36 01 C0 is cut at C0, unescaped, and
  // stripped of 6 header bytes, leaving 36 01.
  run(frames + kShearwaterComputer);
}

// Returns str() of the variable `result` if the script sets one, otherwise an empty string. Each
// run gets a new namespace, so plain variables are gone by the next call; changes made to the
// mock's objects remain.
std::string SimulatedBluez::run(const std::string& python) {
  auto m = shell::dbus::method_call("org.bluez", "/", "org.quorvane.Test", "Run");
  const char* code = python.c_str();
  dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &code, DBUS_TYPE_INVALID);
  auto reply = call(std::move(m));
  if (!reply) {
    ADD_FAILURE() << "the mock failed to run:\n" << python << "\n" << reply.error();
    // An empty string is also a valid result, so the recorded test failure is what tells the two
    // apart.
    return {};
  }
  const char* result = nullptr;
  dbus_message_get_args(reply->get(), nullptr, DBUS_TYPE_STRING, &result, DBUS_TYPE_INVALID);
  // The text belongs to the reply; building the returned string copies it before the reply is
  // released.
  return result ? result : "";
}

// True as soon as the method has been called at least once, including long before this call, so it
// cannot be used to wait for a second call. `path` and `method` are pasted between single quotes
// and must not contain any.
bool SimulatedBluez::wait_method_called(const std::string& path, const std::string& method) {
  if (!control_) return false;
  const std::string rule = "type='signal',interface='org.freedesktop.DBus.Mock',member='MethodCalled',path='" + path +
                           "',arg0='" + method + "'";
  // The match is sent before the log is queried on the same connection. A call the log does not
  // yet show therefore arrives as a signal, and there is no gap between the two checks.
  dbus_bus_add_match(control_->get(), rule.c_str(), nullptr);
  // The call may have come before we listened: the mock's log says so.
  const std::string logged = eval("'yes' if any(c[1] == '" + method + "' for c in objects['" + path +
                                  "'].call_log) else 'no'");
  if (logged == "yes") return true;
  return wait_for_message(control_->get(), [&](DBusMessage* m) {
    const char* name = nullptr;
    DBusMessageIter args;
    // Matches from earlier waits stay registered, so other signals can arrive here and path and
    // name are checked again. Just the first argument, the method name, is read.
    if (!dbus_message_is_signal(m, "org.freedesktop.DBus.Mock", "MethodCalled") || !dbus_message_has_path(m, path.c_str()) ||
        !dbus_message_iter_init(m, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING) {
      return false;
    }
    dbus_message_iter_get_basic(&args, &name);
    return method == name;
  });
}

// Sends a PropertiesChanged signal for the characteristic from the control connection, which is
// not the owner of org.bluez, so a test can see how a client treats a value from the wrong sender.
// True means at least one signal was queued, not that anyone acted on it; with no other client on
// the bus it is false.
bool SimulatedBluez::impersonate_value_change(const std::string& characteristic_path, unsigned char byte) {
  if (!control_) return false;
  auto names = call(shell::dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "ListNames"));
  auto owner = shell::dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetNameOwner");
  const char* bluez = "org.bluez";
  dbus_message_append_args(owner.get(), DBUS_TYPE_STRING, &bluez, DBUS_TYPE_INVALID);
  auto mock = call(std::move(owner));
  const char* mock_name = nullptr;
  if (!names || !mock || !dbus_message_get_args(mock->get(), nullptr, DBUS_TYPE_STRING, &mock_name, DBUS_TYPE_INVALID)) {
    return false;
  }
  char** list = nullptr;
  int count = 0;
  if (!dbus_message_get_args(names->get(), nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, &count,
                             DBUS_TYPE_INVALID)) {
    return false;
  }
  const std::string self = dbus_bus_get_unique_name(control_->get());
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = list[i];
    // ListNames mixes well-known and unique names; unique ones start with ':'. From org.bluez,
    // :1.0 (ourselves), :1.1 (the mock) and :1.2, only :1.2 is left.
    if (name.rfind(':', 0) != 0 || name == self || name == mock_name) continue;
    shell::dbus::MessagePtr signal(
        dbus_message_new_signal(characteristic_path.c_str(), DBUS_INTERFACE_PROPERTIES, "PropertiesChanged"));
    // A signal with a destination is delivered straight to that connection, whether or not it has
    // a matching rule.
    dbus_message_set_destination(signal.get(), name.c_str());
    DBusMessageIter args, dict, entry, variant, bytes, invalidated;
    const char* interface = "org.bluez.GattCharacteristic1";
    const char* key = "Value";
    // Builds the signature sa{sv}as, here with {"Value": [byte]}. Containers nest, so each must be
    // closed before its parent, in reverse order of opening.
    dbus_message_iter_init_append(signal.get(), &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "ay", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &bytes);
    dbus_message_iter_append_basic(&bytes, DBUS_TYPE_BYTE, &byte);
    dbus_message_iter_close_container(&variant, &bytes);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
    dbus_message_iter_close_container(&args, &dict);
    // The list of invalidated properties is empty but must be present, or the signature would not
    // match.
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &invalidated);
    dbus_message_iter_close_container(&args, &invalidated);
    if (dbus_connection_send(control_->get(), signal.get(), nullptr)) ++sent;
  }
  // Unlike single strings, which stay inside the message, a string array from get_args is
  // allocated for the caller.
  dbus_free_string_array(list);
  // Sending only queues the messages; the flush writes them out before the function returns.
  dbus_connection_flush(control_->get());
  return sent > 0;
}

void SimulatedBluez::stop_mock() {
  // The check matters because kill with pid 0 would signal the test's own process group. Waiting
  // reaps the child and ensures it is gone on return; the reset to 0 makes a second call, such as
  // the destructor's, do nothing.
  if (mock_ > 0) {
    kill(mock_, SIGTERM);
    waitpid(mock_, nullptr, 0);
  }
  mock_ = 0;
}

void SimulatedBluez::kill_bus() {
  // The daemon forked itself into the background and is not our child, so there is nothing to wait
  // for. Connected clients simply see the bus vanish.
  if (daemon_ > 0) kill(daemon_, SIGKILL);
  daemon_ = 0;
}

}  // namespace quorvane::testing
