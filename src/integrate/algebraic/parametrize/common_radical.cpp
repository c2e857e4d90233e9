#include "integrate/algebraic/parametrize/common_radical.hpp"

#include <absl/container/flat_hash_map.h>

#include <numeric>

#include "integrate/base/dag_walk.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

std::optional<Radical> common_radical(ExprId f, ExprId x, const ExprPool& pool) {
  absl::flat_hash_map<ExprId, bool> free_memo;  // one memo for the whole walk: f is a DAG
  const auto depends = [&](ExprId e) { return !is_free_of_rec(e, x, pool, free_memo); };
  std::optional<ExprId> radicand;
  int64_t lcm = 1;
  bool several_radicands = false, too_large = false, any_cbrt = false, any_power = false, even_index = false;
  const auto record = [&](int64_t n, ExprId r, bool cbrt) {
    if (radicand && *radicand != r) several_radicands = true;
    radicand = r;
    (cbrt ? any_cbrt : any_power) = true;
    even_index = even_index || n % 2 == 0;
    if (n > kMaxRootIndex) {
      too_large = true;
      return;
    }
    lcm = std::lcm(lcm, n);
    too_large = too_large || lcm > kMaxRootIndex;
  };
  walk_dag(f, pool, [&](ExprId e, const ExprData& d, auto enter) {
    if (several_radicands || too_large) return true;
    if (const auto* s = std::get_if<node::Add>(&d)) {
      for (ExprId c : s->children) enter(c);
    } else if (const auto* m = std::get_if<node::Mul>(&d)) {
      for (ExprId c : m->children) enter(c);
    } else if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Rational>(&pool.node(w->exp));
      const mpz_class* q = k ? &k->value.inner.get_den() : nullptr;
      if (q && *q >= 2 && depends(w->base)) {
        if (!q->fits_slong_p()) too_large = true;
        else record(q->get_si(), w->base, false);
      } else {
        enter(w->base);
      }
    } else if (const auto* call = std::get_if<node::Func>(&d); call && call->args.size() == 1) {
      const Head h = pool.head(e);
      if ((h == Head::sqrt || h == Head::cbrt) && depends(call->args[0]))
        record(h == Head::sqrt ? 2 : 3, call->args[0], h == Head::cbrt);
    }
    return false;
  });
  if (!radicand || several_radicands || too_large) return std::nullopt;
  // cbrt(R) and R^(1/3) differ where R < 0; there a root of even index leaves f without a real value.
  if (any_cbrt && (any_power || lcm != 3) && !even_index) return std::nullopt;
  return Radical{lcm, *radicand, any_cbrt && !any_power && lcm == 3};
}

}  // namespace quorvane
