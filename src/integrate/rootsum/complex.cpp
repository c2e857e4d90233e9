/*
 * Splits an expression at var = re + i·im into a real and an imaginary expression. A memoized walk
 * takes the parts of each operand and combines them with the product, power and logarithm rules,
 * which can also be called on their own. One operand without parts makes the whole result nullopt.
 * The delicate case is the logarithm: its angle is given only in a form that does not jump, so the
 * rule tries a constant imaginary part first and then the polynomial conversion.
 */
#include "integrate/rootsum/complex.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "base/depth_guard.hpp"
#include "budget/budget.hpp"
#include "eval/interval_eval.hpp"
#include "integrate/rootsum/angle.hpp"
#include "simplify/algebraic_zero.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr int64_t kMaxComplexPower = 64;
constexpr uint32_t kNonzeroProofBits = 256;

ExprId power_of(ExprId base, int64_t k, ExprPool& pool) {
  if (k == 1) return base;
  const ExprId e = pool.integer_i64(k);
  return pool.pow(base, e);
}

// Recognizes only the literal integer 0, so the argument should be simplified beforehand.
bool is_zero_node(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  return kind_of(n) == NodeKind::Integer && std::get<node::Integer>(n).value.inner == 0;
}

// A nonzero constant that never changes sign: no symbol in it, proved
// nonzero by the zero test of algebraic constants where it is one (nested
// roots such as √(1 + √33)), else by a ball enclosure that excludes 0.
bool proved_nonzero_constant(ExprId b, ExprPool& pool) {
  absl::flat_hash_set<ExprId> symbols;
  collect_symbols(b, pool, symbols);
  if (!symbols.empty()) return false;
  // The algebraic test may give no answer, and only then is the enclosure tried. A ball containing
  // 0 decides nothing, so false from this function means "not proved", not "zero".
  if (const auto zero = algebraic_constant_is_zero(b, pool)) return !*zero;
  const auto ball = interval_eval(IntervalEnv(kNonzeroProofBits), b, pool);
  return ball && !ball->contains_zero();
}

struct PartsWalk {
  ExprPool& pool;
  ExprId var, re, im;
  absl::flat_hash_map<ExprId, std::optional<ComplexParts>> memo;
  absl::flat_hash_map<ExprId, bool> free_memo;

  std::optional<ComplexParts> node_parts(ExprId e) {
    if (e == var) return ComplexParts{re, im};
    // Whatever does not contain var counts as real, so any function of the other symbols passes
    // whole. Without this test before the switch, a factor such as sin(x) would be refused.
    if (is_free_of_rec(e, var, pool, free_memo)) return ComplexParts{e, pool.integer_i32(0)};
    const ExprData& n = pool.node(e);
    switch (kind_of(n)) {
      case NodeKind::Add: {
        std::vector<ExprId> real, imag;
        for (ExprId c : std::get<node::Add>(n).children) {
          auto p = parts(c);
          if (!p) return std::nullopt;
          real.push_back(p->first);
          imag.push_back(p->second);
        }
        return ComplexParts{pool.add(std::move(real)), pool.add(std::move(imag))};
      }
      case NodeKind::Mul: {
        ComplexParts acc{pool.integer_i32(1), pool.integer_i32(0)};
        for (ExprId c : std::get<node::Mul>(n).children) {
          auto p = parts(c);
          if (!p) return std::nullopt;
          acc = complex_mul_parts(acc.first, acc.second, p->first, p->second, pool);
        }
        return acc;
      }
      case NodeKind::Pow: {
        const auto [base, exp] = std::get<node::Pow>(n);
        // An exponent containing var is refused here too, as it is not an integer node.
        if (pool.kind(exp) != NodeKind::Integer) return std::nullopt;
        const BigInt& k = std::get<node::Integer>(pool.node(exp)).value;
        if (!k.fits_i64()) return std::nullopt;
        auto b = parts(base);
        if (!b) return std::nullopt;
        return complex_pow_parts(b->first, b->second, k.to_i64(), pool);
      }
      case NodeKind::Func: {
        const auto& args = std::get<node::Func>(n).args;
        if (pool.head(e) != Head::log || args.size() != 1) return std::nullopt;
        auto a = parts(args[0]);
        if (!a) return std::nullopt;
        return complex_log_parts(a->first, a->second, pool);
      }
      default: return std::nullopt;
    }
  }

  std::optional<ComplexParts> parts(ExprId e) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    budget_poll();
    // The entry is added after the recursion, which itself inserts into the map; failures are
    // remembered as well.
    auto p = node_parts(e);
    memo.emplace(e, p);
    return p;
  }
};

}  // namespace

