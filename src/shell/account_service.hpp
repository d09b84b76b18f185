#pragma once
// The account service a launch is pointed at on its command line. The front
// end has a built-in address for it; `make run` starts a service of its own
// on whatever loopback port is free and names it here, so the address is
// settled at start instead of being built into the pages.
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quorvane::shell {

inline constexpr std::string_view kAccountServiceOption = "--account-service=";

// Takes every "--account-service=URL" out of `args` and answers the URL: an
// http or https address with a host and no user name, password, query or
// fragment, without trailing slashes. No option: nullopt, and the front end
// keeps its built-in address. A malformed address, or the option given
// twice, is an error naming it.
Result<std::optional<std::string>> take_account_service_option(std::vector<std::string>& args);

}  // namespace quorvane::shell
