// The BlueZ client against python-dbusmock's BlueZ, each test on a bus
// daemon of its own. Every wait is for a message or a value, bounded only
// against a broken build.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ble/sim_shearwater.hpp"
#include "ble_integration/simulated_bluez.hpp"
#include "computers/ble_access.hpp"
#include "computers/notifications.hpp"
#include "computers/shearwater/commands.hpp"
#include "dispatch/dispatcher.hpp"
#include "json/parse.hpp"
#include "qv_test_paths.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "shell/bluez_client.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
using computers::Bytes;
using computers::ScanFilter;
using computers::WriteKind;
using shell::BluezClient;

// This must stay longer than the slowest answer a test expects, such as the scan's two seconds or
// the timeout of a silent computer; otherwise value_of throws before the real answer comes.
constexpr auto kLimit = 20s;

// The test thread is none of these: it blocks on futures while the workers run the client's tasks.
runtime::RuntimeOptions two_threads() {
  runtime::RuntimeOptions options;
  options.worker_threads = 2;
  options.blocking_threads = 2;
  return options;
}

// Joins blocking test code to the coroutine client: start spawns a task and hands back a future,
// run also waits for it, and command does the same for a call through the dispatcher. Tests that
// need something to happen while a call is pending use start and value_of separately.
class BluezClientTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so a bus that did not come up is
  // reported once, with its reason.
  void SetUp() override { ASSERT_EQ(bluez.failure(), ""); }

  std::shared_ptr<BluezClient> make_client() { return shell::ble_init(*rt, bluez.address()); }

  // The value of the task `make_task` makes, run on the test's runtime.
  template <class F>
  auto start(F make_task) {
    using T = typename std::invoke_result_t<F&>::value_type;
    auto promise = std::make_shared<std::promise<T>>();
    auto done = promise->get_future();
    // make_task is called inside the spawned task, so the client's coroutine is created and
    // awaited on the runtime, and start returns without waiting for it.
    rt->spawn([make_task = std::move(make_task), promise]() mutable -> runtime::Task<> {
      promise->set_value(co_await make_task());
    });
    return done;
  }
  template <class T>
  static T value_of(std::future<T>& done) {
    // Calling get directly would hang the whole test program on a task that never ends; the
    // exception fails this one test instead. The future can be read just once.
    if (done.wait_for(kLimit) != std::future_status::ready) throw std::runtime_error("the task did not finish");
    return done.get();
  }
  template <class F>
  auto run(F make_task) {
    auto done = start(std::move(make_task));
    return value_of(done);
  }

  // Comparing text rather than a flag makes a failed expectation print the client's own error
  // message.
  static std::string text_of(const computers::BleStatus& status) {
    return status.ok() ? "ok" : computers::ble_error_text(status.error());
  }

  std::string connect(const std::shared_ptr<BluezClient>& client, std::string address) {
    auto step = [client, address]() { return client->ble_connect(address); };
    return text_of(run(step));
  }

  // The standard device connected and subscribed, and a reader waiting on
  // its notifications.
  std::future<runtime::Received<Bytes>> listening(const std::shared_ptr<BluezClient>& client,
                                                  computers::NotificationQueue& queue) {
    // EXPECT is used because ASSERT returns without a value, which a function that returns a
    // future cannot do. A failed connect therefore shows up here and the steps after it still run.
    EXPECT_EQ(connect(client, kDeviceAddress), "ok");
    auto subscribe = [client, callback = queue.sending_end()]() {
      return client->ble_subscribe(kShearwaterCharacteristic, kShearwaterService, callback);
    };
    // Moved, so that the client holds the only copy of the callback.
    EXPECT_EQ(text_of(run(std::move(subscribe))), "ok");
    // The reader holds the queue by reference, so the caller must keep the queue alive until the
    // returned future is ready.
    return start([&queue]() -> runtime::Task<runtime::Received<Bytes>> { co_return co_await queue.receive_for(kLimit); });
  }

  // The Shearwater commands on `client`, as the desktop wires them.
  std::unique_ptr<dispatch::Dispatcher> shearwater_commands(std::shared_ptr<BluezClient> client) {
    cell.set(std::move(client));
    auto access = std::make_shared<computers::BleAccess>(cell, []() { return nullptr; });
    dispatch::Registry registry;
    computers::shearwater::register_shearwater_commands(registry, access);
    return std::make_unique<dispatch::Dispatcher>(std::move(registry), *rt);
  }

  // Sends one command and blocks until its responder is called. The responder must be called just
  // once, as setting the promise a second time would throw.
  static dispatch::Answer command(const dispatch::Dispatcher& dispatcher, const char* name, std::string arguments) {
    auto promise = std::make_shared<std::promise<dispatch::Answer>>();
    auto answered = promise->get_future();
    dispatch::Invocation call;
    call.command = name;
    call.payload = dispatch::JsonText{std::move(arguments)};
    call.responder = dispatch::Responder([promise](dispatch::Answer a) { promise->set_value(std::move(a)); });
    if (!dispatcher.dispatch_command(std::move(call))) throw std::runtime_error("not dispatched");
    return value_of(answered);
  }

  // Declared first so that it goes last: the runtime frees its tasks (and
  // with them the clients) while the bus is still there.
  SimulatedBluez bluez;
  computers::BleHandlerCell cell;
  std::unique_ptr<runtime::Runtime> rt = std::make_unique<runtime::Runtime>(two_threads());
};

