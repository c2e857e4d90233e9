/*
 * Maps expressions to rational functions over the ring's variables. convert and convert_node
 * recurse through sums, products and integer powers, with a memo that lasts for one expr_to_ring
 * call. An exponential that is not itself a variable goes to exp_to_ring, which writes its
 * argument as an integer combination of the basis rows and multiplies the matching generator
 * powers. The ring's variables, atoms, basis, pivots and scale must be set beforehand, while its
 * derivation is not read. Failures come back as declines and end the conversion at once.
 */
#include "integrate/risch_norman/ring_convert.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <limits>

#include "budget/budget.hpp"
#include "integrate/risch_norman/linear_form.hpp"
#include "kernel/children.hpp"

namespace quorvane {

namespace {

// Folds each conversion error into the one arithmetic decline; the specific error kind is dropped.
NormanOr<RationalFunction> checked(std::expected<RationalFunction, ConversionErrorKind> r) {
  if (!r) return std::unexpected(NormanDecline::arithmetic());
  return std::move(*r);
}

// The coordinates qᵢ of the scaled argument vector w in the reduced basis.
NormanOr<std::vector<int64_t>> lattice_coordinates(const NormanRing& ring, std::vector<mpz_class> w) {
  // Works forward through the echelon rows: subtracting qi times row i clears w at that pivot, and
  // later rows are zero there, so it stays cleared. With rows (2, 1) and (0, 3), w = (4, 5) gives
  // q0 = 2, leaves (0, 3), then gives q1 = 1 and leaves zero.
  std::vector<int64_t> q(ring.exp_count(), 0);
  const auto outside = [] {
    return std::unexpected(NormanDecline::dependent("exponential argument falls outside the lattice"));
  };
  for (size_t i = 0; i < ring.exp_count(); ++i) {
    const size_t p = ring.pivots[i];
    if (w[p] == 0) continue;
    const mpz_class& b = ring.basis[i][p];
    // A fractional coordinate would mean a root of a generator, which is not in the ring.
    if (!mpz_divisible_p(w[p].get_mpz_t(), b.get_mpz_t())) return outside();
    const mpz_class qi = w[p] / b;
    for (size_t j = 0; j < w.size(); ++j) w[j] -= qi * ring.basis[i][j];
    if (!qi.fits_slong_p()) return std::unexpected(NormanDecline::limit("exponential power"));
    q[i] = qi.get_si();
  }
  // Columns without a pivot are never cleared on purpose, so a remainder there shows that w is not
  // in the lattice.
  if (std::any_of(w.begin(), w.end(), [](const mpz_class& v) { return v != 0; })) return outside();
  return q;
}

}  // namespace

std::string ring_node_refusal(const ExprPool& pool, ExprId e, bool log_allowed, std::string_view symbol_word) {
  const ExprData& n = pool.node(e);
  if (const auto* s = std::get_if<node::Symbol>(&n)) return std::string(symbol_word) + " `" + s->name + "`";
  if (std::holds_alternative<node::Float>(n)) return "floating-point literal";
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->args.size() == 1 && (pool.head(e) == Head::exp || (log_allowed && pool.head(e) == Head::log))) return {};
    return "`" + f->name + "`";
  }
  switch (pool.kind(e)) {
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Add:
    case NodeKind::Mul:
    case NodeKind::Pow: return {};
    default: return "non-algebraic node";
  }
}

// {0, 2, 0} is stored as {0, 2}; if all exponents are zero the key is empty, which is the constant
// monomial 1.
MultiPoly ring_monomial(const std::vector<ExprId>& vars, std::vector<uint32_t> exponents) {
  while (!exponents.empty() && exponents.back() == 0) exponents.pop_back();
  TermMap t;
  t.emplace(std::move(exponents), mpz_class(1));
  return MultiPoly(vars, std::move(t));
}

NormanOr<RationalFunction> ring_from_poly(const std::vector<ExprId>& vars, MultiPoly p) {
  return checked(RationalFunction::make(std::move(p), MultiPoly::from_constant(vars, 1)));
}

RationalFunction ring_one(const std::vector<ExprId>& vars) { return RationalFunction::from_constant(vars, 1); }

// Multiplies by the factor |n| times, where a negative n first swaps numerator and denominator. n
// = 0 gives 1 for every base, zero included; a negative power of zero is declined.
NormanOr<RationalFunction> ring_pow(const NormanRing& ring, const RationalFunction& base, int64_t n) {
  // The minimum is tested first because negating it would overflow. The cap also bounds the loop
  // below.
  if (n == std::numeric_limits<int64_t>::min() || uint64_t(n < 0 ? -n : n) > kRingMaxExponent)
    return std::unexpected(NormanDecline::limit("exponent magnitude"));
  RationalFunction factor = base;
  if (n < 0) {
    if (base.numer.is_zero()) return std::unexpected(NormanDecline::arithmetic());
    auto inv = checked(RationalFunction::make(base.denom, base.numer));
    if (!inv) return inv;
    factor = std::move(*inv);
  }
  RationalFunction out = ring_one(ring.vars);
  for (int64_t k = 0; k < (n < 0 ? -n : n); ++k) {
    budget_poll();
    auto next = checked(RationalFunction::mul(std::move(out), factor));
    if (!next) return next;
    out = std::move(*next);
  }
  return out;
}

