#include "poly/resultant.hpp"

#include <algorithm>
#include <set>

#include "errors/polynomial_codes.hpp"
#include "kernel/structural.hpp"
#include "poly/mpoly_flint.hpp"
#include "poly/multipoly.hpp"
#include "poly/size_limits.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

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
const ResultantErrorKind kFlintFailure{ResultantErrorKind::FlintFailure, std::nullopt};

void trim(IntVec& v) {
  while (!v.empty() && v.back() == 0) v.pop_back();
}

mpz_class pow_z(const mpz_class& b, size_t e) {
  mpz_class r;
  mpz_pow_ui(r.get_mpz_t(), b.get_mpz_t(), e);
  return r;
}

IntVec negated(IntVec v) {
  for (auto& c : v) c = -c;
  return v;
}

}  // namespace

std::optional<IntVec> prs_pseudo_remainder(const IntVec& a, const IntVec& b) {
  if (b.empty()) return std::nullopt;
  if (b.size() > a.size()) return a;
  const mpz_class& lb = b.back();
  mpz_class f = pow_z(lb, a.size() - b.size() + 1);
  if (f == 0) return IntVec{};
  IntVec r = a;
  for (auto& c : r) c *= f;
  size_t j = r.size();
  while (j >= b.size()) {
    if (!mpz_divisible_p(r[j - 1].get_mpz_t(), lb.get_mpz_t())) return std::nullopt;
    mpz_class c;
    mpz_divexact(c.get_mpz_t(), r[j - 1].get_mpz_t(), lb.get_mpz_t());
    for (size_t t = 0; t < b.size(); ++t) r[j - b.size() + t] -= c * b[t];
    trim(r);
    j = r.size();
    if (j == 0) return IntVec{};
  }
  return r;
}

std::optional<IntVec> prs_exact_divide(const IntVec& a, const mpz_class& d) {
  if (d == 0) return std::nullopt;
  IntVec out;
  out.reserve(a.size());
  for (const auto& c : a) {
    if (!mpz_divisible_p(c.get_mpz_t(), d.get_mpz_t())) return std::nullopt;
    mpz_class q;
    mpz_divexact(q.get_mpz_t(), c.get_mpz_t(), d.get_mpz_t());
    out.push_back(std::move(q));
  }
  trim(out);
  return out;
}

std::expected<DerivedExpr, ResultantErrorKind> resultant(ExprId p, ExprId q, ExprId var, ExprPool& pool) {
  absl::flat_hash_set<ExprId> syms;
  collect_symbols(p, pool, syms);
  collect_symbols(q, pool, syms);
  syms.insert(var);
  std::vector<ExprId> vars(syms.begin(), syms.end());
  std::sort(vars.begin(), vars.end());
  size_t e = 0;
  while (vars[e] != var) ++e;
  auto mp = multipoly_from_expr(p, vars, pool);
  if (!mp) return std::unexpected(not_polynomial(mp.error()));
  auto mq = multipoly_from_expr(q, vars, pool);
  if (!mq) return std::unexpected(not_polynomial(mq.error()));
  MultiPoly Pm{vars, std::move(*mp)}, Qm{vars, std::move(*mq)};
  for (const MultiPoly* m : {&Pm, &Qm})
    for (const auto& [v, c] : m->terms)
      for (uint32_t x : v)
        if (x > kMaxFlintDegree) return std::unexpected(kFlintFailure);
  auto ctx = FmpzMpolyCtx::create(vars.size());
  auto P = to_fmpz_mpoly(Pm, ctx);
  auto Q = to_fmpz_mpoly(Qm, ctx);
  auto R = FmpzMpoly::resultant(*P, *Q, e);
  if (!R) return std::unexpected(kFlintFailure);
  TermMap full = from_fmpz_mpoly(*R);
  std::vector<ExprId> rest;
  for (size_t i = 0; i < vars.size(); ++i)
    if (i != e) rest.push_back(vars[i]);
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
  if (a->degree() < b->degree()) std::swap(*a, *b);
  std::vector<IntVec> seq;
  IntVec A = a->coefficients(), B = b->coefficients();
  trim(A);
  trim(B);
  seq.push_back(A);
  seq.push_back(B);
  if (B.size() >= 2 && !A.empty()) {
    IntVec S = B;
    mpz_class s = pow_z(B.back(), A.size() - B.size());
    auto R = prs_pseudo_remainder(A, negated(B));
    if (!R) return std::unexpected(kFlintFailure);
    while (!R->empty()) {
      const size_t delta = S.size() - R->size();
      IntVec T;
      if (delta <= 1) {
        T = *R;
      } else {
        IntVec scaled = *R;
        mpz_class f = pow_z(R->back(), delta - 1);
        for (auto& c : scaled) c *= f;
        auto t = prs_exact_divide(scaled, pow_z(s, delta - 1));
        if (!t) return std::unexpected(kFlintFailure);
        T = std::move(*t);
      }
      seq.push_back(T);
      if (R->size() == 1) break;
      auto pr = prs_pseudo_remainder(S, negated(*R));
      if (!pr) return std::unexpected(kFlintFailure);
      auto next = prs_exact_divide(*pr, pow_z(s, delta) * S.back());
      if (!next) return std::unexpected(kFlintFailure);
      S = std::move(T);
      s = S.back();
      R = std::move(next);
    }
  }
  std::vector<ExprId> out;
  for (const auto& v : seq) out.push_back(UniPoly(FmpzPoly::from_coefficients(v), a->var).to_expr(pool));
  std::vector<RewriteStep> steps;
  push_step(steps, RewriteStep{"SubresultantPRS", out.front(), out.back(), {}});
  return std::make_pair(std::move(out), std::move(steps));
}

}  // namespace quorvane
