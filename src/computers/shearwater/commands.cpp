#include "computers/shearwater/commands.hpp"

#include <string>
#include <utility>

#include "computers/shearwater/connection.hpp"

namespace quorvane::computers::shearwater {

void register_shearwater_commands(dispatch::Registry& registry, std::shared_ptr<BleAccess> access) {
  using namespace dispatch;
  registry.add("connect_device", args(text_arg("address")),
               [access](std::string address) { return connect_device(access, std::move(address)); });
  registry.add("connection_status", args(text_arg("address")),
               [access](std::string address) { return connection_status(access, std::move(address)); });
  registry.add("disconnect_computer", [access]() { return disconnect_computer(access); });
}

}  // namespace quorvane::computers::shearwater
