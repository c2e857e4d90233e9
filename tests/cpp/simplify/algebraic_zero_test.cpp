// The zero test of algebraic constants: exact zeros that floating point reads
// as rounding errors of either sign, near misses it reads as zeros, and what
// the test must leave undecided.
#include <gmpxx.h>
#include <mpfr.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pi.hpp"
#include "simplify/algebraic_zero.hpp"

using namespace quorvane;

namespace {

class AlgebraicZero : public qtest::ExprFixture {
 protected:
  ExprId pi = pi_symbol(p);
  ExprId sq(ExprId e) { return f("sqrt", e); }
  ExprId sq(int64_t v) { return f("sqrt", I(v)); }
  ExprId minus(ExprId u, ExprId v) { return add({u, neg(v)}); }
  ExprId Z(const std::string& digits) { return p.integer(BigInt(mpz_class(digits))); }
  ExprId Q(const std::string& num, const std::string& den) {
    return p.from_rational(mpq_class(mpz_class(num), mpz_class(den)));
  }
};

TEST_F(AlgebraicZero, DecidedBothWaysAndUndecidedWhereNothingProvesIt) {
  const std::optional<bool> undecided;
  struct Row {
    const char* what;
    ExprId e;
    std::optional<bool> want;
  };
  const Row rows[] = {
      // square roots of rationals: exact, with no ball
      {"sqrt2 sqrt2 - 2", add({mul({sq(2), sq(2)}), I(-2)}), true},
      {"4 (sqrt2 - 1)(sqrt2 + 1) - 4", add({mul({I(4), add({sq(2), I(-1)}), add({sq(2), I(1)})}), I(-4)}), true},
      {"sqrt2 sqrt3 - sqrt6", minus(mul({sq(2), sq(3)}), sq(6)), true},
      {"sqrt(1/8) - sqrt2/4", minus(sq(R(1, 8)), mul({R(1, 4), sq(2)})), true},
      {"2^(3/2) - 2 sqrt2", minus(pw(I(2), R(3, 2)), mul({I(2), sq(2)})), true},
      {"(sqrt2 + sqrt3)^2 - 5 - 2 sqrt6", add({pw(add({sq(2), sq(3)}), I(2)), I(-5), mul({I(-2), sq(6)})}), true},
      {"sqrt2 + sqrt3 - sqrt5", add({sq(2), sq(3), neg(sq(5))}), false},
      {"sqrt2 - r (r 27 digits of sqrt2)", minus(sq(2), Q("141421356237309504880168873", "100000000000000000000000000")), false},
      // imaginary values, which have no real ball
      {"sqrt(-3) sqrt(-3) + 3", add({mul({sq(-3), sq(-3)}), I(3)}), true},
      {"sqrt(-1)^2 + 1", add({pw(sq(-1), I(2)), I(1)}), true},
      {"sqrt(-2) - sqrt2 sqrt(-1)", minus(sq(-2), mul({sq(2), sq(-1)})), true},
      {"(-3)^(3/2) + 3 sqrt(-3)", add({pw(I(-3), R(3, 2)), mul({I(3), sq(-3)})}), true},
      {"sqrt(-1)", sq(-1), false},
      // radicands with a prime factor past trial division
      {"sqrt(100003)^2 - 100003", add({mul({sq(100003), sq(100003)}), I(-100003)}), true},
      {"sqrt(2 * 1000003) - sqrt2 sqrt(1000003)", minus(sq(2000006), mul({sq(2), sq(1000003)})), true},
      {"sqrt(1000003) - 1000", add({sq(1000003), I(-1000)}), false},
      // nested and higher roots, trigonometric values at rational multiples of pi
      {"sqrt(5 + 2 sqrt6) - sqrt2 - sqrt3", add({sq(add({I(5), mul({I(2), sq(6)})})), neg(sq(2)), neg(sq(3))}), true},
      {"sqrt(5 + 2 sqrt6) - sqrt2 - sqrt3 - 10^-30",
       add({sq(add({I(5), mul({I(2), sq(6)})})), neg(sq(2)), neg(sq(3)), Q("-1", "1" + std::string(30, '0'))}), false},
      {"2^(4/3) - 2 2^(1/3)", minus(pw(I(2), R(4, 3)), mul({I(2), pw(I(2), R(1, 3))})), true},
      {"2 5^(-5/7) - 5^(2/7)/5 - 5^(-5/7)", add({mul({I(2), pw(I(5), R(-5, 7))}), neg(mul({R(1, 5), pw(I(5), R(2, 7))})),
                                                 neg(pw(I(5), R(-5, 7)))}), true},
      {"(2^(1/3))^3 - 2", add({pw(pw(I(2), R(1, 3)), I(3)), I(-2)}), true},
      {"2^(1/3) 4^(1/3) - 2", add({mul({pw(I(2), R(1, 3)), pw(I(4), R(1, 3))}), I(-2)}), true},
      {"cos(pi/5) - (1 + sqrt5)/4", minus(f("cos", mul({R(1, 5), pi})), mul({R(1, 4), add({I(1), sq(5)})})), true},
      {"1/sqrt2 - sqrt2/2", minus(pw(sq(2), I(-1)), mul({R(1, 2), sq(2)})), true},
      // not algebraic, or not a constant: nothing here proves or refutes it
      {"pi - 355/113", minus(pi, R(355, 113)), undecided},
      {"sin 1", f("sin", I(1)), undecided},
      {"sqrt(a)^2 - a", add({pw(sq(a), I(2)), neg(a)}), undecided},
  };
  for (const Row& r : rows) EXPECT_EQ(algebraic_constant_is_zero(r.e, p), r.want) << r.what;
}

TEST_F(AlgebraicZero, SharedNodesAndHugeNumbersAreCappedNotExpanded) {
  // u ← u·(u + 1) sixty times from √2: 61 nodes standing for a number of
  // about 2^60 bits; each shared node is read once and the sizes are capped.
  ExprId u = sq(2);
  for (int k = 0; k < 60; ++k) u = mul({u, add({u, I(1)})});
  EXPECT_EQ(algebraic_constant_is_zero(add({u, I(-1)}), p), std::nullopt);
  // (√3 + 1)^(2^60) written as sixty squarings
  ExprId v = add({sq(3), I(1)});
  for (int k = 0; k < 60; ++k) v = pw(v, I(2));
  EXPECT_NE(algebraic_constant_is_zero(minus(v, v), p), std::optional<bool>(false));
  // a radicand far past what trial division and a primality test can factor
  const ExprId big = Z("1" + std::string(1000, '0') + "7");
  EXPECT_EQ(algebraic_constant_is_zero(add({mul({sq(big), sq(big)}), neg(big)}), p), std::nullopt);
}

// Random nested surds: identities that are exactly zero, built from squares
// and denestings, and near misses off by a small rational, each compared with
// its value computed directly at 340 bits (about 100 digits).
TEST_F(AlgebraicZero, RandomSurdIdentitiesAgreeWithHighPrecisionValues) {
  constexpr mpfr_prec_t kPrec = 340;
  std::mt19937 rng(20261218);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // mpfr values of √n and n^(1/3)
  auto root = [&](long n) {
    Mpfr r(kPrec);
    mpfr_set_si(r.get(), n, MPFR_RNDN);
    mpfr_sqrt(r.get(), r.get(), MPFR_RNDN);
    return r;
  };
  auto cube_root = [&](long n) {
    Mpfr r(kPrec);
    mpfr_set_si(r.get(), n, MPFR_RNDN);
    mpfr_cbrt(r.get(), r.get(), MPFR_RNDN);
    return r;
  };
  struct Case {
    std::string what;
    ExprId e;
    Mpfr value;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 60; ++i) {
    const long c = pick(2, 60), d = pick(2, 60), g = pick(2, 30);
    const long big = std::max(c, d), small = std::min(c, d);
    // δ = ±1/10^k, a near miss that no double sees
    const int k = pick(8, 40);
    const bool miss = i % 2 == 1;
    const ExprId delta = miss ? Q(pick(0, 1) ? "1" : "-1", "1" + std::string(k, '0')) : I(0);
    Mpfr delta_value(kPrec);
    mpfr_set_ui(delta_value.get(), 10, MPFR_RNDN);
    mpfr_pow_si(delta_value.get(), delta_value.get(), -k, MPFR_RNDN);
    if (!miss) mpfr_set_zero(delta_value.get(), 1);
    else if (sgn(std::get<node::Rational>(p.node(delta)).value.inner) < 0) mpfr_neg(delta_value.get(), delta_value.get(), MPFR_RNDN);
    Mpfr v(kPrec), t(kPrec);
    ExprId e{};
    std::string what;
    switch (i / 2 % 5) {
      case 0: {  // √(c + d + 2√(cd)) − √c − √d
        e = add({sq(add({I(c + d), mul({I(2), sq(c * d)})})), neg(sq(c)), neg(sq(d)), delta});
        mpfr_mul_ui(v.get(), root(c * d).get(), 2, MPFR_RNDN);
        mpfr_add_si(v.get(), v.get(), c + d, MPFR_RNDN);
        mpfr_sqrt(v.get(), v.get(), MPFR_RNDN);
        mpfr_sub(v.get(), v.get(), root(c).get(), MPFR_RNDN);
        mpfr_sub(v.get(), v.get(), root(d).get(), MPFR_RNDN);
        what = "denest+";
        break;
      }
      case 1: {  // √(c + d − 2√(cd)) − (√c − √d) for c ≥ d
        e = add({sq(add({I(big + small), mul({I(-2), sq(big * small)})})), neg(sq(big)), sq(small), delta});
        mpfr_mul_ui(v.get(), root(big * small).get(), 2, MPFR_RNDN);
        mpfr_si_sub(v.get(), big + small, v.get(), MPFR_RNDN);
        // the radicand is an exact square; its computed value may round below 0
        mpfr_abs(v.get(), v.get(), MPFR_RNDN);
        mpfr_sqrt(v.get(), v.get(), MPFR_RNDN);
        mpfr_sub(v.get(), v.get(), root(big).get(), MPFR_RNDN);
        mpfr_add(v.get(), v.get(), root(small).get(), MPFR_RNDN);
        what = "denest-";
        break;
      }
      case 2: {  // (√c + √d + √g)² − c − d − g − 2√(cd) − 2√(cg) − 2√(dg)
        e = add({pw(add({sq(c), sq(d), sq(g)}), I(2)), I(-(c + d + g)), mul({I(-2), sq(c * d)}), mul({I(-2), sq(c * g)}),
                 mul({I(-2), sq(d * g)}), delta});
        mpfr_add(v.get(), root(c).get(), root(d).get(), MPFR_RNDN);
        mpfr_add(v.get(), v.get(), root(g).get(), MPFR_RNDN);
        mpfr_sqr(v.get(), v.get(), MPFR_RNDN);
        mpfr_sub_si(v.get(), v.get(), c + d + g, MPFR_RNDN);
        for (long m : {c * d, c * g, d * g}) {
          mpfr_mul_ui(t.get(), root(m).get(), 2, MPFR_RNDN);
          mpfr_sub(v.get(), v.get(), t.get(), MPFR_RNDN);
        }
        what = "square";
        break;
      }
      case 3: {  // (√c − √(−d))(√c + √(−d)) − c − d: imaginary parts cancel
        const ExprId id = sq(-d);
        e = add({mul({add({sq(c), neg(id)}), add({sq(c), id})}), I(-(c + d)), delta});
        mpfr_set_zero(v.get(), 1);  // (c − i²d) − c − d, computed over the reals it is c + d − c − d
        what = "imaginary";
        break;
      }
      default: {  // (c^(1/3) + 1)³ − c − 3c^(2/3) − 3c^(1/3) − 1
        const ExprId r = pw(I(c), R(1, 3));
        e = add({pw(add({r, I(1)}), I(3)), I(-(c + 1)), mul({I(-3), pw(I(c), R(2, 3))}), mul({I(-3), r}), delta});
        const Mpfr cr = cube_root(c);
        mpfr_add_ui(v.get(), cr.get(), 1, MPFR_RNDN);
        mpfr_pow_ui(v.get(), v.get(), 3, MPFR_RNDN);
        mpfr_sub_si(v.get(), v.get(), c + 1, MPFR_RNDN);
        mpfr_sqr(t.get(), cr.get(), MPFR_RNDN);
        mpfr_mul_ui(t.get(), t.get(), 3, MPFR_RNDN);
        mpfr_sub(v.get(), v.get(), t.get(), MPFR_RNDN);
        mpfr_mul_ui(t.get(), cr.get(), 3, MPFR_RNDN);
        mpfr_sub(v.get(), v.get(), t.get(), MPFR_RNDN);
        what = "cube";
        break;
      }
    }
    mpfr_add(v.get(), v.get(), delta_value.get(), MPFR_RNDN);
    cases.push_back({what + (miss ? " miss" : " zero") + " c=" + std::to_string(c) + " d=" + std::to_string(d) +
                         " g=" + std::to_string(g) + " k=" + std::to_string(k),
                     e, std::move(v)});
  }
  int compared = 0, zeros = 0, nonzeros = 0;
  for (const Case& c : cases) {
    // the reference: |v| below 2^-300 is a zero, above 2^-200 a non-zero
    const long exponent = mpfr_zero_p(c.value.get()) ? -100000 : long(mpfr_get_exp(c.value.get()));
    ASSERT_TRUE(exponent < -300 || exponent > -200) << c.what;
    const bool reference_zero = exponent < -300;
    const std::optional<bool> got = algebraic_constant_is_zero(c.e, p);
    ++compared;
    if (!got) continue;
    EXPECT_EQ(*got, reference_zero) << c.what << ": " << text(c.e);
    (*got ? zeros : nonzeros) += 1;
  }
  EXPECT_EQ(compared, 60);
  // every case is decided: each zero proved, each near miss shown non-zero
  EXPECT_EQ(zeros, 30);
  EXPECT_EQ(nonzeros, 30);
}

}  // namespace
