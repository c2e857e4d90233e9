/*
 * Builds the Taylor model of an expression by walking its nodes. check_box validates the request
 * and fills a TaylorContext, whose vars, centres and half_widths run in parallel, one entry per
 * box variable. taylor_model_of then answers from the memo or hands the node to model_node, which
 * comes back through taylor_model_of for the children, so a shared subexpression is modelled once.
 * Errors travel up unchanged as the unexpected side of the result.
 */
#include "validated/taylor/taylor_eval.hpp"

#include <gmpxx.h>

#include <cstdint>
#include <fmt/format.h>
#include <limits>

#include "validated/taylor/tm_elementary.hpp"
#include "validated/taylor/tm_rules.hpp"

namespace quorvane {

namespace {

std::unexpected<ValidatedError> invalid(std::string t) { return std::unexpected(ValidatedError::invalid(std::move(t))); }

TmResult model_node(TaylorContext& ctx, ExprId id);

// Picks the cheapest sound form for the exponent. An integer goes through multiplication and so
// needs no logarithm of the base; a rational or float uses exp(y·log b) with y as a ball, and an
// exponent that is itself an expression uses the same identity with a full model for y. Those last
// forms need a base that tm_log accepts.
TmResult model_pow(TaylorContext& ctx, const node::Pow& p) {
  auto base = taylor_model_of(ctx, p.base);
  if (!base) return base;
  const ExprData& e = ctx.pool->node(p.exp);
  if (const auto* i = std::get_if<node::Integer>(&e)) {
    // Comes before mpz_get_si, which would cut off a value that does not fit.
    if (auto why = integer_exponent_refusal(i->value.inner)) return std::unexpected(ValidatedError::no_rule(*why));
    return tm_pow_int(*base, mpz_get_si(i->value.inner.get_mpz_t()));
  }
  if (const auto* q = std::get_if<node::Rational>(&e)) return tm_pow_real(*base, ArbBall::from_rational(q->value.inner, ctx.prec));
  if (const auto* f = std::get_if<node::Float>(&e)) return tm_pow_real(*base, tight_float_ball(f->value.inner.get(), ctx.prec));
  auto y = taylor_model_of(ctx, p.exp);
  if (!y) return y;
  auto l = tm_log(*base);
  if (!l) return l;
  return tm_exp(TaylorModel::mul(*l, *y));
}

TmResult model_node(TaylorContext& ctx, ExprId id) {
  const uint64_t nv = ctx.vars.size();
  const ExprData& d = ctx.pool->node(id);
  if (const auto* s = std::get_if<node::Symbol>(&d)) {
    // The position in vars is also the axis index of the model's exponent vectors, so the order of
    // the box fixes the meaning of each exponent.
    for (size_t i = 0; i < ctx.vars.size(); ++i)
      if (ctx.vars[i] == id)
        return TaylorModel::variable(i, ctx.centres[i].get(), ctx.half_widths[i].get(), nv, ctx.order, ctx.prec);
    return std::unexpected(ValidatedError::unbound(s->name));
  }
  if (const auto* i = std::get_if<node::Integer>(&d))
    return TaylorModel::constant(nv, ctx.order, ArbBall::from_integer(i->value.inner, ctx.prec), ctx.prec);
  if (const auto* q = std::get_if<node::Rational>(&d))
    return TaylorModel::constant(nv, ctx.order, ArbBall::from_rational(q->value.inner, ctx.prec), ctx.prec);
  if (const auto* f = std::get_if<node::Float>(&d))
    return TaylorModel::constant(nv, ctx.order, tight_float_ball(f->value.inner.get(), ctx.prec), ctx.prec);
  if (const auto* a = std::get_if<node::Add>(&d)) {
    TaylorModel acc = TaylorModel::zero(nv, ctx.order, ctx.prec);
    for (ExprId c : a->children) {
      auto m = taylor_model_of(ctx, c);
      if (!m) return m;
      acc = TaylorModel::add(acc, *m);
    }
    return acc;
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    // A run of equal factors (a sorted product keeps them together) is one
    // power, as u^k is modelled: the pool flattens nested squarings into
    // thousands of copies.
    TaylorModel acc = TaylorModel::constant(nv, ctx.order, ArbBall::small_int(ctx.prec, 1), ctx.prec);
    const std::vector<ExprId>& fs = m->children;
    for (size_t i = 0; i < fs.size();) {
      size_t j = i + 1;
      while (j < fs.size() && fs[j] == fs[i]) ++j;
      auto f = taylor_model_of(ctx, fs[i]);
      if (!f) return f;
      // A run of 1000 equal factors costs 14 model products here, 9 squarings and 5
      // multiplications, instead of about a thousand.
      if (j - i > 1) f = tm_pow_int(*f, int64_t(j - i));
      if (!f) return f;
      acc = TaylorModel::mul(acc, *f);
      i = j;
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&d)) return model_pow(ctx, *p);
  if (const auto* f = std::get_if<node::Func>(&d)) {
    if (f->args.size() != 1)
      return std::unexpected(
          ValidatedError::no_rule(fmt::format("function `{}` with {} arguments", f->name, f->args.size())));
    // The argument is modelled before the rule is looked up, so an error inside it is reported
    // ahead of an unknown function name.
    auto arg = taylor_model_of(ctx, f->args[0]);
    if (!arg) return arg;
    TmRule rule = find_tm_rule(f->name);
    if (!rule) return std::unexpected(ValidatedError::no_rule(fmt::format("function `{}`", f->name)));
    return rule(*arg);
  }
  return std::unexpected(ValidatedError::no_rule("expression node " + diagnostic_text(d)));
}

}  // namespace

// Checks order and precision before counting terms, and counts terms before any model exists. The
// returned context keeps a plain pointer to pool, which must outlive it.
std::expected<TaylorContext, ValidatedError> check_box(ExprPool& pool, const std::vector<BoxInterval>& box,
                                                       uint64_t order, uint32_t prec) {
  if (box.empty()) return invalid("the box must constrain at least one variable");
  if (order < 1 || order > kMaxTaylorOrder) return invalid(fmt::format("Taylor order must be in 1..={}", kMaxTaylorOrder));
  if (prec < 1 || prec > kMaxFloatPrec) return invalid(fmt::format("precision must be in 1..={} bits", kMaxFloatPrec));
  // The count is a big integer because the binomial can exceed 64 bits for a large box. At order
  // 24, three variables give C(27, 24) = 2925 terms and pass, while four give C(28, 24) = 20475
  // and are refused.
  mpz_class terms;
  mpz_bin_uiui(terms.get_mpz_t(), box.size() + order, order);
  if (terms > kMaxTaylorTerms)
    return invalid(fmt::format("a Taylor model of order {} in {} variables would hold {} terms; at most {} are allowed",
                               order, box.size(), terms.get_str(), kMaxTaylorTerms));
  TaylorContext ctx{{}, {}, {}, &pool, {}, order, prec};
  for (const BoxInterval& e : box) {
    if (!mpfr_number_p(e.lo.get()) || !mpfr_number_p(e.hi.get()))
      return invalid("box endpoints must be finite (improper domains are not supported)");
    // Equal ends are accepted: the half-width is then 0 and the variable is modelled as a
    // constant.
    if (mpfr_greater_p(e.lo.get(), e.hi.get())) return invalid("box interval has lo > hi");
    auto c = exact_midpoint(e.lo.get(), e.hi.get());
    auto h = exact_half_width(e.lo.get(), e.hi.get());
    if (!c || !h) return invalid("box endpoints differ too much in scale to be held exactly");
    ctx.vars.push_back(e.var);
    ctx.centres.push_back(std::move(*c));
    ctx.half_widths.push_back(std::move(*h));
  }
  return ctx;
}

// The memo is keyed by node id alone, so its entries hold for one box, order and precision;
// changing any of these in a context calls for an empty memo. Failures are not stored.
TmResult taylor_model_of(TaylorContext& ctx, ExprId id) {
  if (auto it = ctx.memo.find(raw(id)); it != ctx.memo.end()) return it->second;
  TmResult r = model_node(ctx, id);
  if (r) ctx.memo.emplace(raw(id), *r);
  return r;
}

std::optional<std::string> integer_exponent_refusal(const mpz_class& n) {
  if (!mpz_fits_slong_p(n.get_mpz_t())) return std::string("integer exponent does not fit in i64");
  constexpr int64_t k32 = int64_t(1) << 32;
  const int64_t v = mpz_get_si(n.get_mpz_t());
  // The limit keeps |v| within the uint32_t that powi takes: 4294967295 passes and 4294967296 does
  // not.
  if (v >= k32 || v <= -k32) return fmt::format("integer exponent {} is too large for a Taylor model", v);
  return std::nullopt;
}

TmResult tm_pow_int(const TaylorModel& x, int64_t n) {
  // Also keeps the negation below from overflowing, since the smallest int64_t is refused here.
  if (auto why = integer_exponent_refusal(mpz_class(long(n)))) return std::unexpected(ValidatedError::no_rule(*why));
  if (n >= 0) return TaylorModel::powi(x, uint32_t(n));
  // Raises to |n| first and inverts once, so x^-3 is the reciprocal of the model of x³.
  return tm_reciprocal(TaylorModel::powi(x, uint32_t(-n)));
}

TmResult tm_pow_real(const TaylorModel& x, const ArbBall& y) {
  auto l = tm_log(x);
  if (!l) return l;
  return tm_exp(TaylorModel::scale(*l, y));
}

// Needs a proven sign over the whole box, and an end at exactly 0 is enough. The enclosure can be
// wider than the true range: t² - t + 1/2 stays at or above 1/4 on [-1, 1], but its enclosure is
// [-1/2, 5/2], so it is refused. Bounds that are not numbers end in the same error.
TmResult tm_abs(const TaylorModel& x) {
  const ArbBall e = x.enclosure();
  const Mpfr lo = e.lower_bound();
  if (mpfr_number_p(lo.get()) && mpfr_sgn(lo.get()) >= 0) return x;
  const Mpfr hi = e.upper_bound();
  if (mpfr_number_p(hi.get()) && mpfr_sgn(hi.get()) <= 0) return TaylorModel::neg(x);
  return domain_error("abs over a box whose enclosure straddles zero is not smooth");
}

}  // namespace quorvane
