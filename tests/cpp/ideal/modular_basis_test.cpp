// The graded bases lifted from images modulo primes: the same reduced basis,
// in the same insertion order, as the exact loop, also when the first prime
// divides a leading coefficient or changes the leading monomials;
// non-homogeneous inputs only through their homogenisation, since for them
// the check over Q proves only that the candidate's ideal holds the inputs'
// one, and listed in the order of the exact loop on the inputs themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ideal/buchberger.hpp"
#include "ideal/buchberger_run.hpp"
#include "ideal/f5.hpp"
#include "ideal/modular_basis.hpp"

using namespace quorvane::ideal;

namespace {

constexpr mp_limb_t kPinned = 4611686018427388039u;  // the first prime above 2^62

GbPoly P(std::initializer_list<std::pair<Exponents, mpq_class>> terms) {
  GbPoly p = GbPoly::zero(terms.begin()->first.size());
  for (const auto& [e, c] : terms) p = GbPoly::add(p, GbPoly::from_term(e, c));
  return p;
}

// Each polynomial times powers of a new last variable, to one degree.
std::vector<GbPoly> homogenised(const std::vector<GbPoly>& polys) {
  std::vector<GbPoly> out;
  for (const GbPoly& p : polys) {
    uint64_t top = 0;
    for (const auto& [e, c] : p.terms) top = std::max(top, total_degree(e));
    GbPoly h = GbPoly::zero(p.n_vars + 1);
    for (const auto& [e, c] : p.terms) {
      Exponents f = e;
      f.push_back(uint32_t(top - total_degree(e)));
      h = GbPoly::add(h, GbPoly::from_term(f, c));
    }
    out.push_back(h);
  }
  return out;
}

std::vector<GbPoly> lifted(const std::vector<GbPoly>& polys, MonomialOrder order,
                           const std::vector<mp_limb_t>& pinned = {}) {
  const Ring r{polys.front().n_vars, order};
  std::vector<ZPoly> inputs;
  for (const GbPoly& p : polys) {
    inputs.push_back(to_zpoly(p, r));
    make_primitive(inputs.back());
  }
  EngineStats stats;
  auto basis = modular_basis(inputs, r, buchberger_image, stats, pinned);
  EXPECT_TRUE(basis && *basis && stats.lifted);
  EXPECT_EQ(stats.homogenised, !all_homogeneous(inputs, r));
  std::vector<GbPoly> out;
  if (basis && *basis)
    for (const ZPoly& p : **basis) out.push_back(to_monic_gbpoly(p, r));
  return out;
}

// The exact loop's basis; empty when a coefficient passes `ceiling_bits` (0: none).
std::vector<GbPoly> exact(const std::vector<GbPoly>& polys, MonomialOrder order, slong ceiling_bits = 0) {
  const Ring r{polys.front().n_vars, order};
  std::vector<ZPoly> inputs;
  for (const GbPoly& p : polys) {
    inputs.push_back(to_zpoly(p, r));
    make_primitive(inputs.back());
  }
  EngineStats stats;
  auto basis = run_buchberger(std::move(inputs), ZDomain{r, ceiling_bits}, stats);
  EXPECT_TRUE(basis && (*basis || ceiling_bits));
  std::vector<GbPoly> out;
  if (!basis || !*basis) return out;
  for (const ZPoly& p : **basis) out.push_back(to_monic_gbpoly(p, r));
  return out;
}

TEST(IdealModularBasis, UnluckyPinnedPrime) {
  const mpq_class p(mpz_class(std::to_string(kPinned)));
  const std::vector<GbPoly> cases[] = {
      // The prime divides a leading coefficient: skipped.
      {P({{{2, 0}, p}, {{0, 1}, 1}}), P({{{0, 2}, 1}, {{1, 0}, -1}})},
      // Modulo the prime the leading monomials change: outvoted.
      {P({{{2, 0}, 1}, {{0, 1}, p}}), P({{{1, 1}, 1}, {{0, 0}, 1}})},
      // Modulo the prime a term of an input vanishes; denominators the lift has to reach.
      {P({{{2, 0, 0}, mpq_class(3, 7)}, {{0, 1, 1}, p * p}}), P({{{1, 1, 0}, 1}, {{0, 0, 1}, -2}}),
       P({{{0, 2, 1}, 1}, {{1, 0, 0}, -5}})},
  };
  for (const auto& c : cases)
    for (const auto& inputs : {c, homogenised(c)})
      for (MonomialOrder order : {MonomialOrder::Grevlex, MonomialOrder::Grlex})
        EXPECT_EQ(lifted(inputs, order, {kPinned}), exact(inputs, order));
}

TEST(IdealModularBasis, RandomIdealsAgreeWithTheExactLoop) {
  std::mt19937_64 rng(20261215);
  int compared = 0;
  std::uniform_int_distribution<int> coeff(-9, 9), expo(0, 2), count(2, 4), vars(2, 3);
  for (int round = 0; round < 60; ++round) {
    const size_t n = size_t(vars(rng));
    std::vector<GbPoly> polys;
    for (int k = count(rng) - 1; k >= 0; --k) {
      GbPoly f = GbPoly::zero(n);
      for (int t = count(rng); t > 0; --t) {
        Exponents e(n);
        for (uint32_t& x : e) x = uint32_t(expo(rng));
        f = GbPoly::add(f, GbPoly::from_term(e, mpq_class(coeff(rng), 1 + (round % 3))));
      }
      if (!f.is_zero()) polys.push_back(f);
    }
    if (polys.empty()) continue;
    if (round % 4 < 2) polys = homogenised(polys);
    const MonomialOrder order = round % 2 ? MonomialOrder::Grevlex : MonomialOrder::Grlex;
    const std::vector<GbPoly> expected = exact(polys, order, 512);
    if (expected.empty()) continue;  // swelled
    ++compared;
    EXPECT_EQ(lifted(polys, order), expected) << "round " << round;
  }
  EXPECT_GE(compared, 30);
}

TEST(IdealModularBasis, NonHomogeneousInputsAreLiftedThroughTheirHomogenisation) {
  // 40-digit coefficients for the lift to reach.
  const mpq_class big(mpz_class("1234567890123456789012345678901234567891"));
  const std::vector<GbPoly> inputs = {P({{{2, 0, 0}, 3}, {{0, 1, 0}, big}}),
                                      P({{{0, 2, 0}, 1}, {{1, 0, 0}, -1}, {{0, 0, 1}, big + 2}}),
                                      P({{{1, 0, 1}, 1}, {{0, 0, 0}, 1}})};
  for (MonomialOrder order : {MonomialOrder::Grevlex, MonomialOrder::Grlex}) {
    const std::vector<GbPoly> expected = exact(inputs, order);
    EXPECT_EQ(lifted(inputs, order), expected);
    auto b = buchberger(inputs, order);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, expected);
    auto f5 = f5_basis(inputs, order);
    ASSERT_TRUE(f5.has_value());
    // F5 lists the same reduced basis in the order its signatures reach it,
    // which starts from the inputs taken by increasing degree.
    EXPECT_TRUE(std::ranges::is_permutation(*f5, expected));
    EXPECT_FALSE(last_engine_stats().lifted);  // F5 lifts homogeneous inputs only
  }
}

}  // namespace
