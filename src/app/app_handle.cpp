#include "app/app_handle.hpp"

#include <string>

namespace quorvane::app {

AppHandleCell& app_handle_cell() {
  static AppHandleCell cell;
  return cell;
}

Result<std::shared_ptr<AppHandle>> app_handle_from(const AppHandleCell& cell) {
  const auto* handle = cell.get();
  if (handle == nullptr || *handle == nullptr) return Error{std::string(kBluetoothNotReady), ErrorKind::Unsupported};
  return *handle;
}

}  // namespace quorvane::app
