// Real evaluation in doubles and in exact rationals. The two share the walk
// over sums, products, piecewise nodes and predicates; they differ in their
// leaves, powers and functions.
#include <cmath>
#include <type_traits>

#include <absl/container/inlined_vector.h>

#include "budget/budget.hpp"
#include "eval/evaluate.hpp"
#include "eval/float_eval.hpp"
#include "eval/root_sum.hpp"

namespace quorvane {

namespace {

template <class T>
using Result = std::expected<T, EvalError>;

EvalError err(auto variant) { return EvalError{std::move(variant)}; }

// Names the node kinds refused before any evaluation. The views point at string literals, which
// live for the whole program, so the UnsupportedNode built from them may outlive the walk.
std::optional<std::string_view> unsupported_kind(NodeKind k) {
  switch (k) {
    case NodeKind::Forall: return "Forall";
    case NodeKind::Exists: return "Exists";
    case NodeKind::BigO: return "BigO";
    default: return std::nullopt;
  }
}

// The walk shared by both real evaluators. `Leaf` supplies the value type, the
// conversions of the leaves and the rules for powers and functions.
template <class Leaf>
class RealWalk {
 public:
  using T = typename Leaf::Value;

  RealWalk(const ExprPool& pool, const Leaf& leaf) : pool_(pool), leaf_(leaf) {}

  // Memoised recursion over the expression graph: a subtree shared by several parents is computed
  // once. Results go out by copy because the map may rehash while a caller is still evaluating
  // siblings. Kinds declared up to Float in NodeKind skip the finiteness test, so reordering that
  // enum changes which infinities pass.
  Result<T> value(ExprId id) {
    if (auto it = values_.find(id); it != values_.end()) return it->second;
    budget_poll();
    Result<T> r = compute(id);
    // An infinity made by an operation is reported where it appears: a later
    // reciprocal or exp(−∞) would otherwise turn it into a finite "value".
    if constexpr (std::is_same_v<T, double>)
      if (r && !std::isfinite(*r) && kind_of(pool_.node(id)) > NodeKind::Float)
        return std::unexpected(err(EvalError::NonFinite{}));
    // Errors are not stored: the first one unwinds the whole walk, so a failed node is not asked
    // for again.
    if (r) values_.emplace(id, *r);
    return r;
  }

  Result<bool> predicate(ExprId id) {
    if (auto it = truths_.find(id); it != truths_.end()) return it->second;
    Result<bool> r = decide(id);
    if (r) truths_.emplace(id, *r);
    return r;
  }

 private:
  // Handles the shared node kinds here and hands powers, functions, root sums and the remaining
  // leaves to Leaf. A child's error is passed up unchanged.
  Result<T> compute(ExprId id) {
    const ExprData& d = pool_.node(id);
    NodeKind k = kind_of(d);
    if (auto name = unsupported_kind(k)) return std::unexpected(err(EvalError::UnsupportedNode{*name}));
    switch (k) {
      case NodeKind::Add:
      case NodeKind::Mul: {
        bool is_add = k == NodeKind::Add;
        const auto& kids = is_add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
        // The neutral element is also the value of a node without children: 0 for a sum, 1 for a
        // product.
        T acc = Leaf::from_int(is_add ? 0 : 1);
        for (size_t i = 0; i < kids.size(); ++i) {
          auto v = value(kids[i]);
          if (!v) return v;
          // An exact product's run of equal factors is one power: the same
          // value, squared up instead of multiplied factor by factor.
          if constexpr (std::is_same_v<T, mpq_class>) {
            // Only neighbours with the same id form a run. For x·x·x·y, j stops at 3, v becomes
            // x^3, and i is set to 2 so that the loop's increment lands on y.
            size_t j = i + 1;
            while (!is_add && j < kids.size() && kids[j] == kids[i]) ++j;
            if (j - i > 1) {
              v = exact_pow(std::move(*v), int64_t(j - i));
              if (!v) return v;
            }
            i = j - 1;
          }
          // Must come before the arithmetic: the point is to avoid starting an oversized GMP
          // operation, not to notice it afterwards.
          if (auto refused = Leaf::refuse_combined(acc, *v, is_add)) return std::unexpected(*refused);
          if (is_add) acc = acc + *v;
          else acc = acc * *v;
        }
        return acc;
      }
      case NodeKind::Pow: return leaf_.power(std::get<node::Pow>(d), *this);
      case NodeKind::Func: return leaf_.function(std::get<node::Func>(d), *this);
      case NodeKind::Piecewise: {
        const auto& pw = std::get<node::Piecewise>(d);
        for (const auto& [cond, val] : pw.branches) {
          // Branches are tried in order and just the chosen value is evaluated, so a reciprocal
          // guarded by x ≠ 0 does no harm at x = 0. An error in a condition fails the whole node,
          // even if a later branch would have matched.
          auto c = predicate(cond);
          if (!c) return std::unexpected(c.error());
          if (*c) return value(val);
        }
        return value(pw.default_value);
      }
      // A predicate used as a number is 1 or 0. Its truth lands in truths_ and the number in
      // values_, both under the same id.
      case NodeKind::Predicate: {
        auto c = predicate(id);
        if (!c) return std::unexpected(c.error());
        return Leaf::from_int(*c ? 1 : 0);
      }
      case NodeKind::RootSum: return leaf_.root_sum(std::get<node::RootSum>(d), pool_);
      default: return leaf_.leaf(id, d);
    }
  }