TEST_F(BluezClientTest, WithoutAdapterBluetoothIsUnavailableUntilOneIsAdded) {
  auto client = make_client();
  computers::BleHandlerCell cell;
  cell.set(client);
  auto access = std::make_shared<computers::BleAccess>(cell, []() { return nullptr; });
  // The same callable runs before and after the adapter appears, so the second answer comes from
  // the same client and not from a fresh start.
  auto acquire = [access]() { return access->acquire_ble_handler(); };

  auto before = run(acquire);
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error(), "Bluetooth is unavailable on this device");
  // Empty means there is no adapter at all, which is different from false, an adapter that is
  // switched off.
  EXPECT_EQ(client->adapter_powered(), std::nullopt);

  bluez.add_adapter("hci0");
  auto after = run(acquire);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(client->adapter_powered(), std::optional<bool>(true));
}

TEST_F(BluezClientTest, ScanReportsTheFilteredDeviceAsItsSignalChangesThenStops) {
  bluez.add_adapter("hci0");
  bluez.add_device("hci0", kDeviceAddress, "Perdix");
  bluez.add_device("hci0", "11:22:33:44:55:66", "Kettle");
  auto client = make_client();
  auto updates = std::make_shared<computers::ScanUpdates>(16);
  auto scan = [client, updates]() { return client->ble_scan(updates, 2000, ScanFilter::service(kShearwaterService)); };
  ASSERT_EQ(text_of(run(scan)), "ok");
  // The scan call answers once discovery has begun, not when its 2000 ms are over; the results
  // come through the channel.
  EXPECT_TRUE(client->scanning());

  auto next_list = [&]() {
    auto receive = [updates]() -> runtime::Task<runtime::Received<computers::DeviceList>> {
      co_return co_await updates->receive_for(kLimit);
    };
    return run(receive);
  };
  // Sets the property inside the mock, which announces the change to the client as BlueZ would.
  // The reading is a 16-bit signed value on the bus.
  auto rssi_of = [&](const char* device, int rssi) {
    bluez.run(std::string("objects['") + device + "'].UpdateProperties('org.bluez.Device1', {'RSSI': dbus.Int16(" +
              std::to_string(rssi) + ")})");
  };
  // The device shows the Shearwater service (upper case, as some stacks
  // write it); the kettle shows nothing and never passes the filter.
  bluez.run(R"(objects[DEV].UpdateProperties('org.bluez.Device1', {
    'UUIDs': dbus.Array(['FE25C237-0ECE-443C-B0AA-E02033E7029D'], signature='s'), 'RSSI': dbus.Int16(-70)}))");
  // The kettle's signal changes too, so if the filter let it through, the size checks below would
  // see a second entry.
  rssi_of("/org/bluez/hci0/dev_11_22_33_44_55_66", -30);
  // The reading -70 was already set together with the UUIDs, so the first round just waits for it;
  // the other two rounds send their reading first.
  for (int rssi : {-70, -60, -50}) {
    if (rssi != -70) rssi_of("/org/bluez/hci0/dev_C4_DD_57_01_02_03", rssi);
    // Lists come as the signal changes; wait for the one with this reading.
    for (;;) {
      auto list = next_list();
      ASSERT_TRUE(list.has_value()) << "the scan ended before RSSI " << rssi;
      ASSERT_EQ(list->size(), 1u);
      EXPECT_EQ((*list)[0].address, kDeviceAddress);
      EXPECT_EQ((*list)[0].name, "Perdix");
      // A list with an older reading is no failure, since several may be queued; the loop reads on
      // until the new value shows.
      if ((*list)[0].rssi == rssi) break;
    }
  }
  // After the scan time: the last list, then the channel closes.
  for (;;) {
    auto list = next_list();
    // A timeout and a closed channel are different results; only the close shows that the scan
    // ended by itself.
    ASSERT_FALSE(list.timed_out());
    if (list.closed()) break;
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].rssi, std::optional<std::int16_t>(-50));
  }
  EXPECT_FALSE(client->scanning());
  // The whole log is compared, so a missing filter, a second start or a scan left running would
  // all fail here.
  EXPECT_EQ(bluez.eval("[str(c[1]) for c in objects[ADAPTER].call_log]"),
            "['SetDiscoveryFilter', 'StartDiscovery', 'StopDiscovery']");
  // Entry 0 of the log is the SetDiscoveryFilter call and [2][0] its dictionary. The values are
  // turned into plain strings, because D-Bus types print differently.
  EXPECT_EQ(bluez.eval("[(str(k), str(v) if k == 'Transport' else [str(u) for u in v]) "
                       "for k, v in sorted(objects[ADAPTER].call_log[0][2][0].items())]"),
            std::string("[('Transport', 'le'), ('UUIDs', ['") + kShearwaterService + "'])]");
}

