#pragma once
// Term maps (exponent vector -> non-zero number) shared by the rational
// polynomials and the integer polynomials in the parameters.
#include <utility>

namespace quorvane::ideal {

// out += b, term by term; an entry whose sum is zero is removed at once.
template <class Map>
void add_term_map(Map& out, const Map& b) {
  for (const auto& [e, c] : b) {
    auto [it, inserted] = out.try_emplace(e, c);
    if (inserted) continue;
    it->second += c;
    if (it->second == 0) out.erase(it);
  }
}

}  // namespace quorvane::ideal