  // Connectives and constants are settled in the first switch; relations fall through to the
  // second, which needs exactly two operands. In exact mode the comparisons carry no rounding.
  Result<bool> decide(ExprId id) {
    const auto* pr = std::get_if<node::Predicate>(&pool_.node(id));
    if (!pr) return std::unexpected(err(EvalError::NotAPredicate{}));
    auto arity = [&](size_t want) -> std::optional<EvalError> {
      if (pr->args.size() == want) return std::nullopt;
      return err(EvalError::PredicateArity{pr->kind, want, pr->args.size()});
    };
    switch (pr->kind) {
      case PredicateKind::And:
      case PredicateKind::Or: {
        bool is_and = pr->kind == PredicateKind::And;
        for (ExprId a : pr->args) {
          auto c = predicate(a);
          if (!c) return c;
          // One test serves both connectives: a false argument ends And with false, a true one
          // ends Or with true. Later arguments are then not evaluated, so their errors do not
          // surface. With no arguments, And is true and Or is false.
          if (*c != is_and) return !is_and;
        }
        return is_and;
      }
      case PredicateKind::Not: {
        if (auto e = arity(1)) return std::unexpected(*e);
        auto c = predicate(pr->args[0]);
        if (!c) return c;
        return !*c;
      }
      case PredicateKind::True:
      case PredicateKind::False:
        if (auto e = arity(0)) return std::unexpected(*e);
        return pr->kind == PredicateKind::True;
      default: break;
    }
    if (auto e = arity(2)) return std::unexpected(*e);
    auto a = value(pr->args[0]);
    if (!a) return std::unexpected(a.error());
    auto b = value(pr->args[1]);
    if (!b) return std::unexpected(b.error());
    switch (pr->kind) {
      case PredicateKind::Lt: return *a < *b;
      case PredicateKind::Le: return *a <= *b;
      case PredicateKind::Gt: return *a > *b;
      case PredicateKind::Ge: return *a >= *b;
      case PredicateKind::Eq: return *a == *b;
      // Ne arrives here. With doubles, a NaN operand makes this comparison true and the five above
      // false.
      default: return *a != *b;
    }
  }

  // The walk borrows the pool and the leaf rules, so both must outlive it; the entry points below
  // declare the leaf before the walk for that reason.
  const ExprPool& pool_;
  const Leaf& leaf_;
  absl::flat_hash_map<ExprId, T> values_;
  absl::flat_hash_map<ExprId, bool> truths_;
};

// Rules for doubles. Overflow is not refused while a sum or product is being built: an infinity
// there stays infinite or turns into NaN, and RealWalk::value tests the finished node.
struct F64Leaf {
  using Value = double;
  const F64Bindings& bindings;

  static double from_int(int v) { return v; }
  static std::optional<EvalError> refuse_combined(double, double, bool) { return std::nullopt; }

  Result<double> leaf(ExprId id, const ExprData& d) const {
    switch (kind_of(d)) {
      case NodeKind::Symbol: {
        auto it = bindings.find(id);
        if (it == bindings.end()) return std::unexpected(err(EvalError::UnboundVariable{id}));
        return it->second;
      }
      case NodeKind::Integer: return mpz_get_d(std::get<node::Integer>(d).value.inner.get_mpz_t());
      case NodeKind::Rational: return mpq_get_d(std::get<node::Rational>(d).value.inner.get_mpq_t());
      case NodeKind::Float: return mpfr_get_d(std::get<node::Float>(d).value.inner.get(), MPFR_RNDN);
      default: return std::unexpected(err(EvalError::UnsupportedNode{"unknown"}));
    }
  }

