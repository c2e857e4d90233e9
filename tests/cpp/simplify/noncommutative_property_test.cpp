// Products of non-commuting symbols must keep their value too. Symbols are
// evaluated as complex 2×2 matrices: A and B random, the Pauli matrices for
// sx, sy, sz, anticommuting reflections for cliff_e1 and cliff_e2, and i for I
// and ImagUnit; commuting symbols are multiples of the identity.
#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>

#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"

using namespace quorvane;

namespace {

using C = std::complex<double>;
using Mat = std::array<C, 4>;  // row-major 2×2

Mat scalar(C c) { return {c, 0, 0, c}; }
Mat operator+(const Mat& a, const Mat& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
Mat operator*(const Mat& a, const Mat& b) {
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
}
// Divides the adjugate by the determinant. When the determinant's magnitude is below 1e-6 it gives
// nothing, because dividing by so small a value would magnify rounding error beyond what check
// tolerates.
std::optional<Mat> inverse(const Mat& a) {
  C det = a[0] * a[3] - a[1] * a[2];
  if (std::abs(det) < 1e-6) return std::nullopt;
  return Mat{a[3] / det, -a[1] / det, -a[2] / det, a[0] / det};
}
// Frobenius norm. std::norm gives the squared magnitude of a complex entry, hence the root at the
// end.
double norm(const Mat& a) {
  double s = 0;
  for (C c : a) s += std::norm(c);
  return std::sqrt(s);
}
bool is_scalar(const Mat& a) { return std::abs(a[1]) + std::abs(a[2]) + std::abs(a[0] - a[3]) < 1e-12; }

struct Env {
  std::map<std::string, Mat> values;
};

// Computes the matrix value of an expression recursively. Nothing comes back for an unbound
// symbol, an unsupported node or a failed inverse, and one such operand makes the whole result
// empty, so check skips the case.
std::optional<Mat> eval(const ExprPool& pool, ExprId id, const Env& env) {
  const ExprData& n = pool.node(id);
  switch (kind_of(n)) {
    case NodeKind::Symbol: {
      auto it = env.values.find(std::get<node::Symbol>(n).name);
      if (it == env.values.end()) return std::nullopt;
      return it->second;
    }
    case NodeKind::Integer: return scalar(std::get<node::Integer>(n).value.inner.get_d());
    case NodeKind::Rational: return scalar(std::get<node::Rational>(n).value.inner.get_d());
    case NodeKind::Add: {
      Mat s = scalar(0);
      for (ExprId c : std::get<node::Add>(n).children) {
        auto v = eval(pool, c, env);
        if (!v) return std::nullopt;
        s = s + *v;
      }
      return s;
    }
    case NodeKind::Mul: {
      Mat s = scalar(1);
      for (ExprId c : std::get<node::Mul>(n).children) {
        auto v = eval(pool, c, env);
        if (!v) return std::nullopt;
        // The running product stays on the left, so factors multiply in their stored order.
        // Swapping the operands would reverse the product and hide or invent ordering errors.
        s = s * *v;
      }
      return s;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const mpz_class* e = std::get_if<node::Integer>(&pool.node(p.exp)) ? &std::get<node::Integer>(pool.node(p.exp)).value.inner : nullptr;
      auto b = eval(pool, p.base, env);
      // Only integer exponents from -64 to 64 are evaluated. The fit test must precede get_si,
      // which would otherwise return a truncated number.
      if (!b || !e || !e->fits_slong_p() || std::abs(e->get_si()) > 64) return std::nullopt;
      long k = e->get_si();
      Mat base = *b;
      // A negative power inverts the base once and then multiplies: exponent -2 becomes two
      // factors of the inverse. Exponent 0 skips both this and the loop, giving the identity even
      // for a singular base.
      if (k < 0) {
        auto inv = inverse(base);
        if (!inv) return std::nullopt;
        base = *inv;
        k = -k;
      }
      Mat r = scalar(1);
      for (long i = 0; i < k; ++i) r = r * base;
      return r;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.args.size() != 1) return std::nullopt;
      auto a = eval(pool, f.args[0], env);
      // Applying the function to one diagonal entry is right only for a multiple of the identity;
      // other arguments would need a true matrix function, so they count as not evaluable.
      if (!a || !is_scalar(*a)) return std::nullopt;
      C z = (*a)[0];
      if (f.name == "sin") return scalar(std::sin(z));
      if (f.name == "cos") return scalar(std::cos(z));
      if (f.name == "exp") return scalar(std::exp(z));
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// Draws random expression trees into a pool it holds by reference, so the pool must outlive it.
// Leaf names must match the keys in random_env, or eval finds no value.
class RandomNc {
 public:
  RandomNc(ExprPool& p, uint64_t seed) : p_(p), rng_(seed) {
    auto nc = [&](const char* name, Domain d) { return p.intern(node::Symbol{name, d, false}); };
    leaves_ = {p.symbol("x", Domain::Real),  p.symbol("y", Domain::Real),      nc("A", Domain::Real),
               nc("B", Domain::Real),        nc("sx", Domain::Complex),        nc("sy", Domain::Complex),
               nc("sz", Domain::Complex),    nc("cliff_e1", Domain::Real),     nc("cliff_e2", Domain::Real),
               p.imaginary_unit(),           p.symbol("ImagUnit", Domain::Complex)};
  }

  ExprId gen(int depth) {
    // Depth 0 forces a leaf, which ends the recursion; above that, one draw in four stops early.
    if (depth == 0 || pick(4) == 0) return leaf();
    switch (pick(6)) {
      case 0: {
        std::vector<ExprId> t;
        for (int i = 0, k = 2 + pick(2); i < k; ++i) t.push_back(gen(depth - 1));
        return p_.add(t);
      }
      case 1:
      case 2: {
        std::vector<ExprId> t;
        for (int i = 0, k = 2 + pick(3); i < k; ++i) t.push_back(gen(depth - 1));
        return p_.mul(t);
      }
      case 3: {
        ExprId b = gen(depth - 1);
        // Exponents run from -1 to 3, so inverses, the zeroth power and repeated factors all
        // occur.
        return p_.pow(b, p_.integer_i64(pick(5) - 1));
      }
      case 4: {  // a product with its own inverse or a repeat next to it
        ExprId a = leaf();
        ExprId b = gen(depth - 1);
        ExprId inv = p_.pow(a, p_.integer_i64(-1));
        return pick(2) ? p_.mul({b, a, inv}) : p_.mul({a, a, b});
      }
      default: {
        ExprId a = gen(depth - 1);
        ExprId m1 = p_.integer_i64(-1);
        return p_.mul({m1, a});
      }
    }
  }

 private:
  // Both bounds of the distribution are inclusive, hence n - 1; n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  ExprId leaf() {
    // A quarter of leaves are integers from -2 to 2, which brings in zeros and units.
    if (pick(4) == 0) return p_.integer_i64(pick(5) - 2);
    return leaves_[pick(int(leaves_.size()))];
  }
  ExprPool& p_;
  std::mt19937_64 rng_;
  std::vector<ExprId> leaves_;
};

Env random_env(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> d(-1.5, 1.5);
  const C i(0, 1);
  Env env;
  env.values["x"] = scalar(d(rng));
  env.values["y"] = scalar(d(rng));
  env.values["A"] = {d(rng), d(rng), d(rng), d(rng)};
  env.values["B"] = {d(rng), d(rng), d(rng), d(rng)};
  // These satisfy the Pauli relations, for example sx·sy = i·sz, so rewrites that use them keep
  // the matrix value.
  env.values["sx"] = {0, 1, 1, 0};
  env.values["sy"] = {0, -i, i, 0};
  env.values["sz"] = {1, 0, 0, -1};
  // Both reflections square to the identity, and e1·e2 = -e2·e1.
  env.values["cliff_e1"] = {1, 0, 0, -1};
  env.values["cliff_e2"] = {0, 1, 1, 0};
  env.values["I"] = scalar(i);
  env.values["ImagUnit"] = scalar(i);
  return env;
}

using Simplifier = std::function<DerivedExpr(ExprId, ExprPool&)>;

void check(const char* label, const Simplifier& fn, uint64_t seed) {
  const char* scale = std::getenv("QV_SOUNDNESS_SCALE");
  // A scale of 3 runs 4500 cases. Text that is not a number parses as 0 and is raised to 1.
  const int cases = 1500 * (scale ? std::max(1, std::atoi(scale)) : 1);
  std::mt19937_64 rng(seed);
  int compared = 0;
  for (int c = 0; c < cases; ++c) {
    // A fresh pool for each case keeps node ids independent of earlier cases, so a failure depends
    // on its own seed.
    ExprPool pool;
    RandomNc gen(pool, seed * 7919 + c);
    ExprId e = gen.gen(4);
    ExprId s = fn(e, pool).value;
    Env env = random_env(rng);
    auto a = eval(pool, e, env), b = eval(pool, s, env);
    // Very large values are skipped because rounding could exceed the tolerance without any wrong
    // rewrite.
    if (!a || !b || norm(*a) > 1e6) continue;
    ++compared;
    Mat diff = *a + scalar(-1) * *b;
    // The tolerance is relative above norm 1 and absolute below it: a norm of 1000 allows 1e-4, a
    // norm of 0.01 allows 1e-7.
    ASSERT_LE(norm(diff), 1e-7 * std::max(1.0, norm(*a)))
        << label << " changed the value of " << plain_text(pool, e) << " into " << plain_text(pool, s);
  }
  // Guards against passing by skipping: with 1500 cases, at least 751 must really be compared.
  EXPECT_GT(compared, cases / 2);
}

// Each test passes its own seed, so the four simplifiers see different expressions.
TEST(NonCommutativeProperty, Simplify) { check("simplify", simplify, 1); }
TEST(NonCommutativeProperty, SimplifyExpanded) { check("simplify_expanded", simplify_expanded, 2); }
TEST(NonCommutativeProperty, Pauli) { check("simplify_pauli", simplify_pauli, 3); }
TEST(NonCommutativeProperty, Clifford) { check("simplify_clifford_orthogonal", simplify_clifford_orthogonal, 4); }

}  // namespace
