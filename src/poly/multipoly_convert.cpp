// Expressions to MultiPoly over a caller-given variable list, and back.
#include <algorithm>
#include <limits>

#include <absl/container/flat_hash_map.h>

#include "budget/budget.hpp"
#include "flint/integer.hpp"
#include "poly/depth_guard.hpp"
#include "poly/multipoly.hpp"
#include "kernel/structural.hpp"
#include "poly/repeated_factors.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane {

namespace {

using Err = ConversionErrorKind;
// Term maps of the composite nodes met so far: a shared subexpression is
// converted once, however many paths lead to it.
using Memo = absl::flat_hash_map<ExprId, MultiPoly>;
using Result = std::expected<MultiPoly, Err>;

Result convert_node(ExprId e, const std::vector<ExprId>& vars, const ExprPool& pool, Memo& memo);

// Leaves skip the memo because rebuilding them is cheap; the test relies on the leaf kinds coming
// no later than Float in the enum. Failures are not stored, since the first error ends the whole
// conversion. A stored polynomial shares its data with the returned copy, and mutable_terms
// separates them before a change.
Result convert(ExprId e, const std::vector<ExprId>& vars, const ExprPool& pool, Memo& memo) {
  if (pool.kind(e) <= NodeKind::Float) return convert_node(e, vars, pool, memo);
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  budget_poll();
  auto r = convert_node(e, vars, pool, memo);
  if (r) memo.emplace(e, *r);
  return r;
}

Result convert_node(ExprId e, const std::vector<ExprId>& vars, const ExprPool& pool, Memo& memo) {
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Symbol: {
      for (size_t m = 0; m < vars.size(); ++m) {
        if (vars[m] != e) continue;
        // The vector ends at the symbol's own slot, so it is already trimmed: with the list x, y
        // the symbol y becomes {0,1}.
        ExpVec v(m + 1, 0);
        v[m] = 1;
        return MultiPoly{vars, TermMap{{std::move(v), mpz_class(1)}}};
      }
      return std::unexpected(Err{Err::UnexpectedSymbol, std::get<node::Symbol>(n).name});
    }
    case NodeKind::Integer: {
      const mpz_class& c = std::get<node::Integer>(n).value.inner;
      return MultiPoly::from_integer(vars, c);
    }
    case NodeKind::Rational: {
      const mpq_class& r = std::get<node::Rational>(n).value.inner;
      // A rational is accepted only when its denominator is 1, and then its numerator is the
      // constant.
      if (r.get_den() != 1) return std::unexpected(Err{Err::NonIntegerCoefficient, {}});
      return MultiPoly::from_integer(vars, r.get_num());
    }
    case NodeKind::Float: return std::unexpected(Err{Err::NonIntegerCoefficient, {}});
    case NodeKind::Add: {
      std::vector<ExprId> rest;
      // Single terms are gathered in one pass, and only the children left in rest are converted
      // one by one and added.
      MultiPoly acc = sum_of_terms(pool, std::get<node::Add>(n).children, vars, rest);
      for (ExprId c : rest) {
        auto m = convert(c, vars, pool, memo);
        if (!m) return m;
        acc = MultiPoly::add(std::move(acc), std::move(*m));
      }
      return acc;
    }
    case NodeKind::Mul: {
      // An absent result is not yet an error: the loop below handles sums among the factors and
      // reports the precise reason, such as the name of an unlisted symbol.
      if (auto t = single_term(pool, e, vars)) return std::move(*t);
      MultiPoly acc = MultiPoly::from_constant(vars, 1);
      // Equal factors are grouped with their count, so (x+1)·(x+1)·(x+1) is one cube instead of
      // three products. The count is checked against 2^32 - 1 before it is narrowed.
      for (const auto& [c, k] : repeated_factors(std::get<node::Mul>(n).children)) {
        auto m = convert(c, vars, pool, memo);
        if (!m) return m;
        if (k > std::numeric_limits<uint32_t>::max()) return std::unexpected(Err{Err::ExponentTooLarge, {}});
        if (k > 1) m = MultiPoly::checked_pow(*m, uint32_t(k));
        if (!m) return m;
        auto prod = MultiPoly::checked_mul(acc, *m);
        if (!prod) return prod;
        acc = std::move(*prod);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprData& en = pool.node(p.exp);
      if (kind_of(en) != NodeKind::Integer) return std::unexpected(Err{Err::NonConstantExponent, {}});
      const mpz_class& k = std::get<node::Integer>(en).value.inner;
      // The exponent is checked before the base is converted, so a bad one costs no expansion.
      // With exponent 0 the base is still converted and its errors still count; otherwise the
      // result is 1, even for a zero base.
      if (k < 0) return std::unexpected(Err{Err::NegativeExponent, {}});
      if (k > std::numeric_limits<uint32_t>::max()) return std::unexpected(Err{Err::ExponentTooLarge, {}});
      auto b = convert(p.base, vars, pool, memo);
      if (!b) return b;
      return MultiPoly::checked_pow(*b, uint32_t(k.get_ui()));
    }
    case NodeKind::Func: return std::unexpected(Err{Err::FunctionInPolynomial, std::get<node::Func>(n).name});
    default: return std::unexpected(Err{Err::FunctionInPolynomial, "piecewise_or_predicate"});
  }
}

}  // namespace