  // Poles and undefined powers need no case here: pow(0, -1) is infinite and pow(-8, 1.0/3) is
  // NaN, and value() reports either one as NonFinite.
  Result<double> power(const node::Pow& pw, RealWalk<F64Leaf>& w) const {
    auto b = w.value(pw.base);
    if (!b) return b;
    auto e = w.value(pw.exp);
    if (!e) return e;
    return std::pow(*b, *e);
  }

  // The value eval_expr gives: both read a RootSum through one evaluator.
  Result<double> root_sum(const node::RootSum& r, const ExprPool& pool) const {
    if (auto v = eval_root_sum_f64(r.poly, r.var, r.body, bindings, pool)) return *v;
    return std::unexpected(err(EvalError::UnsupportedNode{"RootSum"}));
  }

  // The registry's double kernels: the ones compiled functions run.
  Result<double> function(const node::Func& f, RealWalk<F64Leaf>& w) const {
    absl::InlinedVector<double, 4> args;
    for (ExprId a : f.args) {
      auto v = w.value(a);
      if (!v) return v;
      args.push_back(*v);
    }
    // An empty answer from the registry becomes UnsupportedFunction with the function's name,
    // whatever the reason for it.
    if (auto v = evaluation_registry().numeric_f64_by_name(f.name, args)) return *v;
    return std::unexpected(err(EvalError::UnsupportedFunction{f.name}));
  }
};

// Rules for exact rationals. Floats, functions and root sums are refused, so a result that does
// come back is exact.
struct ExactLeaf {
  using Value = mpq_class;
  const ExactBindings& bindings;
  const ExprPool& pool;

  static mpq_class from_int(int v) { return mpq_class(v); }

  // A sum over algebraic roots is rational only by accident.
  static Result<mpq_class> root_sum(const node::RootSum&, const ExprPool&) {
    return std::unexpected(err(EvalError::UnsupportedNode{"RootSum"}));
  }

  // A sum or product past kMaxExactPowerBits is refused like such a power: a
  // chain d·(d + 1) doubles the size of its value at every shared level.
  static std::optional<EvalError> refuse_combined(const mpq_class& a, const mpq_class& b, bool is_add) {
    auto bits = [](const mpq_class& v) {
      return uint64_t(mpz_sizeinbase(v.get_num_mpz_t(), 2)) + mpz_sizeinbase(v.get_den_mpz_t(), 2);
    };
    const uint64_t ba = bits(a), bb = bits(b);
    // Upper bounds on numerator plus denominator bits of the result. For 3/4 (2 + 3 bits) and 5/7
    // (3 + 3 bits), the product estimate is 11 and 15/28 takes 9; the sum estimate is 2·6 + 2 = 14
    // and 41/28 takes 11. Reducing the fraction can only make it smaller, so the test may refuse a
    // value that would have fitted.
    const uint64_t estimate = is_add ? 2 * std::max(ba, bb) + 2 : ba + bb;
    if (estimate > kMaxExactPowerBits) return err(EvalError::NonFinite{});
    return std::nullopt;
  }

  Result<mpq_class> leaf(ExprId id, const ExprData& d) const {
    switch (kind_of(d)) {
      case NodeKind::Symbol: {
        auto it = bindings.find(id);
        if (it == bindings.end()) return std::unexpected(err(EvalError::UnboundVariable{id}));
        return it->second;
      }
      case NodeKind::Integer: return mpq_class(std::get<node::Integer>(d).value.inner);
      case NodeKind::Rational: return std::get<node::Rational>(d).value.inner;
      case NodeKind::Float: return std::unexpected(err(EvalError::FloatInExactMode{}));
      default: return std::unexpected(err(EvalError::UnsupportedNode{"unknown"}));
    }
  }

  // The exponent is read from its node and not evaluated: a symbol bound to 2, or an unsimplified
  // 1 + 1, gives NonIntegerExponent. The base is evaluated first, so its error takes precedence.
  Result<mpq_class> power(const node::Pow& pw, RealWalk<ExactLeaf>& w) const {
    auto b = w.value(pw.base);
    if (!b) return b;
    const ExprData& e = pool.node(pw.exp);
    std::optional<int64_t> n;
    if (const auto* i = std::get_if<node::Integer>(&e); i && i->value.fits_i64()) n = i->value.to_i64();
    // A Rational node whose value is whole counts as an integer exponent too, provided its
    // numerator fits a long.
    if (const auto* r = std::get_if<node::Rational>(&e); r && r->value.is_integer() && mpz_class(r->value.inner.get_num()).fits_slong_p())
      n = mpz_class(r->value.inner.get_num()).get_si();
    if (!n) return std::unexpected(err(EvalError::NonIntegerExponent{}));
    return exact_pow(std::move(*b), *n);
  }

