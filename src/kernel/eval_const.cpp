#include "kernel/eval_const.hpp"

#include <cmath>

#include "budget/budget.hpp"

namespace quorvane {

double integer_to_f64(const mpz_class& z) {
  if (mpz_sizeinbase(z.get_mpz_t(), 2) <= 53) return mpz_get_d(z.get_mpz_t());  // exact
  Mpfr m(53);
  mpfr_set_z(m.get(), z.get_mpz_t(), MPFR_RNDN);
  return mpfr_get_d(m.get(), MPFR_RNDN);
}

double rational_to_f64(const mpq_class& q) {
  Mpfr m(53);
  mpfr_set_q(m.get(), q.get_mpq_t(), MPFR_RNDN);
  // Below the normal range a double holds fewer than 53 bits: round once to
  // the bits it holds there, so the value is not rounded twice.
  if (mpfr_regular_p(m.get()) && mpfr_get_exp(m.get()) < -1021) {
    const long bits = long(mpfr_get_exp(m.get())) + 1074;
    if (bits >= 1) {
      Mpfr s(bits);
      mpfr_set_q(s.get(), q.get_mpq_t(), MPFR_RNDN);
      return mpfr_get_d(s.get(), MPFR_RNDN);
    }
  }
  return mpfr_get_d(m.get(), MPFR_RNDN);
}

std::optional<double> number_to_f64(const ExprData& d) {
  if (const auto* i = std::get_if<node::Integer>(&d)) return integer_to_f64(i->value.inner);
  if (const auto* r = std::get_if<node::Rational>(&d)) return rational_to_f64(r->value.inner);
  if (const auto* f = std::get_if<node::Float>(&d)) return mpfr_get_d(f->value.inner.get(), MPFR_RNDN);
  return std::nullopt;
}

std::optional<double> number_to_f64(ExprId id, const ExprPool& pool) { return number_to_f64(pool.node(id)); }

namespace {

// Nesting of And/Or/Not is followed to the depth guard; deeper stays undecided.
std::optional<bool> decide(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool, uint32_t depth);

std::optional<bool> decide_node(ExprId id, const ExprPool& pool, uint32_t depth) {
  const auto* p = std::get_if<node::Predicate>(&pool.node(id));
  if (!p || depth > kDepthLimit) return std::nullopt;
  return decide(p->kind, p->args, pool, depth + 1);
}

std::optional<bool> decide(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool, uint32_t depth) {
  switch (kind) {
    case PredicateKind::And:
      for (ExprId a : args)
        if (auto r = decide_node(a, pool, depth); r != std::optional<bool>(true)) return r;
      return true;
    case PredicateKind::Or:
      for (ExprId a : args)
        if (auto r = decide_node(a, pool, depth); r != std::optional<bool>(false)) return r;
      return false;
    case PredicateKind::Not: {
      if (args.empty()) return std::nullopt;
      auto r = decide_node(args[0], pool, depth);
      if (!r) return std::nullopt;
      return !*r;
    }
    case PredicateKind::True: return true;
    case PredicateKind::False: return false;
    default: break;
  }
  if (args.size() < 2) return std::nullopt;
  auto a = number_to_f64(args[0], pool), b = number_to_f64(args[1], pool);
  if (!a || !b) return std::nullopt;
  switch (kind) {
    case PredicateKind::Lt: return *a < *b;
    case PredicateKind::Le: return *a <= *b;
    case PredicateKind::Gt: return *a > *b;
    case PredicateKind::Ge: return *a >= *b;
    case PredicateKind::Eq: return *a == *b;
    case PredicateKind::Ne: return *a != *b;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<bool> eval_const_relation(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool) {
  return decide(kind, args, pool, 0);
}

std::optional<bool> decide_const_predicate(ExprId id, const ExprPool& pool) { return decide_node(id, pool, 0); }

}  // namespace quorvane