namespace {

// Raises slot of `s` in `exps` by k; false when s is not listed or the
// exponent would pass 2^32 - 1.
bool raise_slot(const std::vector<ExprId>& vars, ExprId s, uint64_t k, std::vector<ulong>& exps) {
  const auto it = std::find(vars.begin(), vars.end(), s);
  if (it == vars.end()) return false;
  ulong& e = exps[size_t(it - vars.begin())];
  // Callers pass k of at most 2^32 - 1 and the slot holds no more than that, so the sum is
  // compared before anything is stored. On failure exps is unchanged.
  if (e + k > std::numeric_limits<uint32_t>::max()) return false;
  e += k;
  return true;
}

// A listed symbol or its nonnegative integer power, into `exps`.
bool power_term(const ExprPool& pool, ExprId f, const std::vector<ExprId>& vars, std::vector<ulong>& exps) {
  const ExprData& n = pool.node(f);
  if (std::holds_alternative<node::Symbol>(n)) return raise_slot(vars, f, 1, exps);
  const auto* p = std::get_if<node::Pow>(&n);
  if (!p || pool.kind(p->base) != NodeKind::Symbol) return false;
  const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
  // The range test comes before get_ui, which would otherwise drop the sign or the high bits.
  if (!k || k->value.inner < 0 || k->value.inner > std::numeric_limits<uint32_t>::max()) return false;
  return raise_slot(vars, p->base, k->value.inner.get_ui(), exps);
}

// One term c·x^a·y^b… (an integer, a listed symbol or power, or a product of
// those) into coefficient and exponents; false for anything else.
bool read_term(const ExprPool& pool, ExprId e, const std::vector<ExprId>& vars, fmpz* c, std::vector<ulong>& exps) {
  // Both outputs are reset first, so callers can reuse them from term to term. After a false
  // return they may be partly filled and must be ignored. The product 3·x·2·x^2 gives coefficient
  // 6 and exponent 3 for x, while a product nested inside a product is refused.
  std::fill(exps.begin(), exps.end(), 0);
  fmpz_one(c);
  const ExprData& n = pool.node(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    fmpz_set_mpz(c, i->value.inner.get_mpz_t());
    return true;
  }
  const auto* m = std::get_if<node::Mul>(&n);
  if (!m) return power_term(pool, e, vars, exps);
  for (ExprId f : m->children) {
    if (const auto* i = std::get_if<node::Integer>(&pool.node(f))) {
      Fmpz k;
      fmpz_set_mpz(k.get(), i->value.inner.get_mpz_t());
      fmpz_mul(c, c, k.get());
    } else if (!power_term(pool, f, vars, exps)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<MultiPoly> single_term(const ExprPool& pool, ExprId expr, const std::vector<ExprId>& vars) {
  std::vector<ulong> exps(vars.size(), 0);
  Fmpz c;
  if (!read_term(pool, expr, vars, c.get(), exps)) return std::nullopt;
  // A zero factor makes the whole term zero, which must not be stored as a term.
  if (fmpz_is_zero(c.get())) return MultiPoly{vars, {}};
  size_t used = exps.size();
  while (used > 0 && exps[used - 1] == 0) --used;
  return MultiPoly{vars, TermMap{{ExpVec(exps.begin(), exps.begin() + ptrdiff_t(used)), integer_from_fmpz(c)}}};
}

MultiPoly sum_of_terms(const ExprPool& pool, const std::vector<ExprId>& children, const std::vector<ExprId>& vars,
                       std::vector<ExprId>& rest) {
  auto ctx = flint_context(std::max<size_t>(vars.size(), 1));
  auto out = std::make_unique<FmpzMpoly>(ctx);
  // Sized by the context and not by the list, because FLINT reads one exponent per context
  // variable, and there is one even when the list is empty.
  std::vector<ulong> exps(ctx->nvars(), 0);
  Fmpz c;
  for (ExprId e : children) {
    budget_poll();
    if (!read_term(pool, e, vars, c.get(), exps)) {
      rest.push_back(e);
      continue;
    }
    if (!fmpz_is_zero(c.get())) fmpz_mpoly_push_term_fmpz_ui(out->get(), c.get(), exps.data(), ctx->get());
  }
  // Terms were pushed in input order with possible repeats. Combining merges only neighbours, so
  // sorting has to come first: 2x, 3, -2x is sorted to 2x, -2x, 3 and then combines to 3.
  fmpz_mpoly_sort_terms(out->get(), ctx->get());
  fmpz_mpoly_combine_like_terms(out->get(), ctx->get());
  return MultiPoly::from_flint(vars, std::move(out));
}

std::expected<MultiPoly, ConversionErrorKind> MultiPoly::from_symbolic(const ExprPool& pool, ExprId expr,
                                                                       std::vector<ExprId> vars) {
  // Both checks run before convert, which recurses through the expression and multiplies products
  // out. The memo lasts for one call because its polynomials belong to this variable list.
  require_walkable(pool, expr);
  if (auto why = expansion_refusal(pool, expr, vars, false)) return std::unexpected(*why);
  Memo memo;
  return convert(expr, vars, pool, memo);
}

std::expected<ExprId, ConversionErrorKind> poly_normal(ExprPool& pool, ExprId expr, std::vector<ExprId> vars) {
  budget_poll();
  auto p = MultiPoly::from_symbolic(pool, expr, std::move(vars));
  if (!p) return std::unexpected(p.error());
  return p->to_expr(pool);
}

std::vector<ExprId> sorted_free_symbols(const ExprPool& pool, ExprId expr) {
  absl::flat_hash_set<ExprId> s;
  collect_symbols(expr, pool, s);
  // The hash set has no fixed iteration order, so the sort is what makes the result repeatable.
  std::vector<ExprId> out(s.begin(), s.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quorvane
