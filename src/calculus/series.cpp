#include "calculus/series.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "calculus/expand.hpp"
#include "calculus/limit.hpp"
#include "kernel/display.hpp"
#include "kernel/node_meter.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

thread_local std::optional<SeriesNote> t_note;

// Nodes one series request may ask the pool for (nodes_requested()): about
// three for every node it stores in an empty pool.
constexpr uint64_t kSeriesNodeBudget = 600000;

struct Expansion {
  LSeries s;
  bool all_zero = false;  // every coefficient up to the precision cancelled
  std::optional<std::string> derivative_gap;  // a function's series stopped at a derivative it could not take
};

struct Stop {
  std::optional<BudgetError> budget;
};

ExprId expansion_symbol(ExprPool& pool) { return pool.symbol("__sxp", Domain::Real); }

// The expansion symbol for x = point + h carries where h ranges (the
// expander reads it): above 0 at an infinity (h = ±1/x) and at 0 for a
// variable declared positive or nonnegative, in a disc for a complex
// variable, along the real line otherwise.
ExprId expansion_symbol_for(ExprId var, bool at_zero, bool at_infinity, ExprPool& pool) {
  const auto* sym = std::get_if<node::Symbol>(&pool.node(var));
  const Domain d = sym ? sym->domain : Domain::Real;
  if (at_infinity || (at_zero && (d == Domain::Positive || d == Domain::NonNegative)))
    return pool.symbol("__sxp_above", Domain::Positive);
  if (d == Domain::Complex) return pool.symbol("__sxp_disc", Domain::Complex);
  return expansion_symbol(pool);
}

// Expands g in h with `width` terms per series. Throws SeriesFail / Stop.
Expansion expand_once(ExprId g, ExprId h, ExprId log_h, size_t width, ExprPool& pool, uint64_t ceiling) {
  CoefRing ring(pool, ceiling);
  SeriesArith arith(ring, width);
  SeriesExpander ex(arith, h, log_h);
  try {
    LSeries s = ex.expand(g);
    try {
      return {arith.normalized(s), false, ex.derivative_gap()};
    } catch (const SeriesFail& f) {
      if (f.kind != SeriesFail::Kind::Precision) throw;
      return {s, true, ex.derivative_gap()};
    }
  } catch (const SeriesFail& f) {
    // Every known term cancelled, and more need a derivative nobody has.
    if (f.kind == SeriesFail::Kind::Precision && ex.derivative_gap())
      throw SeriesFail{SeriesFail::Kind::Diff, *ex.derivative_gap()};
    throw;
  } catch (const SeriesCeilingHit&) {
    throw Stop{};
  } catch (const BudgetExhausted& b) {
    throw Stop{b.error};
  }
}

Fmpq exponent_of(const LSeries& s, int64_t e) { return Fmpq(static_cast<long>(e), static_cast<long>(s.ram)); }

}  // namespace

SeriesError not_expandable_at(std::string_view why, ExprId var, ExprId point, const ExprPool& pool) {
  return {SeriesError::Kind::NotExpandable, fmt::format("{} (at {} = {})", why, message_text(pool, var), message_text(pool, point))};
}

std::string SeriesError::message() const {
  switch (kind) {
    case Kind::Diff: return detail;
    case Kind::OrderUnreachable:
      return "series order must be >= 1 and reachable: the expansion is not available at the order requested";
    case Kind::NotExpandable: return "no series expansion at this point: " + detail;
  }
  return {};
}
std::string SeriesError::code() const { return kind == Kind::Diff ? "E-SERIES-001" : "E-SERIES-002"; }
std::string SeriesError::remediation() const {
  if (kind == Kind::Diff) return "ensure all functions are registered primitives with differentiation rules";
  return "pass order >= 1 (exclusive truncation degree in x); if the order was already positive the expansion "
         "exceeded the work ceiling \u2014 ask for a lower order, or simplify the expression so its derivatives close";
}

std::optional<SeriesNote> take_series_note() { return std::exchange(t_note, std::nullopt); }

std::string series_ceiling_message(const SeriesNote& note) {
  return fmt::format(
      "series expansion stopped after {} of {} Taylor coefficients (internal work ceiling); refusing to return a "
      "shorter series labelled with the requested order, which would understate the O(.) remainder",
      note.done, note.requested);
}

