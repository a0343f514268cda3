#pragma once

#include <string_view>

namespace gaugelens {

/// True when `bytes` is well-formed UTF-8: no overlong forms, no encoded
/// surrogates, nothing above U+10FFFF and no sequence cut short at the end.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace gaugelens