TEST_F(BluezClientTest, ConnectWaitsForTheServicesAndKnowsOnlyTheExactAddress) {
  bluez.add_adapter("hci0");
  bluez.add_device("hci0", kDeviceAddress, "Perdix");  // its Connect sets Connected only
  auto client = make_client();

  // Lower case and a leading space are refused as unknown: addresses are compared as they stand,
  // unlike UUIDs, whose case does not matter.
  for (const char* unknown : {"AA:BB:CC:DD:EE:FF", "c4:dd:57:01:02:03", " C4:DD:57:01:02:03"}) {
    EXPECT_EQ(connect(client, unknown), std::string("There is no peripheral with id: ") + unknown);
  }

  auto step = [client]() { return client->ble_connect(kDeviceAddress); };
  auto connected = start(step);
  // Waiting for the mock to receive Connect makes the next check meaningful: the call is under
  // way, and what it still lacks is ServicesResolved.
  ASSERT_TRUE(bluez.wait_method_called("/org/bluez/hci0/dev_C4_DD_57_01_02_03", "Connect"));
  EXPECT_NE(connected.wait_for(0s), std::future_status::ready) << "answered before the services were resolved";
  EXPECT_FALSE(client->ble_is_connected());
  bluez.run("objects[DEV].UpdateProperties('org.bluez.Device1', {'ServicesResolved': dbus.Boolean(True)})");
  EXPECT_EQ(text_of(value_of(connected)), "ok");
  EXPECT_TRUE(client->ble_is_connected());
  auto record = run([client]() { return client->ble_connected_device(); });
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record.value().address, kDeviceAddress);
  EXPECT_EQ(record.value().name, "Perdix");

  // A second connect is refused even for the same address, and the connection stays up, as the
  // successful disconnect after it shows.
  EXPECT_EQ(connect(client, kDeviceAddress), "Device is already connected.");
  EXPECT_EQ(text_of(run([client]() { return client->ble_disconnect(); })), "ok");
  EXPECT_FALSE(client->ble_is_connected());
  EXPECT_EQ(text_of(run([client]() { return client->ble_disconnect(); })), "No device connected");
}

