/*
 * Turns symbolic polynomials into integer ones, eliminates one variable and turns the result back
 * into a pool expression with a logged step. resultant puts both inputs on one sorted symbol list,
 * then picks a route: dense when the variable is the only symbol, packed modular when both inputs
 * contain it, FLINT's multivariate call for the rest. subresultant_prs works with integer
 * coefficients in a single variable and drives prs_pseudo_remainder and prs_exact_divide in a
 * loop. Failures come back as ResultantErrorKind, though a budget step or a size limit can also
 * leave by exception.
 */
#include "poly/resultant.hpp"

#include <algorithm>
#include <set>

#include "budget/budget_step.hpp"
#include "errors/polynomial_codes.hpp"
#include "kernel/structural.hpp"
#include "poly/mpoly_flint.hpp"
#include "poly/multipoly.hpp"
#include "poly/resultant_modular.hpp"
#include "poly/resultant_multivariate.hpp"
#include "poly/size_limits.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

// Entry 0 of the error table takes the conversion's message as its argument, empty when no
// conversion error is stored; every other variant maps to entry 1.
errors::CodedError ResultantErrorKind::coded() const {
  if (variant == NotPolynomial) {
    const std::string inner = conversion ? conversion->message() : std::string();
    return errors::coded(errors::kResultantErrors, 0, {inner});
  }
  return errors::coded(errors::kResultantErrors, 1);
}
std::string ResultantErrorKind::code() const { return coded().code; }
std::string ResultantErrorKind::message() const { return coded().message; }
std::optional<std::string> ResultantErrorKind::remediation() const { return coded().remediation; }

namespace {

ResultantErrorKind not_polynomial(ConversionErrorKind e) { return {ResultantErrorKind::NotPolynomial, std::move(e)}; }
// Also returned for a degree above kMaxFlintDegree and for a division in the remainder sequence
// that is not exact.
const ResultantErrorKind kFlintFailure{ResultantErrorKind::FlintFailure, std::nullopt};

// An exponent of 0 gives 1, which the sequence relies on when both inputs have equal degree.
mpz_class pow_z(const mpz_class& b, size_t e) {
  mpz_class r;
  mpz_pow_ui(r.get_mpz_t(), b.get_mpz_t(), e);
  return r;
}

FmpzPoly negated(const FmpzPoly& v) {
  FmpzPoly out;
  fmpz_poly_neg(out.get(), v.get());
  return out;
}

// v must be nonzero, since the zero polynomial has no leading coefficient to point at.
mpz_class leading(const FmpzPoly& v) { return integer_from_fmpz(fmpz_poly_lead(v.get())); }

// With the resultant's variable the only one, the dense resultant is far
// cheaper than the multivariate one and gives the same integer.
std::expected<DerivedExpr, ResultantErrorKind> univariate_resultant(const MultiPoly& a, const MultiPoly& b,
                                                                    ExprId source, ExprPool& pool) {
  auto A = a.to_fmpz_poly(), B = b.to_fmpz_poly();
  if (!A || !B) return std::unexpected(kFlintFailure);
  const Fmpz r = integer_resultant(*A, *B);
  ExprId value = pool.integer(BigInt(integer_from_fmpz(r)));
  DerivedExpr out{{}, value};
  // The step records only the first input as its source.
  push_step(out.steps, RewriteStep{"Resultant", source, value, {}});
  return out;
}

}  // namespace

std::optional<FmpzPoly> prs_pseudo_remainder(const FmpzPoly& a, const FmpzPoly& b) {
  if (b.is_zero()) return std::nullopt;
  if (b.length() > a.length()) return a.clone();
  // FLINT may stop at a smaller power d of lc(b); the remainder of the full
  // power lc(b)^(deg a - deg b + 1) is that one times the missing power.
  FmpzPoly r;
  ulong d = 0;
  fmpz_poly_pseudo_rem(r.get(), &d, a.get(), b.get());
  // With deg a = 3 and deg b = 1 the full power is 3; if FLINT stops at d = 2, r is multiplied by
  // lc(b) once more.
  const ulong full = ulong(a.length() - b.length() + 1);
  if (d < full && !r.is_zero()) {
    Fmpz f;
    fmpz_pow_ui(f.get(), fmpz_poly_lead(b.get()), full - d);
    fmpz_poly_scalar_mul_fmpz(r.get(), r.get(), f.get());
  }
  return r;
}

