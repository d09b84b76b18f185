/*
 * Ties command names to the coroutines that carry them out. Every handler captures its own copy of
 * the shared `access`, so the Bluetooth access object lives at least as long as the handler does,
 * and a call does nothing more than move its arguments into the coroutine.
 */
#include "computers/shearwater/commands.hpp"

#include <string>
#include <utility>
#include <vector>

#include "computers/shearwater/connection.hpp"
#include "computers/shearwater/download.hpp"
#include "computers/shearwater/manifest.hpp"

namespace quorvane::computers::shearwater {

void register_shearwater_commands(dispatch::Registry& registry, std::shared_ptr<BleAccess> access) {
  using namespace dispatch;
  registry.add("connect_device", args(text_arg("address")),
               [access](std::string address) { return connect_device(access, std::move(address)); });
  registry.add("connection_status", args(text_arg("address")),
               [access](std::string address) { return connection_status(access, std::move(address)); });
  registry.add("disconnect_computer", [access]() { return disconnect_computer(access); });
  registry.add("get_manifest", args(text_arg("address")),
               [access](std::string address) { return get_manifest(access, std::move(address)); });
  // The argument list and the lambda's parameters must agree in order and type: the text becomes
  // `address`, the byte list `record_address`.
  registry.add("download_dive", args(text_arg("address"), byte_list_arg("recordAddress")),
               [access](std::string address, std::vector<std::uint8_t> record_address) {
                 return download_dive(access, std::move(address), std::move(record_address));
               });
}

}  // namespace quorvane::computers::shearwater