TEST_F(BluezClientTest, ConnectFailingInBlueZAnswersItsMessage) {
  bluez.add_gatt_device();
  // Replaces the mock's Connect with one that raises. The answer must carry the message of the
  // D-Bus error, not its name org.bluez.Error.Failed.
  bluez.run(R"py(objects[DEV].AddMethod('org.bluez.Device1', 'Connect', '', '',
    "raise dbus.exceptions.DBusException('le-connection-abort-by-local', name='org.bluez.Error.Failed')"))py");
  auto client = make_client();
  EXPECT_EQ(connect(client, kDeviceAddress), "BlueZ error: le-connection-abort-by-local");
  EXPECT_FALSE(client->ble_is_connected());
}

TEST_F(BluezClientTest, WritesCarryTheBytesAndTheirKind) {
  bluez.add_gatt_device();
  auto client = make_client();
  ASSERT_EQ(connect(client, kDeviceAddress), "ok");
  const Bytes frame{0x01, 0x00, 0xFF, 0x01, 0x02, 0x00, 0x37, 0xC0};
  struct Case {
    WriteKind kind;
    const char* logged;
  };
  // The write kind reaches BlueZ as the "type" option: "command" for a write without response,
  // "request" for one with.
  for (const Case& c : {Case{WriteKind::WithoutResponse, "0100ff01020037c0 command"},
                        Case{WriteKind::WithResponse, "0100ff01020037c0 request"}}) {
    auto send = [client, frame, kind = c.kind]() {
      // The characteristic in upper case: UUIDs match whatever their case.
      return client->ble_send("27B7570B-359E-45A3-91BB-CF7E70049BD2", kShearwaterService, frame, kind);
    };
    EXPECT_EQ(text_of(run(send)), "ok");
    // Takes the last WriteValue of the log and prints its bytes as hex, followed by the type
    // option, so that one comparison covers both.
    EXPECT_EQ(bluez.eval("(lambda c: bytes(c[2][0]).hex() + ' ' + str(c[2][1]['type']))"
                         "([c for c in objects[CHAR].call_log if c[1] == 'WriteValue'][-1])"),
              c.logged);
  }
  auto elsewhere = [client, frame]() {
    return client->ble_send("6e400002-b5a3-f393-e0a9-e50e24dcca9e", kShearwaterService, frame, WriteKind::WithResponse);
  };
  EXPECT_EQ(text_of(run(elsewhere)), "Characteristic 6e400002-b5a3-f393-e0a9-e50e24dcca9e not available");

  // A link that takes 23-byte packets: 20 bytes of payload and not one more.
  bluez.run(
      "objects[CHAR].AddProperty('org.bluez.GattCharacteristic1', 'MTU', dbus.UInt16(23))\n"
      "objects[CHAR].UpdateProperties('org.bluez.GattCharacteristic1', {'MTU': dbus.UInt16(23)})");
  // Returns a callable that writes `length` bytes, so that the limit can be tried from both sides:
  // of a 23-byte packet, three bytes are the ATT header and 20 are left.
  auto write_of = [client](std::size_t length) {
    auto send = [client, length]() {
      return client->ble_send(kShearwaterCharacteristic, kShearwaterService, Bytes(length, 0x55),
                              WriteKind::WithoutResponse);
    };
    return send;
  };
  // The client hears of the new MTU before the reply to its next call.
  EXPECT_EQ(text_of(run(write_of(20))), "ok");
  EXPECT_EQ(text_of(run(write_of(21))), "BlueZ error: a write of 21 bytes is longer than the 20 bytes the link accepts");
  // Three writes reached the mock: the two kinds and the one of 20 bytes. The unknown
  // characteristic and the 21-byte write were refused before any call went out.
  EXPECT_EQ(bluez.eval("len([c for c in objects[CHAR].call_log if c[1] == 'WriteValue'])"), "3");
}