std::optional<FmpzPoly> prs_exact_divide(const FmpzPoly& a, const mpz_class& d) {
  if (d == 0) return std::nullopt;
  // Every coefficient is tested first because FLINT's exact division gives a meaningless quotient
  // when a remainder exists.
  const Fmpz f = fmpz_from_integer(d);
  for (int64_t i = 0; i < a.length(); ++i)
    if (!fmpz_divisible(a.get()->coeffs + i, f.get())) return std::nullopt;
  FmpzPoly out;
  fmpz_poly_scalar_divexact_fmpz(out.get(), a.get(), f.get());
  return out;
}

std::expected<DerivedExpr, ResultantErrorKind> resultant(ExprId p, ExprId q, ExprId var, ExprPool& pool) {
  budget_step_or_throw();
  absl::flat_hash_set<ExprId> syms;
  collect_symbols(p, pool, syms);
  collect_symbols(q, pool, syms);
  // Inserted even when neither input contains it, so the search for its index e below always ends.
  syms.insert(var);
  std::vector<ExprId> vars(syms.begin(), syms.end());
  std::sort(vars.begin(), vars.end());
  size_t e = 0;
  while (vars[e] != var) ++e;
  auto mp = MultiPoly::from_symbolic(pool, p, vars);
  if (!mp) return std::unexpected(not_polynomial(mp.error()));
  auto mq = MultiPoly::from_symbolic(pool, q, vars);
  if (!mq) return std::unexpected(not_polynomial(mq.error()));
  const MultiPoly& Pm = *mp;
  const MultiPoly& Qm = *mq;
  // Degrees in all the variables are checked, not just in var, before any FLINT resultant is
  // started.
  for (const MultiPoly* m : {&Pm, &Qm})
    for (uint64_t x : m->degrees())
      if (x > kMaxFlintDegree) return std::unexpected(kFlintFailure);
  budget_step_or_throw();
  if (vars.size() == 1) return univariate_resultant(Pm, Qm, p, pool);
  std::vector<ExprId> rest;
  for (size_t i = 0; i < vars.size(); ++i)
    if (i != e) rest.push_back(vars[i]);
  const auto degree_in_var = [e](const MultiPoly& m) {
    const std::vector<uint64_t> d = m.degrees();
    return e < d.size() ? d[e] : 0;
  };
  // An empty result means the packed form is too long and falls through to FLINT below; excessive
  // work throws instead and does not fall through.
  if (degree_in_var(Pm) >= 1 && degree_in_var(Qm) >= 1) {
    if (auto r = multivariate_resultant(Pm.terms(), Qm.terms(), vars.size(), e)) {
      ExprId value = MultiPoly{rest, std::move(*r)}.to_expr(pool);
      DerivedExpr out{{}, value};
      push_step(out.steps, RewriteStep{"Resultant", p, value, {}});
      return out;
    }
  }
  // A constant in the variable (the resultant is a power of the other
  // polynomial's coefficients), or sparse inputs in many variables whose
  // packed form would be too long: FLINT's multivariate resultant, one call.
  auto f = shared_context_forms(Pm, Qm);
  auto R = FmpzMpoly::resultant(*f.a, *f.b, e);
  if (!R) return std::unexpected(kFlintFailure);
  budget_step_or_throw();
  TermMap full = from_fmpz_mpoly(*R);
  // Drops slot e so exponents line up with rest: for e = 1, (2, 0, 3) becomes (2, 3). Trailing
  // zeros are trimmed so that each monomial has a single key.
  TermMap reduced;
  for (const auto& [v, c] : full) {
    ExpVec w;
    for (size_t i = 0; i < v.size(); ++i)
      if (i != e) w.push_back(v[i]);
    while (!w.empty() && w.back() == 0) w.pop_back();
    auto [it, inserted] = reduced.try_emplace(std::move(w), c);
    if (!inserted) it->second += c;
  }
  std::erase_if(reduced, [](const auto& kv) { return kv.second == 0; });
  ExprId value = MultiPoly{rest, std::move(reduced)}.to_expr(pool);
  DerivedExpr out{{}, value};
  push_step(out.steps, RewriteStep{"Resultant", p, value, {}});
  return out;
}

