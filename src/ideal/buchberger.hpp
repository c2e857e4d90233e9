#pragma once
// Buchberger's algorithm with the sugar selection strategy and Gebauer–Möller
// pair pruning. The pair machinery is shared with the parametric algorithm.
#include <cstdint>
#include <expected>
#include <vector>

#include "ideal/modpoly.hpp"
#include "ideal/zpoly.hpp"

namespace quorvane::ideal {

struct CriticalPair {
  Exponents lcm;
  size_t i, j;  // i < j
  uint64_t sugar, lcm_degree;
};

// Whether a is taken before b. Graded orders: smaller sugar, then smaller lcm
// degree, then larger i, then larger j. Lex: the normal strategy (smaller lcm
// under lex first, then as above), which keeps lex runs from climbing in degree.
bool pair_precedes(const CriticalPair& a, const CriticalPair& b, MonomialOrder order);
// Called right after element j was appended: prunes the old pairs it makes
// superfluous and appends its own surviving pairs (Gebauer–Möller). Returns
// the monomials it compared, a measure of its work.
uint64_t update_pairs(const std::vector<Exponents>& lm, const std::vector<uint64_t>& sugar,
                      std::vector<CriticalPair>& pairs, size_t j);
// The pair list as a heap, and the pair taken next popped from it.
void make_pair_heap(std::vector<CriticalPair>& pairs, MonomialOrder order);
CriticalPair pop_pair(std::vector<CriticalPair>& pairs, MonomialOrder order);

// Largest basis the engines build before giving up with the budget error.
inline constexpr size_t kMaxBasisSize = 1 << 13;

// Most coefficient bits (all terms together) of one input of an exact basis
// run. Fraction-free reduction multiplies an input's coefficients into every
// term it cancels, so a run on (x + 1)^4096 (four thousand terms of up to four
// thousand bits) swells for minutes in its first normal forms; it is refused
// with the budget error before any pair is formed. Ordinary systems stay
// thousands of times below it.
inline constexpr uint64_t kMaxInputBits = uint64_t(1) << 20;

struct EngineStats {
  uint64_t pairs_reduced = 0;
  uint64_t zero_reductions = 0;
  bool lifted = false;  // the basis came from images modulo primes
  bool homogenised = false;  // ... of the homogenised inputs, which were not homogeneous
};
// Counters of the last basis computation on this thread.
const EngineStats& last_engine_stats();
EngineStats& engine_stats_for_run();

// The reduced basis from a Gröbner basis in working form: elements whose
// leading monomial another (later, on a tie) one divides are dropped, the rest
// tail-reduced; order kept.
std::expected<std::vector<ZPoly>, GbFailure> reduce_basis(std::vector<ZPoly> g, const Ring& r);

std::expected<std::vector<GbPoly>, GbFailure> buchberger(std::vector<GbPoly> polys, MonomialOrder order);
// The reduced basis modulo the domain's prime (the image engine of the lifted route).
std::expected<std::vector<ModPoly>, GbFailure> buchberger_image(std::vector<ModPoly> inputs, const ModDomain& d,
                                                                EngineStats& stats);
std::expected<GroebnerBasis, GbFailure> from_buchberger(std::vector<GbPoly> polys, MonomialOrder order);

}  // namespace quorvane::ideal
