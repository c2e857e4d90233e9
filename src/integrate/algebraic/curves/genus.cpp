/*
 * Computes the genus from n and deg P alone, once P is known to be squarefree, and words the
 * square-root case for messages.
 */
#include "integrate/algebraic/curves/genus.hpp"

#include <numeric>

namespace quorvane {

std::optional<uint64_t> superelliptic_genus(int64_t n, const QPoly& p0) {
  const QPoly p = qpoly_trimmed(p0);
  const int64_t d = qpoly_degree(p);
  if (d < 1 || n <= 1) return std::nullopt;
  // A common factor of P and P′ is a repeated root.
  if (qpoly_degree(qpoly_gcd(p, qpoly_derivative(p))) >= 1) return std::nullopt;
  // In 128 bits: (n − 1)(d − 1) need not fit a word.
  const __int128 v = __int128(n - 1) * (d - 1) + 1 - std::gcd(n, d);
  // For n = 2, degree 3 gives v = 2 + 1 − 1 = 2 and degree 4 gives 3 + 1 − 2 = 2, both genus 1.
  if (v < 0 || v % 2 != 0 || v / 2 > __int128(UINT64_MAX)) return std::nullopt;
  return uint64_t(v / 2);
}

std::string genus_note(const QPoly& p) {
  const std::string d = std::to_string(qpoly_degree(p));
  if (auto g = superelliptic_genus(2, p)) return "on y² = P, deg P = " + d + " squarefree ⇒ genus " + std::to_string(*g);
  return "on y² = P, deg P = " + d +
         ", genus not determined (P is not squarefree, so ⌊(deg P − 1)/2⌋ does not describe the normalised curve)";
}

}  // namespace quorvane