  Result<mpq_class> function(const node::Func& f, RealWalk<ExactLeaf>&) const {
    return std::unexpected(err(EvalError::UnsupportedFunction{f.name}));
  }
};

// Has to run before a walk starts: RealWalk recurses without a counter of its own and relies on
// this check to bound the stack.
std::optional<EvalError> too_deep(const ExprPool& pool, ExprId id) {
  if (auto d = check_depth(pool, id); !d) return err(EvalError::DepthLimit{d.error()});
  return std::nullopt;
}

}  // namespace

std::expected<double, EvalError> eval_f64(ExprId expr, const ExprPool& pool, const F64Bindings& bindings) {
  if (auto e = too_deep(pool, expr)) return std::unexpected(*e);
  F64Leaf leaf{bindings};
  RealWalk<F64Leaf> w(pool, leaf);
  return w.value(expr);
}

// Nodes that compute something have already been tested inside the walk; what this still catches
// is a leaf as the whole expression, such as a symbol bound to infinity.
std::expected<double, EvalError> evaluate_f64(ExprId expr, const ExprPool& pool, const F64Bindings& bindings) {
  auto v = eval_f64(expr, pool, bindings);
  if (v && !std::isfinite(*v)) return std::unexpected(err(EvalError::NonFinite{}));
  return v;
}

// A root that is not a Predicate node gives NotAPredicate; its value is not read as a truth.
std::expected<bool, EvalError> eval_f64_predicate(ExprId pred, const ExprPool& pool, const F64Bindings& bindings) {
  if (auto e = too_deep(pool, pred)) return std::unexpected(*e);
  F64Leaf leaf{bindings};
  RealWalk<F64Leaf> w(pool, leaf);
  return w.predicate(pred);
}

std::expected<mpq_class, EvalError> eval_exact(ExprId expr, const ExprPool& pool, const ExactBindings& bindings) {
  if (auto e = too_deep(pool, expr)) return std::unexpected(*e);
  ExactLeaf leaf{bindings, pool};
  RealWalk<ExactLeaf> w(pool, leaf);
  return w.value(expr);
}

// Rationals have no infinities or NaN, so there is no further check to add to eval_exact.
std::expected<mpq_class, EvalError> evaluate_exact(ExprId expr, const ExprPool& pool,
                                                   const ExactBindings& bindings) {
  return eval_exact(expr, pool, bindings);
}

std::expected<bool, EvalError> eval_exact_predicate(ExprId pred, const ExprPool& pool,
                                                    const ExactBindings& bindings) {
  if (auto e = too_deep(pool, pred)) return std::unexpected(*e);
  ExactLeaf leaf{bindings, pool};
  RealWalk<ExactLeaf> w(pool, leaf);
  return w.predicate(pred);
}

// Square-and-multiply on the magnitude of n, inverted at the end for negative n. For (2/3)^-3, k =
// 3: result becomes 2/3, b becomes 4/9, result becomes 8/27, and the inverse is 27/8.
std::expected<mpq_class, EvalError> exact_pow(mpq_class base, int64_t n) {
  if (n == 0) return mpq_class(1);
  if (n < 0 && base == 0) return std::unexpected(err(EvalError::DivisionByZero{}));
  // Negating in unsigned arithmetic keeps the smallest int64_t defined: its magnitude 2^63 does
  // not fit the signed type.
  uint64_t k = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  // Powers of 0, 1 and -1 do not grow, so they skip the size limit and accept exponents of any
  // size.
  bool trivial = base == 0 || base == 1 || base == -1;
  if (!trivial) {
    uint64_t bits = std::max(mpz_sizeinbase(base.get_num_mpz_t(), 2), mpz_sizeinbase(base.get_den_mpz_t(), 2));
    // A part with b bits is at least 2^(b-1), so its k-th power takes more than (b-1)·k bits.
    // Other bases have a part of at least 2 bits, which keeps the first factor nonzero. Testing k
    // alone first keeps the multiplication from wrapping.
    if (k > kMaxExactPowerBits || (bits - 1) * k > kMaxExactPowerBits) return std::unexpected(err(EvalError::NonFinite{}));
  }
  mpq_class result(1), b = std::move(base);
  while (k) {
    budget_poll();
    if (k & 1) result *= b;
    k >>= 1;
    // No squaring after the last bit: it would be thrown away, yet it is the largest
    // multiplication of the loop.
    if (k) b *= b;
  }
  if (n < 0) result = 1 / result;
  return result;
}

}  // namespace quorvane
