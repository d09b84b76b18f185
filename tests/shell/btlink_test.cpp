// What the page's btlink commands answer.
#include "shell/plugins/btlink.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::shell {
namespace {

std::string answer(std::string_view command, BtlinkStatus status = {}) {
  auto a = btlink_page_answer(command, status);
  if (!a) return "not a btlink command";
  return a->ok() ? "ok " + a->value() : "err " + a->error();
}

TEST(BtlinkPage, ReadsTheLinkState) {
  EXPECT_EQ(answer("get_adapter_state", {AdapterState::On, false, false}), R"(ok "on")");
  EXPECT_EQ(answer("get_adapter_state", {AdapterState::Off, false, false}), R"(ok "off")");
  EXPECT_EQ(answer("get_adapter_state"), R"(ok "unavailable")");
  EXPECT_EQ(answer("connection_state", {AdapterState::On, true, false}), "ok true");
  EXPECT_EQ(answer("connection_state"), "ok false");
  EXPECT_EQ(answer("scanning_state", {AdapterState::On, false, true}), "ok true");
  EXPECT_EQ(answer("scanning_state"), "ok false");
  EXPECT_EQ(answer("check_permissions"), "ok true");
}

TEST(BtlinkPage, RefusesEveryCommandThatWouldDriveTheRadio) {
  for (const char* command : {"connect", "disconnect", "list_services", "recv", "recv_string", "scan", "send",
                              "send_string", "stop_scan", "subscribe", "subscribe_string", "unsubscribe"}) {
    EXPECT_EQ(answer(command, {AdapterState::On, true, true}),
              std::string("err plugin:btlink|") + command +
                  " is not available: dive computers are reached through the program's own commands");
  }
  EXPECT_EQ(answer("write_raw"), "not a btlink command");
}

}  // namespace
}  // namespace quorvane::shell