TEST_F(BluezClientTest, NotificationsArriveInOrderUntilUnsubscribed) {
  bluez.add_gatt_device();
  auto client = make_client();
  ASSERT_EQ(connect(client, kDeviceAddress), "ok");
  computers::NotificationQueue queue;
  auto subscribe = [client, callback = queue.sending_end()]() {
    return client->ble_subscribe(kShearwaterCharacteristic, kShearwaterService, callback);
  };
  ASSERT_EQ(text_of(run(std::move(subscribe))), "ok");
  EXPECT_EQ(bluez.eval("[str(c[1]) for c in objects[CHAR].call_log]"), "['StartNotify']");

  // Another program posing as BlueZ is not believed.
  ASSERT_TRUE(bluez.impersonate_value_change("/org/bluez/hci0/dev_C4_DD_57_01_02_03/service0010/char0011", 0x66));
  // Each update is one notification. The two-byte value in the middle shows that boundaries are
  // kept and that nothing is joined or split.
  bluez.run(R"(for value in ([0x01], [0x02, 0x03], [0x04]):
    objects[CHAR].UpdateProperties('org.bluez.GattCharacteristic1', {'Value': dbus.Array(value, signature='y')}))");
  for (const Bytes& expected : {Bytes{0x01}, Bytes{0x02, 0x03}, Bytes{0x04}}) {
    auto got = run([&queue]() -> runtime::Task<runtime::Received<Bytes>> { co_return co_await queue.receive_for(kLimit); });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, expected);
  }
  auto unsubscribe = [client]() { return client->ble_unsubscribe(kShearwaterCharacteristic); };
  EXPECT_EQ(text_of(run(unsubscribe)), "ok");
  EXPECT_EQ(bluez.eval("[str(c[1]) for c in objects[CHAR].call_log]"), "['StartNotify', 'StopNotify']");
}

TEST_F(BluezClientTest, TheDeviceGoingAwayClosesAWaitingReader) {
  bluez.add_gatt_device();
  auto client = make_client();
  computers::NotificationQueue queue;
  auto waiting = listening(client, queue);
  // Removes the object from the mock and sends the InterfacesRemoved signal by which BlueZ tells
  // its clients that a device is gone.
  bluez.run(R"(mock.RemoveObject(DEV)
mock.EmitSignal('org.freedesktop.DBus.ObjectManager', 'InterfacesRemoved', 'oas',
                [dbus.ObjectPath(DEV), ['org.bluez.Device1']]))");
  // The queue object still exists here; it reads as closed because the client let go of its
  // callback. A reader left waiting would time out instead, and closed() would be false.
  EXPECT_TRUE(value_of(waiting).closed());
  EXPECT_FALSE(client->ble_is_connected());
}

TEST_F(BluezClientTest, BlueZStoppingEndsTheConnection) {
  bluez.add_gatt_device();
  auto client = make_client();
  computers::NotificationQueue queue;
  auto waiting = listening(client, queue);
  bluez.stop_mock();
  EXPECT_TRUE(value_of(waiting).closed());
  EXPECT_FALSE(client->ble_is_connected());
  // When just the device goes away the adapter remains; with BlueZ itself gone, its power state
  // must be unknown again.
  EXPECT_EQ(client->adapter_powered(), std::nullopt);
}

TEST_F(BluezClientTest, TheBusGoingAwayLeavesTheProgramRunningWithAnError) {
  bluez.add_gatt_device();
  auto client = make_client();
  ASSERT_EQ(connect(client, kDeviceAddress), "ok");
  bluez.kill_bus();
  auto send = [client]() {
    return client->ble_send(kShearwaterCharacteristic, kShearwaterService, Bytes{0x01}, WriteKind::WithResponse);
  };
  const auto answer = run(send);
  ASSERT_FALSE(answer.ok());
  // The wording of a broken bus is left open; the test asks just that there is some text to show.
  EXPECT_FALSE(computers::ble_error_text(answer.error()).empty());
  // By the time the failed call answers, the client has neither a
  // connection nor an adapter: the next command hears that Bluetooth is gone.
  auto reconnect = [client]() { return client->ble_connect(kDeviceAddress); };
  EXPECT_FALSE(run(reconnect).ok());
  EXPECT_FALSE(run([client]() { return client->ensure_adapter(); }));
  cell.set(client);
  auto access = std::make_shared<computers::BleAccess>(cell, []() { return nullptr; });
  auto acquired = run([access]() { return access->acquire_ble_handler(); });
  ASSERT_FALSE(acquired.ok());
  // This is the same message as on a machine without an adapter, so the caller has one case to
  // handle, not two.
  EXPECT_EQ(acquired.error(), "Bluetooth is unavailable on this device");
}

