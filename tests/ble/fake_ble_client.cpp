/*
 * Plays a Bluetooth LE client from a script, with no radio involved. Most operations pass through
 * enter, which records the call and takes an injected fault before the operation looks at the
 * connection. A write goes to the connected device's peripheral; its answers wait in pending_
 * until due, and deliver_due then posts them to the feed subscribed to that characteristic.
 * Script, connection and records are guarded by m_, which is released before anything waits, ends
 * a feed or runs a peripheral's write handler. Scans and delayed notifications keep the client
 * alive through shared_from_this, so a shared_ptr must own it.
 */
#include "ble/fake_ble_client.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quorvane::testing {

using computers::NotificationFeed;

const char* fake_op_name(FakeOp op) {
  switch (op) {
    case FakeOp::Scan: return "scan";
    case FakeOp::Connect: return "connect";
    case FakeOp::Disconnect: return "disconnect";
    case FakeOp::Subscribe: return "subscribe";
    case FakeOp::Unsubscribe: return "unsubscribe";
    case FakeOp::Send: return "send";
    case FakeOp::ConnectedDevice: return "connected_device";
    case FakeOp::IsConnected: return "is_connected";
    case FakeOp::EnsureAdapter: return "ensure_adapter";
  }
  return "?";
}

namespace {

using Feeds = std::map<std::string, std::shared_ptr<NotificationFeed>>;

// Ends subscriptions outside the client's lock: dropping a callback closes
// its command's queue.
void end_all(Feeds feeds) {
  for (auto& [characteristic, feed] : feeds) feed->end();
}

}  // namespace

// What a peripheral answers through: notifications of the connected device.
class FakeBleClient::Link final : public PeripheralLink {
 public:
  explicit Link(FakeBleClient& client) : client_(client) {}
  void notify(const std::string& characteristic, Bytes data, runtime::Duration after) override {
    client_.queue_notification(characteristic, std::move(data), after);
  }

 private:
  // A link lives only for the on_write call it was made for, so a peripheral must not keep it to
  // answer later; it passes a delay instead.
  FakeBleClient& client_;
};

// ---- Script --------------------------------------------------------------

void FakeBleClient::add_device(FakeDevice device) {
  std::lock_guard lock(m_);
  devices_.push_back(std::move(device));
}

void FakeBleClient::device_goes_away(const std::string& address) {
  Feeds ended;
  {
    std::lock_guard lock(m_);
    std::erase_if(devices_, [&](const FakeDevice& d) { return d.address == address; });
    // The connection goes in the same locked step as the device, so no operation can see the
    // device gone but still connected.
    if (connected_ == address) {
      connected_.reset();
      pending_.clear();
      ended.swap(subscriptions_);
    }
  }
  end_all(std::move(ended));
}

void FakeBleClient::set_adapter(bool present) {
  std::lock_guard lock(m_);
  adapter_ = present;
}

void FakeBleClient::fail_next(FakeOp op, BleError error) {
  std::lock_guard lock(m_);
  faults_[op].push_back(Fault{std::move(error)});
}

void FakeBleClient::hang_next(FakeOp op) {
  std::lock_guard lock(m_);
  // An empty error marks a hang. Both kinds share one queue per operation: fail_next and then
  // hang_next on Connect make the first connect fail, the second hang and the third run normally.
  faults_[op].push_back(Fault{std::nullopt});
}

void FakeBleClient::connect_now(const std::string& address) {
  std::lock_guard lock(m_);
  connected_ = address;
}

void FakeBleClient::notify(const std::string& characteristic, Bytes data, runtime::Duration after) {
  queue_notification(characteristic, std::move(data), after);
}

// ---- What happened --------------------------------------------------------

std::vector<CallRecord> FakeBleClient::calls() const {
  std::lock_guard lock(m_);
  return calls_;
}

