/*
 * Folds the radicals of one radicand in f into a single radical whose index is the least common
 * multiple of theirs, and gives none when no such radical exists.
 */
#include "integrate/algebraic/parametrize/common_radical.hpp"

#include <numeric>

namespace quorvane {

std::optional<Radical> common_radical(ExprId f, ExprId x, const ExprPool& pool) {
  std::optional<ExprId> radicand;
  int64_t lcm = 1;
  bool several_radicands = false, too_large = false, any_cbrt = false, any_power = false, even_index = false;
  const auto record = [&](const Radical& r) {
    if (radicand && *radicand != r.radicand) several_radicands = true;
    radicand = r.radicand;
    (r.from_cbrt ? any_cbrt : any_power) = true;
    even_index = even_index || r.index % 2 == 0;
    if (r.index > kMaxRootIndex) {
      too_large = true;
    } else {
      // Indices 2 and 3 give 6. An index already above the limit never reaches this line, so the
      // multiple is formed from bounded values only.
      lcm = std::lcm(lcm, r.index);
      too_large = too_large || lcm > kMaxRootIndex;
    }
    return several_radicands || too_large;
  };
  const auto oversized = [&] {
    too_large = true;
    return true;
  };
  for_each_radical(f, x, pool, record, oversized);
  if (!radicand || several_radicands || too_large) return std::nullopt;
  // cbrt(R) and R^(1/3) differ where R < 0; there a root of even index leaves f without a real value.
  if (any_cbrt && (any_power || lcm != 3) && !even_index) return std::nullopt;
  // Beside a root of even index the result counts as an ordinary power, even if cbrt calls occur.
  return Radical{lcm, *radicand, any_cbrt && !any_power && lcm == 3};
}

}  // namespace quorvane
