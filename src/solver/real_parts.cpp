#include "solver/real_parts.hpp"

#include <optional>

namespace quorvane::solver {

namespace {

// The slot of i in the ring, when every other symbol of it is real.
std::optional<size_t> imaginary_slot_of_real_ring(const std::vector<ExprId>& ring, const ExprPool& pool) {
  std::optional<size_t> slot;
  for (size_t k = 0; k < ring.size(); ++k) {
    if (is_imaginary_unit(pool, ring[k])) {
      slot = k;
      continue;
    }
    const auto* s = std::get_if<node::Symbol>(&pool.node(ring[k]));
    if (!s || s->domain == Domain::Complex) return std::nullopt;
  }
  return slot;
}

}  // namespace

std::vector<ideal::GbPoly> split_real_and_imaginary(const std::vector<ideal::GbPoly>& equations,
                                                    const std::vector<ExprId>& ring, const ExprPool& pool) {
  const std::optional<size_t> slot = imaginary_slot_of_real_ring(ring, pool);
  if (!slot) return equations;
  std::vector<ideal::GbPoly> out;
  for (const ideal::GbPoly& p : equations) {
    ideal::GbPoly parts[2] = {ideal::GbPoly::zero(p.n_vars), ideal::GbPoly::zero(p.n_vars)};
    for (const auto& [e, c] : p.terms) {
      // i^k = ±1 for even k, ±i for odd k: the sign flips every second power.
      const uint32_t k = e[*slot];
      ideal::Exponents free_of_i = e;
      free_of_i[*slot] = 0;
      mpq_class& sum = parts[k % 2].terms[free_of_i];
      sum += (k / 2) % 2 == 0 ? c : mpq_class(-c);
    }
    for (ideal::GbPoly& part : parts) std::erase_if(part.terms, [](const auto& term) { return term.second == 0; });
    // An equation that vanishes identically stays, as the zero polynomial.
    if (!parts[0].is_zero() || parts[1].is_zero()) out.push_back(std::move(parts[0]));
    if (!parts[1].is_zero()) out.push_back(std::move(parts[1]));
  }
  return out;
}

}  // namespace quorvane::solver