std::optional<ComplexParts> complex_parts(ExprId e, ExprId var, ExprId re, ExprId im, ExprPool& pool) {
  if (!check_depth(pool.entry(e).depth)) return std::nullopt;
  return PartsWalk{pool, var, re, im, {}, {}}.parts(e);
}

ComplexParts complex_mul_parts(ExprId a, ExprId b, ExprId c, ExprId d, ExprPool& pool) {
  const ExprId ac = pool.mul({a, c});
  // The real part is ac − bd and the imaginary part ad + bc: (1 + 2i)(3 + 4i) gives 3 − 8 = −5 and
  // 4 + 6 = 10.
  const ExprId minus_bd = pool.mul({pool.integer_i32(-1), b, d});
  const ExprId ad = pool.mul({a, d});
  const ExprId bc = pool.mul({b, c});
  return {pool.add({ac, minus_bd}), pool.add({ad, bc})};
}

std::optional<ComplexParts> complex_pow_parts(ExprId a, ExprId b, int64_t n, ExprPool& pool) {
  // Checking the range first also keeps the negation of n below from overflowing.
  if (n > kMaxComplexPower || n < -kMaxComplexPower) return std::nullopt;
  if (n < 0) {
    // 1/(a + i·b) = (a − i·b)/(a² + b²).
    const ExprId a2 = pool.pow(a, pool.integer_i32(2));
    const ExprId b2 = pool.pow(b, pool.integer_i32(2));
    const ExprId j = pool.pow(pool.add({a2, b2}), pool.integer_i32(-1));
    const ExprId inv_a = pool.mul({a, j});
    const ExprId inv_b = pool.mul({pool.integer_i32(-1), b, j});
    // The inverse is raised to a positive power, so this recurses once only.
    return complex_pow_parts(inv_a, inv_b, -n, pool);
  }
  // Σ C(n, k)·aⁿ⁻ᵏ·(i·b)ᵏ: even k are real, odd k imaginary, iᵏ alternating.
  std::vector<ExprId> real, imag;
  mpz_class binomial = 1;
  for (int64_t k = 0; k <= n; ++k) {
    budget_poll();
    // The powers of i run 1, i, −1, −i, so the last two of each four carry the minus sign. For n =
    // 2 the parts become a² − b² and 2ab.
    const bool negative = (k % 4) >= 2;
    std::vector<ExprId> factors{pool.integer(BigInt(negative ? mpz_class(-binomial) : binomial))};
    if (n - k > 0) factors.push_back(power_of(a, n - k, pool));
    if (k > 0) factors.push_back(power_of(b, k, pool));
    (k % 2 == 0 ? real : imag).push_back(pool.mul(std::move(factors)));
    // Steps from C(n, k) to C(n, k+1); multiplying before dividing keeps the division exact, as in
    // 1, 4, 6, 4, 1 for n = 4.
    binomial = binomial * (n - k) / (k + 1);
  }
  const ExprId zero = pool.integer_i32(0);
  const ExprId re = real.empty() ? zero : pool.add(std::move(real));
  // For n = 0 the loop adds just the real term 1, and the imaginary list stays empty.
  const ExprId im = imag.empty() ? zero : pool.add(std::move(imag));
  return ComplexParts{re, im};
}

std::optional<ComplexParts> complex_log_parts(ExprId a, ExprId b, ExprPool& pool) {
  // Simplified first so that an imaginary part that cancels to 0 is recognized and takes the plain
  // logarithm.
  const ExprId bs = simplify(b, pool).value;
  if (is_zero_node(bs, pool)) return ComplexParts{pool.func("log", {a}), pool.integer_i32(0)};
  const ExprId a2 = pool.pow(a, pool.integer_i32(2));
  const ExprId b2 = pool.pow(bs, pool.integer_i32(2));
  const ExprId modulus = pool.func("log", {pool.add({a2, b2})});
  const ExprId real = pool.mul({pool.rational_i32(1, 2), modulus});
  // With b a nonzero constant, a/b has no pole where a changes sign: for a = x, b = 2 the angle
  // −atan(x/2) passes smoothly through x = 0, where atan(2/x) jumps. Its derivative −a'·b/(a² +
  // b²) is that of the argument.
  if (proved_nonzero_constant(bs, pool)) {
    const ExprId ratio = pool.mul({a, pool.pow(bs, pool.integer_i32(-1))});
    return ComplexParts{real, pool.mul({pool.integer_i32(-1), pool.func("atan", {ratio})})};
  }
  if (auto angle = continuous_angle(a, bs, pool)) return ComplexParts{real, *angle};
  // atan(b/a) would jump wherever a changes sign, and that cannot be ruled
  // out here.
  return std::nullopt;
}

}  // namespace quorvane
