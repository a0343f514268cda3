#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace gaugelens {

/// Makes room for `extra` more bytes in `out`, growing geometrically: a
/// plain reserve(size + extra) may allocate exactly that much each time, and
/// the appending functions are called once per field on one long text.
inline void reserve_additional(std::string& out, std::size_t extra) {
  const std::size_t needed = out.size() + extra;
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
}

}  // namespace gaugelens
