#pragma once

#include <cerrno>
#include <type_traits>

namespace gaugelens::platform {

/// Calls `system_call` until it is not interrupted by a signal: a call that
/// fails with EINTR did nothing and is simply made again. Returns the last
/// result, with errno as that call left it.
template <class Call>
auto retry_on_eintr(Call&& system_call) -> std::invoke_result_t<Call&> {
  for (;;) {
    auto result = system_call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

}  // namespace gaugelens::platform
