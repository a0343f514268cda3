#pragma once

#include <cstddef>
#include <string_view>

namespace gaugelens {

/// True when `bytes` is well-formed UTF-8: no overlong forms, no encoded
/// surrogates, nothing above U+10FFFF and no sequence cut short at the end.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

/// The length of the longest prefix of `bytes` made of whole well-formed
/// sequences. It stops before the first sequence that is ill-formed or cut
/// short by the end of `bytes`; since no sequence is longer than four bytes,
/// a stop four or more bytes before the end means an ill-formed one.
[[nodiscard]] std::size_t valid_utf8_prefix(std::string_view bytes) noexcept;

}  // namespace gaugelens
