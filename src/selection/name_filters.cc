#include "selection/name_filters.h"

namespace gaugelens {

std::vector<std::string> active_name_filters(const Options& options) {
  if (!options.matches.empty()) return options.matches;
  return {DEFAULT_NAME_FILTERS.begin(), DEFAULT_NAME_FILTERS.end()};
}

bool matches_name_filters(std::string_view name_prefix,
                          std::span<const std::string> filters) noexcept {
  for (const std::string& filter : filters) {
    if (name_prefix.find(filter) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace gaugelens
