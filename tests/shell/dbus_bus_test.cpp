// The D-Bus connection on a private bus daemon of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "shell/dbus.hpp"

namespace quorvane::shell::dbus {
namespace {

// A session-type bus daemon that lives as long as the object.
class PrivateBus {
 public:
  PrivateBus() {
    // The daemon forks into the background and prints its address and pid.
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (out == nullptr) return;
    char line[512];
    if (std::fgets(line, sizeof line, out) != nullptr) address_ = trimmed(line);
    if (std::fgets(line, sizeof line, out) != nullptr) pid_ = std::stoi(trimmed(line));
    pclose(out);
  }
  ~PrivateBus() { stop(); }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  void stop() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    pid_ = 0;
  }

 private:
  static std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  std::string address_;
  pid_t pid_ = 0;
};

Result<MessagePtr> get_id(const Connection& c) {
  MessagePtr call(
      dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
  return c.call(call.get(), 2000);
}

TEST(DbusConnection, CallsThroughAPrivateBusAndOutlivesIt) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  auto connection = Connection::open_address(bus.address());
  ASSERT_TRUE(connection.ok()) << connection.error();
  auto id = get_id(*connection);
  ASSERT_TRUE(id.ok()) << id.error();

  // The daemon goes away: the program goes on, and the call answers an error.
  bus.stop();
  auto after = get_id(*connection);
  EXPECT_FALSE(after.ok());
}

TEST(DbusConnection, AnAddressWithoutABusIsAnError) {
  auto connection = Connection::open_address("unix:path=/nonexistent/quorvane-test-bus");
  ASSERT_FALSE(connection.ok());
  EXPECT_EQ(connection.error().rfind("cannot connect to the message bus: ", 0), 0u) << connection.error();
}

}  // namespace
}  // namespace quorvane::shell::dbus
