#pragma once
// A connection with an input/output thread of its own: the thread polls the
// socket, dispatches incoming messages (signals reach the handler on that
// thread) and completes method calls made from tasks of the async runtime.
//
//   auto bus = dbus::Bus::open(address, [](DBusMessage* signal) { ... });
//   bus->add_match("type='signal',sender='org.bluez'");
//   bus->start();
//   auto reply = co_await bus->call(std::move(message), 25s);   // inside a task
//
// The thread starts with start() and ends in the destructor, after which no
// handler runs. Every call has a time limit of the caller's; a reply that
// arrives after it has passed is dropped.
//
// When the bus goes away, the signal handler receives the local
// Disconnected signal before the calls still waiting are woken by it. libdbus
// itself may end those calls with an error of its own even earlier; by then
// connected() is already false, which is what a caller checks to tell a lost
// bus from an error reply.
#include <dbus/dbus.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"
#include "runtime/runtime.hpp"
#include "shell/dbus.hpp"

namespace quorvane::shell::dbus {

struct PendingCallUnref {
  void operator()(DBusPendingCall* p) const { dbus_pending_call_unref(p); }
};
using PendingCallPtr = std::unique_ptr<DBusPendingCall, PendingCallUnref>;

// A new method call; nullptr only when memory runs out.
MessagePtr method_call(const std::string& destination, const std::string& path, const char* interface,
                       const char* member);

class Bus {
 public:
  using SignalHandler = std::function<void(DBusMessage*)>;

  // Connects to the bus at `address`, or to the system bus when there is
  // none. `on_signal` receives every signal the match rules let through, on
  // the input/output thread, one at a time.
  static Result<std::unique_ptr<Bus>> open(const std::optional<std::string>& address, SignalHandler on_signal);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Asks the bus for the signals `rule` describes. Before start() only.
  Status add_match(const std::string& rule);
  // A call that waits for its reply in the calling thread. Before start()
  // only: afterwards the input/output thread owns the socket.
  Result<MessagePtr> call_blocking(DBusMessage* message, int timeout_ms) const;
  // Starts the input/output thread.
  void start();

  // Sends `message` and waits, inside a task, at most `timeout` for the
  // reply. Errors: an error reply (its text, ErrorKind::Io), the time limit
  // (ErrorKind::Timeout), or a connection that is gone (ErrorKind::Io).
  runtime::Task<Result<MessagePtr>> call(MessagePtr message, runtime::Duration timeout);

  // False once the bus connection has been lost.
  bool connected() const;

  // Where a call's reply goes (dbus_bus.cpp).
  struct ReplySlot;

 private:
  struct WatchState {
    int fd = -1;
    unsigned int flags = 0;
    bool enabled = false;
  };

  Bus(Connection connection, SignalHandler on_signal);
  void run();
  void wake() const;
  void set_watch(DBusWatch* watch, bool present);

  static dbus_bool_t on_add_watch(DBusWatch* watch, void* data);
  static void on_remove_watch(DBusWatch* watch, void* data);
  static void on_toggle_watch(DBusWatch* watch, void* data);
  static DBusHandlerResult on_message(DBusConnection* connection, DBusMessage* message, void* data);

  Connection connection_;
  SignalHandler on_signal_;
  int wake_fd_ = -1;
  std::mutex m_;
  std::map<DBusWatch*, WatchState> watches_;
  bool stopping_ = false;
  // The calls waiting for a reply: all answered at once when the bus goes
  // away, whatever libdbus does with them.
  mutable std::mutex calls_m_;
  bool lost_ = false;
  std::vector<std::shared_ptr<ReplySlot>> in_flight_;
  std::thread thread_;
};

}  // namespace quorvane::shell::dbus
