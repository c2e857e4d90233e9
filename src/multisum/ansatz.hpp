#pragma once
// One probe of the telescoping search: for a fixed order J, coefficient
// degree A and certificate degree D, the polynomials a_0 … a_J(n) and the
// certificate numerators X_t over fixed denominators H_t that make
// Σ a_u·F(n+u, x) = Σ_t Δ_t(X_t/H_t·F) an identity, by an exact linear solve.
#include <optional>
#include <utility>
#include <vector>

#include "multisum/md_poly.hpp"

namespace quorvane::multisum {

struct AnsatzHit {
  std::vector<MdPoly> coeffs;    // a_0 … a_J, polynomials in n
  std::vector<MdRatFunc> certs;  // X_t / H_t, unreduced
  size_t order = 0;
};

std::optional<AnsatzHit> ansatz_search(size_t J, size_t m, size_t A, size_t D, const std::vector<MdPoly>& P,
                                       const std::vector<MdPoly>& Q,
                                       const std::vector<std::pair<MdPoly, MdPoly>>& index_quotients, size_t nvars);

}  // namespace quorvane::multisum