TEST_F(BluezClientTest, ConnectDeviceCommandRunsOnThisStack) {
  bluez.add_gatt_device();
  auto commands = shearwater_commands(make_client());
  auto answer = command(*commands, "connect_device", R"({"address":"C4:DD:57:01:02:03"})");
  EXPECT_TRUE(answer.ok()) << answer.message();
  // The client was not connected before, so the command first scans for the address, stops the
  // scan, and then makes a single Connect call.
  EXPECT_EQ(bluez.eval("[str(c[1]) for c in objects[ADAPTER].call_log]"),
            "['SetDiscoveryFilter', 'StartDiscovery', 'StopDiscovery']");
  EXPECT_EQ(bluez.eval("[str(c[1]) for c in objects[DEV].call_log]"), "['Connect']");
}

// The requests a download of `blocks` blocks sends, as the mock keeps them.
std::string download_requests(std::size_t blocks, bool ended) {
  std::string list = "['3510348001a2c0'";
  for (std::size_t b = 1; b <= blocks; ++b) list += fmt::format(", '36{:02x}'", b);
  return list + (ended ? ", '37']" : "]");
}

// In hexadecimal the record address is 00 01 A2 C0; the download request ends with its last three
// bytes.
constexpr const char* kDownloadArgs = R"({"address":"C4:DD:57:01:02:03","recordAddress":[0,1,162,192]})";

TEST_F(BluezClientTest, AShearwaterDiveDownloadsOnThisStack) {
  bluez.add_gatt_device();
  const auto frames = SimShearwater::encode_dive(read_hex_records("dive.hex"), 200);
  // Fixes the fixture's size: 53 frames of 200 bytes mean more than 10400 and at most 10600 bytes
  // of records. The request check below relies on this count.
  ASSERT_EQ(frames.size(), 53u);
  bluez.add_shearwater_computer(frames);
  auto commands = shearwater_commands(make_client());

  const auto answer = command(*commands, "download_dive", kDownloadArgs);
  ASSERT_TRUE(answer.ok()) << answer.message();
  std::ifstream file(std::string(QV_SOURCE_DIR) + "/tests/fixtures/shearwater/dive.golden.json");
  ASSERT_TRUE(file);
  std::stringstream golden;
  golden << file.rdbuf();
  // Both sides are parsed first, so spacing in the golden file does not matter, just the values.
  EXPECT_EQ(json::parse(answer.json()).value(), json::parse(golden.str()).value());
  // Connected by the command itself; every block asked once, the session ended.
  EXPECT_EQ(bluez.eval("[str(c[1]) for c in objects[DEV].call_log]"), "['Connect']");
  EXPECT_EQ(bluez.eval("objects[CHAR].computer.requests"), download_requests(53, true));
  EXPECT_EQ(bluez.eval("[str(c[1]) for c in objects[CHAR].call_log if c[1] != 'WriteValue']"),
            "['StartNotify', 'StopNotify']");
}

// Dives whose data ends 77 00, the end marker's bytes: block 1's frame ends
// 77 00 C0 as the last of its notifications (579-byte blocks, 18-byte
// notifications) or as a notification of its own (209-byte blocks, 244-byte
// notifications). Both download whole.
TEST_F(BluezClientTest, ADiveWhoseDataLooksLikeTheEndMarkerDownloadsOnThisStack) {
  const auto records = read_hex_records("dive.hex");
  const auto in_18 = SimShearwater::encode_dive(records, 579);
  // Guards the test itself: if the fixture or the packing changed and block 1 no longer ended this
  // way, the download would pass without trying the case.
  ASSERT_EQ(Bytes(in_18[0].end() - 3, in_18[0].end()), (Bytes{0x77, 0x00, 0xC0}));
  const auto whole_frame = SimShearwater::encode_dive(records, 209);
  ASSERT_EQ(Bytes(whole_frame[0].end() - 3, whole_frame[0].end()), (Bytes{0x77, 0x00, 0xC0}));
  // The mock plays one computer at a time: block 1 of the second dive
  // follows the first dive's frames, in notifications of 244 bytes.
  std::vector<Bytes> frames = in_18;
  bluez.add_gatt_device();
  bluez.add_shearwater_computer(frames);
  auto commands = shearwater_commands(make_client());
  const auto first = command(*commands, "download_dive", kDownloadArgs);
  ASSERT_TRUE(first.ok()) << first.message();
  // The full list of requests shows that the download went on past block 1 and did not take its
  // last bytes for the end.
  EXPECT_EQ(bluez.eval("objects[CHAR].computer.requests"), download_requests(in_18.size(), true));

  bluez.add_shearwater_computer(whole_frame, false, 244);
  const auto second = command(*commands, "download_dive", kDownloadArgs);
  ASSERT_TRUE(second.ok()) << second.message();
  // The same records cut into different blocks must give the same answer, so the block size leaves
  // no trace in the result.
  EXPECT_EQ(second.json(), first.json());
}

