#pragma once
// The shell's built-in namespaces that the front end uses: events
// ("plugin:event|...") and resources ("plugin:resources|close"). The shell
// adds them itself; the other core namespaces (window, menu, path, ...) are
// not offered and answer "not supported".
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "shell/plugin.hpp"

namespace quorvane::shell {

// Something a page holds by id (an update handle, for instance).
class Resource {
 public:
  virtual ~Resource() = default;
};

// The resources pages hold until they close them. Safe from any thread.
class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(std::uint32_t rid) const;
  // The resource when it is of type T.
  template <class T>
  std::shared_ptr<T> get_as(std::uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(get(rid));
  }
  bool close(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::shared_ptr<Resource>> resources_;
  std::uint32_t next_ = 1;
};

std::unique_ptr<Plugin> make_event_plugin();
std::unique_ptr<Plugin> make_resources_plugin();

}  // namespace quorvane::shell