// Takes the argument's linear form, scales it to an integer vector, and solves for the generator
// powers. With the single generator exp(x/6) and scale 6, exp(x/2) has the vector 3 and becomes
// θ³, while exp(-x/6) becomes θ to the power -1.
NormanOr<RationalFunction> exp_to_ring(const NormanRing& ring, ExprId a, ExprPool& pool) {
  auto form = exponential_argument_form(pool, a);
  if (!form) return std::unexpected(form.error());
  std::vector<mpq_class> v(ring.atoms.size());
  for (const auto& [atom, c] : *form) {
    auto it = std::find(ring.atoms.begin(), ring.atoms.end(), atom);
    if (it == ring.atoms.end())
      return std::unexpected(NormanDecline::dependent("exponential argument uses an atom outside the reduced basis"));
    v[size_t(it - ring.atoms.begin())] += c;
  }
  std::vector<mpz_class> w(v.size());
  for (size_t j = 0; j < v.size(); ++j) {
    const mpq_class s = v[j] * ring.scale;
    // The scale clears the denominators of the integrand's own exponents only. With scale 6, x/4
    // would give 3/2 and is declined.
    if (s.get_den() != 1)
      return std::unexpected(NormanDecline::dependent("exponential argument falls outside the reduced lattice"));
    w[j] = s.get_num();
  }
  auto q = lattice_coordinates(ring, std::move(w));
  if (!q) return std::unexpected(q.error());
  RationalFunction out = ring_one(ring.vars);
  for (size_t i = 0; i < q->size(); ++i) {
    if ((*q)[i] == 0) continue;
    // Generator i is variable i + 1, after x.
    std::vector<uint32_t> e(i + 2, 0);
    e[i + 1] = 1;
    auto theta = ring_from_poly(ring.vars, ring_monomial(ring.vars, std::move(e)));
    if (!theta) return theta;
    auto power = ring_pow(ring, *theta, (*q)[i]);
    if (!power) return power;
    auto next = checked(RationalFunction::mul(std::move(out), std::move(*power)));
    if (!next) return next;
    out = std::move(*next);
  }
  return out;
}

bool deeper_than_ring_cap(const ExprPool& pool, ExprId e) { return pool.entry(e).depth > kRingMaxDepth + 1; }

namespace {

using ConversionMemo = absl::flat_hash_map<ExprId, RationalFunction>;

// Declared ahead because convert and convert_node call each other.
NormanOr<RationalFunction> convert(const NormanRing& ring, ExprId e, ExprPool& pool, ConversionMemo& memo);

NormanOr<RationalFunction> convert_node(const NormanRing& ring, ExprId e, ExprPool& pool, ConversionMemo& memo) {
  // The variable lookup must precede the refusal test: x is a symbol and the log generators are
  // logs, and both would be refused there.
  if (auto it = std::find(ring.vars.begin(), ring.vars.end(), e); it != ring.vars.end()) {
    std::vector<uint32_t> exps(size_t(it - ring.vars.begin()) + 1, 0);
    exps.back() = 1;
    return ring_from_poly(ring.vars, ring_monomial(ring.vars, std::move(exps)));
  }
  // Logs are not allowed at this point, since a log that is not a variable has no image in the
  // ring.
  if (std::string why = ring_node_refusal(pool, e, false, "symbol"); !why.empty())
    return std::unexpected(NormanDecline::outside(why + " is not a generator of the ring"));
  const ExprData& n = pool.node(e);
  if (const auto* i = std::get_if<node::Integer>(&n))
    return ring_from_poly(ring.vars, MultiPoly::from_integer(ring.vars, i->value.inner));
  if (const auto* r = std::get_if<node::Rational>(&n))
    return checked(RationalFunction::make(MultiPoly::from_integer(ring.vars, r->value.inner.get_num()),
                                          MultiPoly::from_integer(ring.vars, r->value.inner.get_den())));
  // The refusal above leaves exp as the only possible function.
  if (const auto* f = std::get_if<node::Func>(&n)) return exp_to_ring(ring, f->args[0], pool);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
    if (!k || !k->value.fits_i64()) return std::unexpected(NormanDecline::outside("non-integer exponent"));
    auto base = convert(ring, p->base, pool, memo);
    if (!base) return base;
    return ring_pow(ring, *base, k->value.to_i64());
  }
  // Only Add and Mul nodes get this far. The accumulator starts at the neutral element, 0 for a
  // sum and 1 for a product.
  const bool sum = pool.kind(e) == NodeKind::Add;
  RationalFunction acc = RationalFunction::from_constant(ring.vars, sum ? 0 : 1);
  for (ExprId c : children(pool, e, Children::Operands)) {
    budget_poll();
    auto term = convert(ring, c, pool, memo);
    if (!term) return term;
    auto next = checked(sum ? RationalFunction::add(std::move(acc), std::move(*term))
                            : RationalFunction::mul(std::move(acc), std::move(*term)));
    if (!next) return next;
    acc = std::move(*next);
  }
  return acc;
}

NormanOr<RationalFunction> convert(const NormanRing& ring, ExprId e, ExprPool& pool, ConversionMemo& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  auto r = convert_node(ring, e, pool, memo);
  // Only successes are stored; a failure travels up through every caller and ends the conversion,
  // so it is not looked up again.
  if (r) memo.emplace(e, *r);
  return r;
}

}  // namespace

NormanOr<RationalFunction> expr_to_ring(const NormanRing& ring, ExprId e, ExprPool& pool) {
  if (deeper_than_ring_cap(pool, e)) return std::unexpected(NormanDecline::limit("expression nesting depth"));
  ConversionMemo memo;
  return convert(ring, e, pool, memo);
}

}  // namespace quorvane
