/*
 * Moves polynomials into a ring of just the slots they use, and back. The list from used_slots is
 * the shared map: restrict_to_slots reads exponents through it and extend_to_slots writes them
 * through it, so both need the same list.
 */
#include "ideal/free_slots.hpp"

namespace quorvane::ideal {

std::vector<size_t> used_slots(const std::vector<GbPoly>& polys, size_t n) {
  std::vector<bool> used(n, false);
  for (const GbPoly& p : polys)
    for (const auto& [e, c] : p.terms)
      for (size_t k = 0; k < e.size() && k < n; ++k) used[k] = used[k] || e[k] != 0;
  std::vector<size_t> out;
  for (size_t k = 0; k < n; ++k)
    if (used[k]) out.push_back(k);
  return out;
}

std::vector<GbPoly> restrict_to_slots(const std::vector<GbPoly>& polys, const std::vector<size_t>& slots) {
  std::vector<GbPoly> out;
  out.reserve(polys.size());
  for (const GbPoly& p : polys) out.push_back(p.remap_slots(slots));
  return out;
}

GbPoly extend_to_slots(const GbPoly& p, const std::vector<size_t>& slots, size_t n) {
  GbPoly out = GbPoly::zero(n);
  for (const auto& [e, c] : p.terms) {
    Exponents f(n, 0);
    // With slots {0, 2} and n = 3, exponents (4, 5) become (4, 0, 5).
    for (size_t k = 0; k < slots.size() && k < e.size(); ++k) f[slots[k]] = e[k];
    out.terms.emplace(std::move(f), c);
  }
  return out;
}

}  // namespace quorvane::ideal
