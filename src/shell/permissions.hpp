#pragma once
// What the shell asks of the permission set. The program supplies the data
// (built into the executable); the shell only asks these two questions.
#include <string_view>

#include "core/result.hpp"
#include "shell/invocation.hpp"

namespace quorvane::shell {

class PermissionAuthority {
 public:
  virtual ~PermissionAuthority() = default;
  // Ok when `command` may run for this window, web view and origin; otherwise
  // the refusal text ("Command {} not allowed by ACL").
  virtual Status check_command(std::string_view command, std::string_view window_label,
                               std::string_view webview_label, Origin origin) const = 0;
  // Ok when the opener may open `url`; otherwise "Not allowed to open url {}".
  virtual Status check_open_url(std::string_view url) const = 0;
};

}  // namespace quorvane::shell