std::expected<std::pair<std::vector<ExprId>, std::vector<RewriteStep>>, ResultantErrorKind> subresultant_prs(
    ExprId p, ExprId q, ExprId var, ExprPool& pool) {
  auto a = UniPoly::from_symbolic(p, var, pool);
  if (!a) return std::unexpected(not_polynomial(a.error()));
  auto b = UniPoly::from_symbolic(q, var, pool);
  if (!b) return std::unexpected(not_polynomial(b.error()));
  // The higher degree goes first, so the output may start with q. No sign is adjusted for the
  // exchange.
  if (a->degree() < b->degree()) std::swap(*a, *b);
  std::vector<FmpzPoly> seq;
  seq.push_back(a->poly.clone());
  seq.push_back(b->poly.clone());
  // A and B point into seq and are read only before the loop, whose push_back may move the
  // elements.
  const FmpzPoly& A = seq[0];
  const FmpzPoly& B = seq[1];
  // When B is constant or zero the sequence is just the two inputs.
  if (B.length() >= 2 && !A.is_zero()) {
    FmpzPoly S = B.clone();
    mpz_class s = pow_z(leading(B), size_t(A.length() - B.length()));
    // Dividing by -B gives the subresultants their sign. For A = x^2 - 1 and B = 2x, (-2)^2·A
    // leaves -4, and the sequence is x^2 - 1, 2x, -4.
    auto R = prs_pseudo_remainder(A, negated(B));
    if (!R) return std::unexpected(kFlintFailure);
    while (!R->is_zero()) {
      // The degree drop from S to R. Above 1, T is R·lc(R)^(delta-1) / s^(delta-1), so a drop of 3
      // scales by lc(R)^2 / s^2; otherwise T is R itself.
      const size_t delta = size_t(S.length() - R->length());
      FmpzPoly T;
      if (delta <= 1) {
        T = R->clone();
      } else {
        FmpzPoly scaled;
        const Fmpz f = fmpz_from_integer(pow_z(leading(*R), delta - 1));
        fmpz_poly_scalar_mul_fmpz(scaled.get(), R->get(), f.get());
        auto t = prs_exact_divide(scaled, pow_z(s, delta - 1));
        if (!t) return std::unexpected(kFlintFailure);
        T = std::move(*t);
      }
      seq.push_back(T.clone());
      // Any remainder by a nonzero constant is zero, so the sequence ends here.
      if (R->length() == 1) break;
      auto pr = prs_pseudo_remainder(S, negated(*R));
      if (!pr) return std::unexpected(kFlintFailure);
      // This divisor keeps coefficients from growing with each pseudo-division. It needs the old S
      // and s, so both are updated only afterwards, s from the new S.
      auto next = prs_exact_divide(*pr, pow_z(s, delta) * leading(S));
      if (!next) return std::unexpected(kFlintFailure);
      S = std::move(T);
      s = leading(S);
      R = std::move(next);
    }
  }
  std::vector<ExprId> out;
  for (FmpzPoly& v : seq) out.push_back(UniPoly(std::move(v), a->var).to_expr(pool));
  std::vector<RewriteStep> steps;
  push_step(steps, RewriteStep{"SubresultantPRS", out.front(), out.back(), {}});
  return std::make_pair(std::move(out), std::move(steps));
}

}  // namespace quorvane