std::expected<ExprId, SeriesError> series_entry(ExprId expr, ExprId var, ExprId given_point, uint32_t order,
                                                ExprPool& pool) {
  t_note.reset();
  if (order == 0) return std::unexpected(SeriesError{SeriesError::Kind::OrderUnreachable, {}});
  const std::optional<ExprId> real = real_point(given_point, pool);
  if (!real) return std::unexpected(SeriesError{SeriesError::Kind::NotExpandable, "an infinity that is neither +oo nor -oo"});
  const ExprId point = *real;
  if (order > kSeriesMaxWidth) {
    t_note = SeriesNote{std::nullopt, order, 0};
    return std::unexpected(SeriesError{SeriesError::Kind::OrderUnreachable, {}});
  }
  const bool at_zero = number_value(pool, point) && sgn(*number_value(pool, point)) == 0;
  // At +-infinity the expansion is in h = +-1/x, which tends to 0 from above.
  const int at_infinity = is_pos_infinity(pool, point) ? 1 : is_neg_infinity(pool, point) ? -1 : 0;
  const ExprId h = expansion_symbol_for(var, at_zero, at_infinity != 0, pool);
  const ExprId minus_one = pool.integer_i32(-1);
  ExprId image = at_zero ? h : pool.add({point, h});
  if (at_infinity != 0) {
    const ExprId inv = pool.pow(h, minus_one);
    image = at_infinity > 0 ? inv : pool.mul({minus_one, inv});
  }
  SubsMap m;
  m.insert_or_assign(var, image);
  const ExprId g = subs_polled(expr, m, pool);
  ExprId hvar = var;
  if (at_infinity != 0) {
    const ExprId inv = pool.pow(var, minus_one);
    hvar = at_infinity > 0 ? inv : pool.mul({minus_one, inv});
  } else if (!at_zero) {
    hvar = pool.add({var, pool.mul({minus_one, point})});
  }
  // h^k written in the caller's variable: x^-k at infinity, with the sign of
  // (-1/x)^k moved into the coefficient where k is an integer.
  auto power_of_h = [&](const Fmpq& k, ExprId coef) -> std::pair<ExprId, ExprId> {
    if (at_infinity != 0 && (at_infinity > 0 || k.is_integer())) {
      const bool negate = at_infinity < 0 && fmpz_is_odd(k.num());
      const ExprId c = negate ? simplify(pool.mul({minus_one, coef}), pool).value : coef;
      return {c, pool.pow(var, expr_of_rational(pool, -k))};
    }
    if (k.is_one()) return {coef, hvar};
    return {coef, pool.pow(hvar, expr_of_rational(pool, k))};
  };
  const ExprId log_h = pool.func("log", {h});
  const uint64_t ceiling = nodes_requested() + kSeriesNodeBudget;

  size_t width = size_t(order) + 4;
  std::optional<Expansion> got;
  Fmpq cutoff;
  for (int attempt = 0; attempt < 4; ++attempt, width *= 2) {
    width = std::min<size_t>(width, kSeriesMaxWidth);
    // One step per expansion: the polls inside charge only every 256th time.
    if (auto stop = budget_tick(); !stop) {
      t_note = SeriesNote{stop.error(), order, 0};
      return std::unexpected(SeriesError{SeriesError::Kind::OrderUnreachable, {}});
    }
    Expansion e;
    try {
      e = expand_once(g, h, log_h, width, pool, ceiling);
    } catch (const SeriesFail& f) {
      if (f.kind == SeriesFail::Kind::Diff) return std::unexpected(SeriesError{SeriesError::Kind::Diff, f.text});
      if (f.kind == SeriesFail::Kind::NotExpandable)
        return std::unexpected(not_expandable_at(f.text, var, given_point, pool));
      continue;  // precision: try wider
    } catch (const Stop& s) {
      t_note = SeriesNote{s.budget, order, 0};
      return std::unexpected(SeriesError{SeriesError::Kind::OrderUnreachable, {}});
    }
    const Fmpq known = exponent_of(e.s, e.s.abs_prec());
    if (e.all_zero) {
      cutoff = Fmpq(long(order));
      if (known >= cutoff) {
        got = std::move(e);
        break;
      }
      if (e.derivative_gap) return std::unexpected(SeriesError{SeriesError::Kind::Diff, *e.derivative_gap});
      continue;
    }
    const Fmpq start = exponent_of(e.s, e.s.val);
    // At infinity `order` terms are counted from the leading power, the rate
    // of decay; at a finite point from the constant term (or the pole).
    cutoff = Fmpq(long(order)) + (at_infinity != 0 ? start : std::min(start, Fmpq(0)));
    if (known >= cutoff) {
      got = std::move(e);
      break;
    }
    // Short of the order because a derivative has no name: no width helps.
    if (e.derivative_gap) return std::unexpected(SeriesError{SeriesError::Kind::Diff, *e.derivative_gap});
    if (width >= kSeriesMaxWidth) break;
  }
  if (!got) {
    t_note = SeriesNote{std::nullopt, order, 0};
    return std::unexpected(SeriesError{SeriesError::Kind::OrderUnreachable, {}});
  }

  // Assembly: coefficients written in the caller's variable, then O(h^cutoff).
  SubsMap back;
  back.insert_or_assign(h, hvar);
  std::vector<ExprId> terms;
  CoefRing ring(pool, UINT64_MAX);
  if (!got->all_zero) {
    for (size_t i = 0; i < got->s.c.size(); ++i) {
      const Fmpq k = exponent_of(got->s, got->s.val + static_cast<int64_t>(i));
      if (k >= cutoff) break;
      const Coef& c = got->s.c[i];
      if (ring.is_zero(c)) continue;
      // A rational coefficient has no h to put back.
      const ExprId ce = c.q ? ring.to_expr(c) : subs(c.e, back, pool);
      if (k == 0) {
        terms.push_back(ce);
      } else {
        const auto [coef, p] = power_of_h(k, ce);
        terms.push_back(pool.mul({coef, p}));
      }
    }
  }
  terms.push_back(pool.big_o(power_of_h(cutoff, pool.integer_i32(1)).second));
  // The coefficients' simplifier returns what it has when the budget runs out.
  if (std::optional<BudgetError> spent = budget_spent()) {
    t_note = SeriesNote{*spent, order, 0};
    return std::unexpected(SeriesError{SeriesError::Kind::OrderUnreachable, {}});
  }
  return pool.add(std::move(terms));
}