std::vector<CallRecord> FakeBleClient::calls_of(FakeOp op) const {
  std::vector<CallRecord> out;
  // calls() takes m_ and returns a copy, so this method must not hold the lock itself: std::mutex
  // is not recursive.
  for (auto& c : calls()) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

std::vector<WriteRecord> FakeBleClient::writes() const {
  std::lock_guard lock(m_);
  return writes_;
}

std::optional<std::string> FakeBleClient::connected_address() const {
  std::lock_guard lock(m_);
  return connected_;
}

bool FakeBleClient::subscribed(const std::string& characteristic) const {
  std::lock_guard lock(m_);
  return subscriptions_.count(characteristic) != 0;
}

// ---- Internals -------------------------------------------------------------

std::optional<FakeBleClient::Fault> FakeBleClient::begin(FakeOp op, std::string detail) {
  calls_.push_back(CallRecord{op, std::move(detail), runtime_.now()});
  auto it = faults_.find(op);
  if (it == faults_.end() || it->second.empty()) return std::nullopt;
  Fault fault = std::move(it->second.front());
  it->second.pop_front();
  return fault;
}

runtime::Task<std::optional<BleError>> FakeBleClient::enter(FakeOp op, std::string detail) {
  std::optional<Fault> fault;
  bool adapter = false;
  {
    // The lock ends with this block. Held over the co_await below, it would block every other user
    // of the client, and a std::mutex must be released by the thread that took it.
    std::lock_guard lock(m_);
    fault = begin(op, std::move(detail));
    adapter = adapter_;
  }
  if (fault && !fault->error) {
    // A hang: no timer is set for this deadline, so nothing ever wakes it.
    co_await runtime::sleep_until(runtime::kNever);
  }
  // An injected error wins over a missing adapter, so a scripted failure comes out the same with
  // or without one.
  if (fault) co_return fault->error;
  if (!adapter) co_return BleError{BleErrorKind::NoAdapter, {}};
  co_return std::nullopt;
}

const FakeDevice* FakeBleClient::find_device(const std::string& address) const {
  for (const auto& d : devices_) {
    if (d.address == address) return &d;
  }
  return nullptr;
}

void FakeBleClient::queue_notification(const std::string& characteristic, Bytes data, runtime::Duration after) {
  const auto due = runtime::deadline_after(runtime_.now(), after);
  {
    std::lock_guard lock(m_);
    pending_.push_back(Pending{due, next_seq_++, characteristic, std::move(data)});
  }
  // With no delay the notification is handed over before this returns, behind any that are already
  // due. deliver_due takes m_ itself, so the block above must have released it.
  if (after <= runtime::Duration::zero()) {
    deliver_due();
    return;
  }
  // Holds the client by shared_ptr, so a timer that outlasts the test's own pointer still finds it
  // alive.
  auto wake = [self = shared_from_this(), due]() -> runtime::Task<> {
    co_await runtime::sleep_until(due);
    self->deliver_due();
  };
  runtime_.spawn(std::move(wake));
}

void FakeBleClient::deliver_due() {
  // Posted under the lock, so two timers that fire together cannot hand
  // their notifications over in the wrong order.
  std::lock_guard lock(m_);
  const auto now = runtime_.now();
  // Sequence numbers break ties: notifications queued as 4 and 5 for the same moment go out as 4,
  // then 5, whichever timer wakes first. That timer posts both, and the other finds nothing left.
  std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
    return a.due != b.due ? a.due < b.due : a.seq < b.seq;
  });
  auto due_end = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.due > now; });
  for (auto it = pending_.begin(); it != due_end; ++it) {
    auto feed = subscriptions_.find(it->characteristic);
    // The subscription is looked up when the notification falls due, not when it was queued.
    // Without a connection or a feed it is dropped, since the erase below removes everything due.
    if (connected_ && feed != subscriptions_.end()) feed->second->post(std::move(it->data));
  }
  pending_.erase(pending_.begin(), due_end);
}