// A download changed on the way is refused here as on the fake client: one
// bit flipped in a sample's depth (every later record with it), or two
// blocks sent in each other's turn.
TEST_F(BluezClientTest, AHostileShearwaterIsRefusedOnThisStack) {
  const auto records = read_hex_records("dive.hex");
  Bytes chained = SimShearwater::chain_records(records);
  // Byte 1 of record 110, counted from zero, is byte 3521 of the chain and travels in block 18.
  // The flip happens before framing, so the header, number and escaping of that frame are correct
  // and just the decoded values can give it away.
  chained[110 * 32 + 1] ^= 0x40;
  bluez.add_gatt_device();
  bluez.add_shearwater_computer(SimShearwater::encode_chained(chained, 200));
  auto commands = shearwater_commands(make_client());
  const auto flipped = command(*commands, "download_dive", kDownloadArgs);
  ASSERT_FALSE(flipped.ok());
  EXPECT_EQ(flipped.message(),
            "Dive download corrupted: sample 91 reads a depth of 1677.2 m, deeper than any dive computer measures");
  // A refused download still ends the session with 37, so the computer is not left in the middle
  // of a transfer.
  EXPECT_EQ(bluez.eval("objects[CHAR].computer.requests[-1]"), "37");

  auto swapped = SimShearwater::encode_dive(records, 200);
  // Indexes 9 and 10 are blocks 10 and 11. Each frame keeps its own number, so request 10 is
  // answered by a frame that says 11.
  std::swap(swapped[9], swapped[10]);
  bluez.add_shearwater_computer(swapped);
  const auto out_of_turn = command(*commands, "download_dive", kDownloadArgs);
  ASSERT_FALSE(out_of_turn.ok());
  EXPECT_EQ(out_of_turn.message(), "Dive download corrupted: block 11 came where block 10 was asked for");
  // The download stops at the first wrong block: nothing after block 10 is requested except the
  // closing 37.
  EXPECT_EQ(bluez.eval("objects[CHAR].computer.requests"), download_requests(10, true));
  // The mock's call log covers both downloads, while its request list began again with the second
  // computer. Each StartNotify has its StopNotify, although both downloads failed.
  EXPECT_EQ(bluez.eval("[str(c[1]) for c in objects[CHAR].call_log if c[1] != 'WriteValue']"),
            "['StartNotify', 'StopNotify', 'StartNotify', 'StopNotify']");
}

TEST_F(BluezClientTest, ASilentShearwaterTimesOutOnThisStack) {
  bluez.add_gatt_device();
  bluez.add_shearwater_computer({}, true);
  auto client = make_client();
  ASSERT_EQ(connect(client, kDeviceAddress), "ok");  // so the command connects without a scan
  auto commands = shearwater_commands(client);

  const auto answer = command(*commands, "download_dive", kDownloadArgs);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.message(), "Timeout waiting for BLE notification");
  // Block 1 is asked for once and not repeated, and no 37 follows the timeout, unlike after a
  // corrupted download.
  EXPECT_EQ(bluez.eval("objects[CHAR].computer.requests"), download_requests(1, false));
  EXPECT_EQ(bluez.eval("[str(c[1]) for c in objects[CHAR].call_log if c[1] != 'WriteValue']"),
            "['StartNotify', 'StopNotify']");
  // Still connected, and the dive-computer lock is free again.
  EXPECT_TRUE(client->ble_is_connected());
  // On a connected device the client's own ble_connect answers with an error, but the command
  // reports success.
  EXPECT_TRUE(command(*commands, "connect_device", R"({"address":"C4:DD:57:01:02:03"})").ok());
}

}  // namespace
}  // namespace quorvane::testing