std::expected<std::vector<mpq_class>, FpsError> rational_taylor_coefficients(ExprId expr, ExprId var, uint32_t order,
                                                                             ExprPool& pool) {
  std::vector<mpq_class> out(order, mpq_class(0));
  if (order == 0) return out;
  if (order > kSeriesMaxWidth)
    return std::unexpected(FpsError{FpsErrorKind::Series, SeriesError{SeriesError::Kind::OrderUnreachable, {}}.message()});
  const ExprId h = expansion_symbol(pool);
  SubsMap m;
  m.insert_or_assign(var, h);
  const ExprId g = subs_polled(expr, m, pool);
  const uint64_t ceiling = nodes_requested() + kSeriesNodeBudget;
  size_t width = size_t(order) + 4;
  for (int attempt = 0; attempt < 4; ++attempt, width = std::min<size_t>(width * 2, kSeriesMaxWidth)) {
    Expansion e;
    try {
      // No stand-in for log h: a logarithmic term is not analytic.
      CoefRing ring(pool, ceiling);
      SeriesArith arith(ring, width);
      SeriesExpander ex(arith, h, std::nullopt);
      LSeries s = ex.expand(g);
      try {
        e = {arith.normalized(s), false};
      } catch (const SeriesFail& f) {
        if (f.kind != SeriesFail::Kind::Precision) throw;
        e = {s, true};
      }
    } catch (const SeriesFail& f) {
      if (f.kind == SeriesFail::Kind::Precision) continue;
      if (f.kind == SeriesFail::Kind::NotExpandable && f.text == "logarithmic term")
        return std::unexpected(FpsError{FpsErrorKind::NotAnalytic, {}});
      const SeriesError se{f.kind == SeriesFail::Kind::Diff ? SeriesError::Kind::Diff : SeriesError::Kind::NotExpandable,
                           f.text};
      return std::unexpected(FpsError{FpsErrorKind::Series, se.message()});
    } catch (const SeriesCeilingHit&) {
      return std::unexpected(FpsError{FpsErrorKind::Series, SeriesError{SeriesError::Kind::OrderUnreachable, {}}.message()});
    }
    if (e.s.abs_prec() < int64_t(order) * e.s.ram) continue;
    if (e.all_zero) return out;
    if (e.s.val < 0 || e.s.ram != 1) return std::unexpected(FpsError{FpsErrorKind::NotAnalytic, {}});
    for (size_t i = 0; i < e.s.c.size(); ++i) {
      const int64_t k = e.s.val + static_cast<int64_t>(i);
      if (k >= int64_t(order)) break;
      if (!e.s.c[i].q) return std::unexpected(FpsError{FpsErrorKind::NonRationalCoefficient, {}});
      out[static_cast<size_t>(k)] = e.s.c[i].q->mpq();
    }
    return out;
  }
  return std::unexpected(FpsError{FpsErrorKind::Series, SeriesError{SeriesError::Kind::OrderUnreachable, {}}.message()});
}

}  // namespace quorvane