runtime::Task<> FakeBleClient::scan_run(std::shared_ptr<computers::ScanUpdates> updates, std::uint64_t scan_ms,
                                        computers::ScanFilter filter, runtime::TimePoint start) {
  const auto end = runtime::deadline_after_ms(start, scan_ms);
  struct Event {
    runtime::Duration after;
    std::string address;
    std::optional<std::int16_t> rssi;
    std::optional<std::string> name;
  };
  std::vector<Event> events;
  {
    std::lock_guard lock(m_);
    for (const auto& d : devices_) {
      BleDevice record{d.address, d.name, std::nullopt, d.services};
      if (!filter.passes(record)) continue;
      for (const auto& s : d.sightings) events.push_back(Event{s.after_scan_start, d.address, s.rssi, s.name});
    }
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.after < b.after; });

  // Each report lists every device seen so far with its latest reading.
  computers::DeviceList seen;
  for (const auto& e : events) {
    const auto at = runtime::deadline_after(start, e.after);
    // The end is exclusive: in a 5000 ms scan a sighting at 4999 ms is reported and one at 5000 ms
    // is not. The events are sorted, so the loop can stop here.
    if (at >= end) break;
    co_await runtime::sleep_until(at);
    computers::DeviceList report;
    {
      std::lock_guard lock(m_);
      const FakeDevice* d = find_device(e.address);
      if (d == nullptr) continue;  // gone before this sighting
      auto known = std::find_if(seen.begin(), seen.end(), [&](const BleDevice& s) { return s.address == e.address; });
      if (known == seen.end()) {
        seen.push_back(BleDevice{d->address, e.name.value_or(d->name), e.rssi, d->services});
      } else {
        known->rssi = e.rssi;
        if (e.name) known->name = *e.name;
      }
      report = seen;
    }
    updates->send(std::move(report));  // a full channel drops it; the next report repeats it
  }
  // Waits out the full time even when the sightings ran out early, so the channel closes scan_ms
  // after the start and not at the last report.
  co_await runtime::sleep_until(end);
  updates->close();
}

// ---- BleClient ---------------------------------------------------------------

runtime::Task<BleStatus> FakeBleClient::ble_scan(std::shared_ptr<computers::ScanUpdates> updates,
                                                 std::uint64_t scan_ms, computers::ScanFilter filter) {
  auto refused = co_await enter(FakeOp::Scan, std::to_string(scan_ms));
  if (refused) co_return *refused;
  // The start time is taken now, so sighting offsets count from the moment the scan was accepted
  // and not from when the spawned task first runs. The closure holds the shared_ptr because
  // scan_run's own frame has only a plain this.
  auto run = [self = shared_from_this(), updates, scan_ms, filter, start = runtime::now()]() {
    return self->scan_run(updates, scan_ms, filter, start);
  };
  runtime::spawn(std::move(run));
  co_return computers::ble_ok();
}

runtime::Task<BleStatus> FakeBleClient::ble_connect(std::string address) {
  auto refused = co_await enter(FakeOp::Connect, address);
  if (refused) co_return *refused;
  std::lock_guard lock(m_);
  if (connected_) co_return BleError{BleErrorKind::AlreadyConnected, {}};
  if (find_device(address) == nullptr) co_return BleError{BleErrorKind::UnknownPeripheral, address};
  connected_ = address;
  co_return computers::ble_ok();
}

runtime::Task<BleStatus> FakeBleClient::ble_disconnect() {
  auto refused = co_await enter(FakeOp::Disconnect, {});
  if (refused) co_return *refused;
  Feeds ended;
  {
    std::lock_guard lock(m_);
    if (!connected_) co_return BleError{BleErrorKind::NotConnected, {}};
    connected_.reset();
    // Without this, answers still waiting from the old connection could reach a subscriber of the
    // next one.
    pending_.clear();
    ended.swap(subscriptions_);
  }
  end_all(std::move(ended));
  co_return computers::ble_ok();
}

runtime::Task<BleStatus> FakeBleClient::ble_subscribe(std::string characteristic, std::string service,
                                                      computers::NotificationCallback callback) {
  auto refused = co_await enter(FakeOp::Subscribe, characteristic);
  if (refused) co_return *refused;
  std::shared_ptr<NotificationFeed> replaced;
  {
    std::lock_guard lock(m_);
    if (!connected_) co_return BleError{BleErrorKind::NotConnected, {}};
    const FakeDevice* d = find_device(*connected_);
    std::vector<GattCharacteristic> offered;
    // Runs the peripheral's code under m_, so characteristics() must not call back into this
    // client.
    if (d != nullptr && d->peripheral) offered = d->peripheral->characteristics();
    const bool found = std::any_of(offered.begin(), offered.end(), [&](const GattCharacteristic& g) {
      return g.service == service && g.characteristic == characteristic;
    });
    if (!found) co_return BleError{BleErrorKind::CharacteristicMissing, characteristic};
    // Comes after the check above because a failed subscribe must not leave a null feed in the
    // map, which subscribed() would count and deliver_due would call. The key is the
    // characteristic alone, so a repeated subscribe takes over the slot and the old feed is ended
    // below.
    auto& slot = subscriptions_[characteristic];
    replaced = std::exchange(slot, NotificationFeed::start(runtime_, std::move(callback)));
  }
  if (replaced) replaced->end();
  co_return computers::ble_ok();
}

