#include "solver/real_parts.hpp"

#include <optional>

namespace quorvane::solver {

namespace {

std::optional<size_t> imaginary_slot(const std::vector<ExprId>& ring, const ExprPool& pool) {
  for (size_t k = 0; k < ring.size(); ++k)
    if (is_imaginary_unit(pool, ring[k])) return k;
  return std::nullopt;
}

bool every_other_symbol_real(const std::vector<ExprId>& ring, size_t slot, const ExprPool& pool) {
  for (size_t k = 0; k < ring.size(); ++k) {
    if (k == slot) continue;
    const auto* s = std::get_if<node::Symbol>(&pool.node(ring[k]));
    if (!s || s->domain == Domain::Complex) return false;
  }
  return true;
}

// p = A + i·B with A and B free of i (i^k is ±1 for even k, ±i for odd k).
std::pair<ideal::GbPoly, ideal::GbPoly> real_and_imaginary(const ideal::GbPoly& p, size_t slot) {
  ideal::GbPoly parts[2] = {ideal::GbPoly::zero(p.n_vars), ideal::GbPoly::zero(p.n_vars)};
  for (const auto& [e, c] : p.terms) {
    const uint32_t k = e[slot];
    ideal::Exponents free_of_i = e;
    free_of_i[slot] = 0;
    mpq_class& sum = parts[k % 2].terms[free_of_i];
    if ((k / 2) % 2 == 0) sum += c;
    else sum -= c;
  }
  for (ideal::GbPoly& part : parts) std::erase_if(part.terms, [](const auto& term) { return term.second == 0; });
  return {std::move(parts[0]), std::move(parts[1])};
}

}  // namespace

std::vector<ideal::GbPoly> read_imaginary_unit(const std::vector<ideal::GbPoly>& equations,
                                               const std::vector<ExprId>& ring, const ExprPool& pool) {
  const std::optional<size_t> slot = imaginary_slot(ring, pool);
  if (!slot) return equations;
  const bool split = every_other_symbol_real(ring, *slot, pool);
  std::vector<ideal::GbPoly> out;
  for (const ideal::GbPoly& p : equations) {
    auto [re, im] = real_and_imaginary(p, *slot);
    if (!split) {
      // A + i·B as one polynomial of degree at most 1 in i.
      for (auto& [e, c] : im.terms) {
        ideal::Exponents with_i = e;
        with_i[*slot] = 1;
        re.terms.emplace(std::move(with_i), c);
      }
      out.push_back(std::move(re));
      continue;
    }
    // An equation that vanishes identically stays, as the zero polynomial.
    if (!re.is_zero() || im.is_zero()) out.push_back(std::move(re));
    if (!im.is_zero()) out.push_back(std::move(im));
  }
  return out;
}

}  // namespace quorvane::solver
