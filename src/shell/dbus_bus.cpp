/*
 * Runs a message bus connection on a thread of its own: run() dispatches queued messages, polls
 * the descriptors libdbus registers together with an eventfd, and hands the ready ones back to
 * libdbus. A task's call() sends its message and waits on the channel in a ReplySlot, which
 * take_reply fills on completion and on_message closes when the bus is lost. m_ guards the watches
 * and the stop flag, calls_m_ the loss flag and the waiting slots.
 */
#include "shell/dbus_bus.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/channel.hpp"

namespace quorvane::shell::dbus {

// Where a pending call's reply goes; shared by the waiting task and libdbus.
struct Bus::ReplySlot {
  runtime::Channel<MessagePtr> reply{1};
  // Set by whichever comes first, the notification or the check made after setting it in call(),
  // so that the reply is stolen once.
  std::atomic<bool> taken{false};
};

MessagePtr method_call(const std::string& destination, const std::string& path, const char* interface,
                       const char* member) {
  return MessagePtr(dbus_message_new_method_call(destination.c_str(), path.c_str(), interface, member));
}

Result<std::unique_ptr<Bus>> Bus::open(const std::optional<std::string>& address, SignalHandler on_signal) {
  auto connection = address ? Connection::open_address(*address) : Connection::open_private(DBUS_BUS_SYSTEM);
  if (!connection) return std::move(connection).take_error();
  // Plain new because the constructor is private and std::make_unique could not reach it.
  std::unique_ptr<Bus> bus(new Bus(std::move(connection).value(), std::move(on_signal)));
  // The constructor cannot return an error, so its eventfd is checked here.
  if (bus->wake_fd_ < 0) return make_error("cannot create the message bus thread's wake-up", ErrorKind::Io);
  return bus;
}

Bus::Bus(Connection connection, SignalHandler on_signal)
    : connection_(std::move(connection)), on_signal_(std::move(on_signal)), wake_fd_(eventfd(0, EFD_CLOEXEC)) {
  // libdbus keeps the raw `this` from here on, so the object must stay at one address until the
  // destructor removes the filter.
  dbus_connection_add_filter(connection_.get(), &Bus::on_message, this, nullptr);
}

Bus::~Bus() {
  {
    std::lock_guard lock(m_);
    // The flag is set before the wake-up: in the other order the thread could use up the wake-up,
    // still read false and sleep in poll, and the join would never return.
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  // Nothing calls back into this object once it is gone; closing the
  // connection (its owner's job) completes and frees the calls still open.
  DBusConnection* c = connection_.get();
  dbus_connection_set_watch_functions(c, nullptr, nullptr, nullptr, nullptr, nullptr);
  dbus_connection_set_wakeup_main_function(c, nullptr, nullptr, nullptr);
  dbus_connection_set_dispatch_status_function(c, nullptr, nullptr, nullptr);
  dbus_connection_remove_filter(c, &Bus::on_message, this);
  // Closed last, since wake() writes to it for as long as the callbacks cleared above can run.
  if (wake_fd_ >= 0) close(wake_fd_);
}

Status Bus::add_match(const std::string& rule) {
  ErrorScope error;
  dbus_bus_add_match(connection_.get(), rule.c_str(), error.get());
  if (error.is_set()) return make_error("cannot watch the message bus: " + error.text(), ErrorKind::Io);
  return ok_status();
}

Result<MessagePtr> Bus::call_blocking(DBusMessage* message, int timeout_ms) const {
  return connection_.call(message, timeout_ms);
}

void Bus::start() {
  DBusConnection* c = connection_.get();
  // libdbus reports the watches it already has during this call, so watches_ is filled before the
  // thread first polls.
  dbus_connection_set_watch_functions(c, &Bus::on_add_watch, &Bus::on_remove_watch, &Bus::on_toggle_watch, this,
                                      nullptr);
  // libdbus asks for these when a message is queued from another thread or
  // incoming messages wait: the thread then polls again or dispatches.
  dbus_connection_set_wakeup_main_function(
      c, [](void* data) { static_cast<Bus*>(data)->wake(); }, this, nullptr);
  dbus_connection_set_dispatch_status_function(
      c, [](DBusConnection*, DBusDispatchStatus, void* data) { static_cast<Bus*>(data)->wake(); }, this, nullptr);
  thread_ = std::thread([this] { run(); });
}

// A wake-up given while the thread is busy is not lost, because the eventfd keeps its count until
// it is read. Three calls leave a count of 3, which makes the next poll return at once and is
// cleared by one read.
void Bus::wake() const {
  const std::uint64_t one = 1;
  // A full counter already wakes the thread.
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
}

// Stores a copy of the watch's state for run() to build its poll set from. A toggle comes here as
// present too and overwrites the old entry; the wake-up makes a poll already under way start again
// with the new set.
void Bus::set_watch(DBusWatch* watch, bool present) {
  {
    std::lock_guard lock(m_);
    if (present) {
      watches_[watch] = WatchState{dbus_watch_get_unix_fd(watch), dbus_watch_get_flags(watch),
                                   dbus_watch_get_enabled(watch) != FALSE};
    } else {
      watches_.erase(watch);
    }
  }
  wake();
}

dbus_bool_t Bus::on_add_watch(DBusWatch* watch, void* data) {
  static_cast<Bus*>(data)->set_watch(watch, true);
  return TRUE;
}

void Bus::on_remove_watch(DBusWatch* watch, void* data) { static_cast<Bus*>(data)->set_watch(watch, false); }

void Bus::on_toggle_watch(DBusWatch* watch, void* data) { static_cast<Bus*>(data)->set_watch(watch, true); }

bool Bus::connected() const {
  {
    std::lock_guard lock(calls_m_);
    // Covers the time after Disconnected was dispatched; the question to libdbus below covers a
    // loss whose signal is still queued.
    if (lost_) return false;
  }
  return dbus_connection_get_is_connected(connection_.get()) != FALSE;
}

DBusHandlerResult Bus::on_message(DBusConnection*, DBusMessage* message, void* data) {
  auto* bus = static_cast<Bus*>(data);
  // The handler hears of a lost bus before any waiting call is woken for it,
  // so that whoever the call answers finds the loss already taken in.
  if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL && bus->on_signal_) bus->on_signal_(message);
  if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
    std::vector<std::shared_ptr<ReplySlot>> waiting;
    {
      std::lock_guard lock(bus->calls_m_);
      bus->lost_ = true;
      // Copied in the same locked section that sets lost_, so a call is either in this list or
      // sees lost_ when it registers. The slots are closed after unlocking, because a woken call
      // takes calls_m_ again in Forget.
      waiting = bus->in_flight_;
    }
    for (auto& slot : waiting) slot->reply.close();
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void Bus::run() {
  DBusConnection* c = connection_.get();
  std::vector<pollfd> fds;
  std::vector<DBusWatch*> polled;
  for (;;) {
    // Drained before polling: messages already read into libdbus's queue no longer make the socket
    // readable, so poll could sleep while they wait.
    while (dbus_connection_dispatch(c) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
    // The empty first place stands for wake_fd_ and keeps the indices equal: fds[2] belongs to
    // polled[2].
    polled.assign(1, nullptr);
    {
      std::lock_guard lock(m_);
      if (stopping_) return;
      for (const auto& [watch, state] : watches_) {
        if (!state.enabled) continue;
        short events = 0;
        if (state.flags & DBUS_WATCH_READABLE) events |= POLLIN;
        if (state.flags & DBUS_WATCH_WRITABLE) events |= POLLOUT;
        fds.push_back(pollfd{state.fd, events, 0});
        polled.push_back(watch);
      }
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      // Reading resets the counter to 0; otherwise each later poll would return at once.
      std::uint64_t count = 0;
      [[maybe_unused]] const auto read_back = read(wake_fd_, &count, sizeof count);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      unsigned int flags = 0;
      if (fds[i].revents & POLLIN) flags |= DBUS_WATCH_READABLE;
      if (fds[i].revents & POLLOUT) flags |= DBUS_WATCH_WRITABLE;
      // poll reports errors and hang-ups without being asked for them, so they are absent from the
      // events requested above.
      if (fds[i].revents & POLLERR) flags |= DBUS_WATCH_ERROR;
      if (fds[i].revents & POLLHUP) flags |= DBUS_WATCH_HANGUP;
      // Only this thread removes watches (a socket is dropped while it is
      // handled here, or when the connection closes after the thread ends).
      dbus_watch_handle(polled[i], flags);
    }
  }
}

namespace {

using ReplySlotRef = std::shared_ptr<Bus::ReplySlot>;

// Runs as libdbus's notification or directly from call(). The stolen reply is owned by the
// MessagePtr that travels through the channel; a completion without a reply closes the channel
// instead, so the waiting task still wakes.
void take_reply(DBusPendingCall* pending, void* data) {
  auto& slot = **static_cast<ReplySlotRef*>(data);
  if (slot.taken.exchange(true)) return;
  DBusMessage* reply = dbus_pending_call_steal_reply(pending);
  if (reply != nullptr) {
    slot.reply.send(MessagePtr(reply));
  } else {
    slot.reply.close();
  }
}

// Frees libdbus's own share of the slot, which keeps the slot alive for a late notification after
// call() has returned.
void free_slot(void* data) { delete static_cast<ReplySlotRef*>(data); }

}  // namespace

runtime::Task<Result<MessagePtr>> Bus::call(MessagePtr message, runtime::Duration timeout) {
  if (!message) co_return make_error("out of memory", ErrorKind::Internal);
  DBusPendingCall* raw = nullptr;
  // The time limit is ours (below), so libdbus keeps no timer of its own.
  if (!dbus_connection_send_with_reply(connection_.get(), message.get(), &raw, DBUS_TIMEOUT_INFINITE)) {
    co_return make_error("out of memory", ErrorKind::Internal);
  }
  // On a closed connection libdbus reports success but hands back no pending call.
  if (raw == nullptr) co_return make_error("the connection to the message bus is closed", ErrorKind::Io);
  PendingCallPtr pending(raw);
  auto slot = std::make_shared<ReplySlot>();
  {
    std::lock_guard lock(calls_m_);
    if (lost_) co_return make_error("the connection to the message bus is closed", ErrorKind::Io);
    in_flight_.push_back(slot);
  }
  // Takes the slot off the list on every way out of the coroutine. It is declared after `slot`, so
  // it is destroyed first and its reference is still good.
  struct Forget {
    Bus& bus;
    const std::shared_ptr<ReplySlot>& slot;
    ~Forget() {
      std::lock_guard lock(bus.calls_m_);
      std::erase(bus.in_flight_, slot);
    }
  } forget{*this, slot};
  if (!dbus_pending_call_set_notify(raw, &take_reply, new ReplySlotRef(slot), &free_slot)) {
    co_return make_error("out of memory", ErrorKind::Internal);
  }
  // The reply may have come before the notification was set.
  if (dbus_pending_call_get_completed(raw)) {
    ReplySlotRef ref = slot;
    take_reply(raw, &ref);
  }
  auto received = co_await slot->reply.receive_for(timeout);
  if (received.timed_out()) {
    // A reply that still comes finds nobody waiting and is freed.
    dbus_pending_call_cancel(raw);
    co_return make_error("no reply in time", ErrorKind::Timeout);
  }
  // Neither a value nor a timeout means the channel was closed, by the loss of the bus or by a
  // completion without a reply.
  if (!received.has_value()) co_return make_error("the connection to the message bus is closed", ErrorKind::Io);
  MessagePtr reply = std::move(*received);
  if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
    ErrorScope error;
    dbus_set_error_from_message(error.get(), reply.get());
    const DBusError* e = error.get();
    // Falls back to the error's name when the text is missing or empty. The copy is made before
    // ErrorScope frees the strings.
    std::string text = e->message != nullptr && *e->message != '\0' ? e->message : (e->name ? e->name : "error");
    co_return make_error(std::move(text), ErrorKind::Io);
  }
  co_return reply;
}

}  // namespace quorvane::shell::dbus
