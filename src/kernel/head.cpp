/*
 * Maps built-in call names to Head numbers and back, with both directions built from the
 * QUORVANE_HEADS list.
 */
#include "kernel/head.hpp"

#include <absl/container/flat_hash_map.h>

#include <array>

namespace quorvane {
namespace {

// The empty entry takes index 0 for Unknown, which keeps the names level with their enumerators.
constexpr std::array kNames = {
    std::string_view{},
#define QUORVANE_HEAD_NAME(n) std::string_view{#n},
    QUORVANE_HEADS(QUORVANE_HEAD_NAME)
#undef QUORVANE_HEAD_NAME
};

const absl::flat_hash_map<std::string_view, Head>& by_name() {
  static const auto* table = [] {
    // Built on first use and not freed, so lookups still work during static destruction.
    auto* t = new absl::flat_hash_map<std::string_view, Head>();
    for (size_t i = 1; i < kNames.size(); ++i) t->emplace(kNames[i], static_cast<Head>(i));
    return t;
  }();
  return *table;
}

}  // namespace

Head head_from_name(std::string_view name) {
  const auto& t = by_name();
  const auto it = t.find(name);
  return it == t.end() ? Head::Unknown : it->second;
}

std::string_view head_name(Head h) {
  const auto i = static_cast<size_t>(h);
  return i < kNames.size() ? kNames[i] : std::string_view{};
}

}  // namespace quorvane