runtime::Task<BleStatus> FakeBleClient::ble_unsubscribe(std::string characteristic) {
  auto refused = co_await enter(FakeOp::Unsubscribe, characteristic);
  if (refused) co_return *refused;
  std::shared_ptr<NotificationFeed> ended;
  {
    std::lock_guard lock(m_);
    if (!connected_) co_return BleError{BleErrorKind::NotConnected, {}};
    auto it = subscriptions_.find(characteristic);
    // Unsubscribing something that was not subscribed still succeeds. Notifications already queued
    // stay in pending_, and are dropped when due unless someone has subscribed again by then.
    if (it != subscriptions_.end()) {
      ended = std::move(it->second);
      subscriptions_.erase(it);
    }
  }
  if (ended) ended->end();
  co_return computers::ble_ok();
}

runtime::Task<BleStatus> FakeBleClient::ble_send(std::string characteristic, std::string service, Bytes data,
                                                 WriteKind kind) {
  auto refused = co_await enter(FakeOp::Send, characteristic);
  if (refused) co_return *refused;
  std::shared_ptr<FakePeripheral> peripheral;
  {
    std::lock_guard lock(m_);
    if (!connected_) co_return BleError{BleErrorKind::NotConnected, {}};
    const FakeDevice* d = find_device(*connected_);
    if (d == nullptr || !d->peripheral) co_return BleError{BleErrorKind::CharacteristicMissing, characteristic};
    writes_.push_back(WriteRecord{*connected_, service, characteristic, data, kind, runtime_.now()});
    peripheral = d->peripheral;
  }
  Link link(*this);
  // Called without m_, since the answers come back through queue_notification, which takes it. The
  // copied shared_ptr keeps the peripheral alive even if the device goes away meanwhile.
  peripheral->on_write(characteristic, data, link);
  co_return computers::ble_ok();
}

runtime::Task<BleResult<BleDevice>> FakeBleClient::ble_connected_device() {
  auto refused = co_await enter(FakeOp::ConnectedDevice, {});
  if (refused) co_return *refused;
  std::lock_guard lock(m_);
  if (!connected_) co_return BleError{BleErrorKind::NotConnected, {}};
  const FakeDevice* d = find_device(*connected_);
  // Only connect_now can connect an address that is not in devices_; the answer then carries the
  // address alone.
  if (d == nullptr) co_return BleDevice{*connected_, {}, std::nullopt, {}};
  const std::optional<std::int16_t> rssi = d->sightings.empty() ? std::nullopt : d->sightings.back().rssi;
  co_return BleDevice{d->address, d->name, rssi, d->services};
}

bool FakeBleClient::ble_is_connected() const {
  std::lock_guard lock(m_);
  // Recorded here and not through enter, which is a coroutine and could wait, so faults injected
  // for this operation are not taken.
  calls_.push_back(CallRecord{FakeOp::IsConnected, {}, runtime_.now()});
  return connected_.has_value();
}

runtime::Task<bool> FakeBleClient::ensure_adapter() {
  std::lock_guard lock(m_);
  calls_.push_back(CallRecord{FakeOp::EnsureAdapter, {}, runtime_.now()});
  co_return adapter_;
}

// ---- FakeBleHost ---------------------------------------------------------------

Status FakeBleHost::add_ble_plugin() {
  // Counted before the outcome is acted on, so attempts that throw or are refused count as well.
  builds_.fetch_add(1);
  switch (outcome) {
    case Outcome::Builds: cell_.set(client_); return ok_status();
    case Outcome::Throws: throw std::runtime_error("no system bus");
    case Outcome::Refused: return Error{refusal};
    case Outcome::BuildsNoHandler: return ok_status();
  }
  return ok_status();
}

}  // namespace quorvane::testing
