#include "simplify/half_turn_shifts.hpp"

#include <gmpxx.h>

#include <optional>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/pi.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

namespace {

// Calls nested deeper than this inside one another's arguments are left as written.
constexpr unsigned kMaxNesting = 64;

// The rational q of a term q·π (π itself: 1); none for any other term.
std::optional<mpq_class> pi_coefficient(ExprId t, ExprId pi, const ExprPool& pool) {
  if (t == pi) return mpq_class(1);
  const auto* m = std::get_if<node::Mul>(&pool.node(t));
  if (!m || m->children.size() != 2 || (m->children[0] != pi && m->children[1] != pi)) return std::nullopt;
  const ExprData& c = pool.node(m->children[m->children[0] == pi ? 1 : 0]);
  if (const auto* i = std::get_if<node::Integer>(&c)) return mpq_class(i->value.inner);
  if (const auto* q = std::get_if<node::Rational>(&c)) return q->value.inner;
  return std::nullopt;
}

// An argument u + q·π read as u (absent for 0) and q.
struct Shifted {
  std::optional<ExprId> rest;
  mpq_class turns;
};

std::optional<Shifted> split_shift(ExprId arg, ExprId pi, ExprPool& pool) {
  if (auto q = pi_coefficient(arg, pi, pool)) return Shifted{std::nullopt, *q};
  const auto* a = std::get_if<node::Add>(&pool.node(arg));
  if (!a) return std::nullopt;
  const std::vector<ExprId> terms = a->children;
  mpq_class turns = 0;
  std::vector<ExprId> rest;
  bool shifted = false;
  for (ExprId t : terms) {
    if (auto q = pi_coefficient(t, pi, pool)) {
      turns += *q;
      shifted = true;
    } else {
      rest.push_back(t);
    }
  }
  if (!shifted) return std::nullopt;
  return Shifted{rest.size() == 1 ? rest[0] : pool.add(std::move(rest)), turns};
}

class Rewriter {
 public:
  explicit Rewriter(ExprPool& pool) : pool_(pool), pi_(pi_symbol(pool)) {}

  ExprId run(ExprId e, unsigned nesting) {
    if (nesting > kMaxNesting) return e;
    SubsMap map;
    walk_dag(e, pool_, [&](ExprId id, const ExprData& d, auto enter) {
      budget_poll();
      if (const auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1) {
        const Head h = pool_.head(id);
        if (h == Head::sin || h == Head::cos || h == Head::tan) {
          const ExprId arg = f->args[0];
          if (auto r = rewritten(h, arg, nesting)) {
            map.emplace(id, *r);
            return false;
          }
        }
      }
      for_each_child(d, Children::Operands, enter);
      return false;
    });
    return map.empty() ? e : subs(e, map, pool_);
  }

 private:
  // The call h(arg) without its shift, its argument rewritten too (a
  // replacement is not walked again); none when arg has no shift by a
  // multiple of π/2.
  std::optional<ExprId> rewritten(Head h, ExprId arg, unsigned nesting) {
    const std::optional<Shifted> s = split_shift(arg, pi_, pool_);
    if (!s || s->turns.get_den() > 2) return std::nullopt;
    // k quarter turns of the circle, k = 2·turns mod 4.
    mpz_class k = s->turns.get_num() * (2 / s->turns.get_den());
    k %= 4;
    if (k < 0) k += 4;
    const int quarter = int(k.get_si());
    if (!s->rest) return value_at(h, quarter);
    const ExprId u = run(*s->rest, nesting + 1);
    const auto negated = [&](ExprId v) { return pool_.mul({pool_.integer_i32(-1), v}); };
    switch (h) {
      case Head::sin: {
        const ExprId v = call(quarter % 2 == 0 ? Head::sin : Head::cos, u);
        return quarter >= 2 ? negated(v) : v;
      }
      case Head::cos: {
        const ExprId v = call(quarter % 2 == 0 ? Head::cos : Head::sin, u);
        return quarter == 1 || quarter == 2 ? negated(v) : v;
      }
      default: {
        const ExprId t = call(Head::tan, u);
        return quarter % 2 == 0 ? t : negated(pool_.pow(t, pool_.integer_i32(-1)));
      }
    }
  }

  // sin, cos, tan at k·π/2; none for tan at an odd k, which has no value.
  std::optional<ExprId> value_at(Head h, int quarter) {
    static constexpr int kSin[] = {0, 1, 0, -1}, kCos[] = {1, 0, -1, 0};
    if (h == Head::sin) return pool_.integer_i32(kSin[quarter]);
    if (h == Head::cos) return pool_.integer_i32(kCos[quarter]);
    if (quarter % 2 == 0) return pool_.integer_i32(0);
    return std::nullopt;
  }

  ExprId call(Head h, ExprId arg) { return pool_.func(head_name(h), {arg}); }

  ExprPool& pool_;
  ExprId pi_;
};

}  // namespace

ExprId without_half_turn_shifts(ExprId e, ExprPool& pool) { return Rewriter(pool).run(e, 0); }

}  // namespace quorvane
