/*
 * Turns an equation, read as an expression equal to zero, into the coefficient vector and
 * right-hand polynomial that the solver works on. The simplified expression is split into addends
 * and each addend into factors. An addend is either a rational multiple of one sequence
 * application, collected by index shift in an ordered map, or a piece of the right-hand side. The
 * highest shift M then becomes f(n), and the remaining terms change sign and have n replaced by n
 * − M to match. Input that does not fit this shape is returned as an error.
 */
#include "sum/rsolve_normal_form.hpp"

#include <map>

#include "budget/budget.hpp"
#include "errors/analysis_codes.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/subs.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

namespace {

constexpr int64_t kMaxShift = int64_t(1) << 40;

RsolveErrorKind parse_error(std::string m) { return {RsolveErrorKind::Parse, std::move(m)}; }

void flatten(ExprId e, const ExprPool& pool, NodeKind kind, std::vector<ExprId>& out) {
  // Explicit stack: sums of sums nest as deep as the input does.
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId x = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(x);
    if (kind_of(n) != kind) {
      out.push_back(x);
      continue;
    }
    const auto& kids = kind == NodeKind::Add ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children;
    // Children are pushed in reverse so that they pop from left to right: a + (b + c) comes out as
    // a, b, c. An expression of another kind comes out as the single element of the list.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

std::optional<mpq_class> number_value(const ExprData& n) {
  if (const auto* i = std::get_if<node::Integer>(&n)) return mpq_class(i->value.inner);
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value.inner;
  return std::nullopt;
}

}  // namespace

std::string RsolveErrorKind::display() const { return coded().message; }

errors::CodedError RsolveErrorKind::coded() const {
  if (variant == Nonlinear) return errors::coded(errors::kRsolveErrors, variant);
  return errors::coded(errors::kRsolveErrors, variant, {message});
}

std::vector<ExprId> collect_addends(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> out;
  flatten(e, pool, NodeKind::Add, out);
  return out;
}

std::vector<ExprId> collect_factors(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> out;
  flatten(e, pool, NodeKind::Mul, out);
  return out;
}

std::optional<std::pair<mpq_class, mpq_class>> affine_index(ExprId e, ExprId n, ExprPool& pool) {
  budget_poll();
  const ExprId y = simplified(pool, e);
  if (y == n) return std::pair{mpq_class(1), mpq_class(0)};
  const ExprData node = pool.get(y);
  if (auto v = number_value(node)) return std::pair{mpq_class(0), *v};
  if (const auto* s = std::get_if<node::Add>(&node)) {
    std::pair<mpq_class, mpq_class> acc{0, 0};
    // Slopes and intercepts of the addends are summed: n + 2 gives (1, 0) + (0, 2) = (1, 2). One
    // addend that is not affine makes the whole index unreadable.
    for (ExprId c : s->children) {
      auto p = c == n ? std::optional(std::pair{mpq_class(1), mpq_class(0)}) : affine_index(c, n, pool);
      if (!p) return std::nullopt;
      acc.first += p->first;
      acc.second += p->second;
    }
    return acc;
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    // A product is read only as one number times n itself, in either order. A form such as 2·(n +
    // 1) is refused if simplification leaves it unexpanded.
    if (m->children.size() != 2) return std::nullopt;
    for (int i = 0; i < 2; ++i)
      if (m->children[i] == n)
        if (auto v = number_value(pool.node(m->children[1 - i]))) return std::pair{*v, mpq_class(0)};
    return std::nullopt;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
    if (p->base == n && k && k->value.inner == 1) return std::pair{mpq_class(1), mpq_class(0)};
  }
  return std::nullopt;
}

// Matches on the function name alone, whatever the number of arguments, and descends into
// operands, so an application nested inside another function is found too.
bool references_sequence(ExprId e, std::string_view sequence, const ExprPool& pool) {
  return walk_dag(e, pool, [&](ExprId, const ExprData& n, auto&& enter) {
    budget_poll();
    if (const auto* f = std::get_if<node::Func>(&n); f && f->name == sequence) return true;
    for_each_child(n, Children::Operands, enter);
    return false;
  });
}

std::expected<RecurrenceNormalForm, RsolveErrorKind> normalize_recurrence(ExprPool& pool, ExprId equation, ExprId n,
                                                                          std::string_view sequence) {
  const ExprId E = simplified(pool, equation);
  std::map<int64_t, mpq_class> shifts;
  std::vector<ExprId> rhs;
  for (ExprId t : collect_addends(E, pool)) {
    budget_poll();
    // The addend is taken apart as q · f(n + shift) · others; shift stays empty when no factor is
    // an application of the sequence.
    mpq_class q = 1;
    std::optional<int64_t> shift;
    std::vector<ExprId> others;
    for (ExprId phi : collect_factors(t, pool)) {
      const ExprData node = pool.get(phi);
      if (auto v = number_value(node)) {
        q *= *v;
        continue;
      }
      const auto* f = std::get_if<node::Func>(&node);
      if (!f || f->name != sequence) {
        others.push_back(phi);
        continue;
      }
      if (f->args.size() != 1) return std::unexpected(parse_error("sequence applications must have exactly one index argument"));
      // A second application in the same product, as in f(n)·f(n − 1), makes the recurrence
      // nonlinear.
      if (shift) return std::unexpected(RsolveErrorKind{RsolveErrorKind::Nonlinear, {}});
      auto idx = affine_index(f->args[0], n, pool);
      if (!idx)
        return std::unexpected(parse_error("sequence index must be an affine integer shift of the recurrence variable"));
      if (idx->first != 1)
        return std::unexpected(parse_error("recurrence variable must appear with coefficient 1 in each index"));
      if (idx->second.get_den() != 1) return std::unexpected(parse_error("index shift must be an integer"));
      const mpz_class& s = idx->second.get_num();
      // The bound is tested on the big integer before get_si, which would otherwise drop high
      // bits. It also keeps the later difference M − m well inside 64 bits.
      if (abs(s) > kMaxShift) return std::unexpected(rsolve_unsupported("index shift beyond ±2^40"));
      shift = s.get_si();
    }
    if (shift) {
      // Whatever is left beside the application would be a coefficient that is not a rational
      // number, such as the n in n·f(n).
      if (!others.empty()) return std::unexpected(RsolveErrorKind{RsolveErrorKind::Nonlinear, {}});
      // Terms with the same shift add up. A sum that cancels to 0 keeps its entry in the map,
      // which is why the leading coefficient is tested further down.
      shifts[*shift] += q;
      continue;
    }
    if (others.empty()) {
      rhs.push_back(pool.from_rational(q));
    } else if (others.size() == 1 && q == 1) {
      rhs.push_back(others[0]);
    } else {
      if (q != 1) others.insert(others.begin(), pool.from_rational(q));
      rhs.push_back(simplified(pool, pool.mul(std::move(others))));
    }
  }
  if (shifts.empty()) return std::unexpected(parse_error("no sequence term in equation"));
  // The map is ordered by shift, so its ends are the highest and lowest. For f(n + 2) − f(n + 1) −
  // f(n) − n, M is 2, m is 0, the order is 2 and a becomes {1, −1, −1}.
  const int64_t M = shifts.rbegin()->first, m = shifts.begin()->first;
  const uint64_t d = uint64_t(M - m);
  if (d > kMaxRecurrenceOrder) return std::unexpected(rsolve_unsupported("recurrence order beyond 4096"));
  RecurrenceNormalForm F;
  F.top_shift = M;
  F.order = d;
  F.a.assign(d + 1, mpq_class(0));
  for (const auto& [s, c] : shifts) F.a[size_t(M - s)] = c;
  if (F.a[0] == 0) return std::unexpected(parse_error("leading coefficient of f(n) vanishes after normalization"));

  ExprId R = pool.integer_i32(0);
  if (!rhs.empty()) {
    const ExprId P = rhs.size() == 1 ? simplified(pool, rhs[0]) : simplified(pool, pool.add(std::move(rhs)));
    const ExprId minus_one = pool.integer_i32(-1);
    // The collected terms cross the equals sign, hence the factor −1. Replacing n by n − M then
    // matches the step that turned f(n + M) into f(n). In the example above, −n becomes n and then
    // n − 2, so rhs ends up as {−2, 1}.
    R = simplified(pool, pool.mul({P, minus_one}));
    if (M != 0) {
      const ExprId shift = pool.integer_i64(-M);
      const ExprId moved = simplified(pool, pool.add({n, shift}));
      R = simplified(pool, subs(R, SubsMap{{n, moved}}, pool));
    }
  }
  // A power such as f(n − 1)^2 is not a function node itself, so the loop above files it among the
  // other factors; it is caught here.
  if (references_sequence(R, sequence, pool))
    return std::unexpected(parse_error("right-hand side still references the sequence"));
  // The shift to f(n) as the top term turns n^2 into (n - M)^2: the reader
  // multiplies out integer powers of sums.
  auto g = univariate_terms_q(R, n, pool);
  if (!g) return std::unexpected(RsolveErrorKind{RsolveErrorKind::NonPolynomialRhs, g.error().message()});
  // The terms are keyed by degree, so the last key sets the length and absent degrees stay 0. With
  // no terms rhs stays empty, which rsolve takes as the sign of a homogeneous recurrence.
  if (!g->empty()) F.rhs.assign(g->rbegin()->first + 1, mpq_class(0));
  for (const auto& [d, c] : *g) F.rhs[d] = c;
  // Dividing is possible because a[0] was checked to be non-zero. The particular solution works on
  // these monic values, while the order-2 and higher root finding starts from a.
  for (const mpq_class& c : F.a) F.monic.push_back(c / F.a[0]);
  F.monic_rhs = qpoly_scale(F.rhs, 1 / F.a[0]);
  return F;
}

}  // namespace quorvane
