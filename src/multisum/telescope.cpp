#include "multisum/telescope.hpp"

#include <limits>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "multisum/ansatz.hpp"

namespace quorvane::multisum {

namespace {

constexpr uint64_t kMaxAnsatzUnknowns = 400;
constexpr uint64_t kMaxCumulativeLargeProbeUnknowns = 300;
constexpr uint64_t kLargeProbe = 150;
// Option values past these are clamped: no probe beyond them is within the
// unknown ceilings anyway.
constexpr uint64_t kMaxOrderOption = 64;
constexpr uint64_t kMaxDegreeOption = 400;

TelescopingError invalid(std::string m) { return {TelescopingError::InvalidInput, std::move(m)}; }

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t saturating_mul(uint64_t a, uint64_t b) { return b && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// m·(D+1)^(m+1) + (A+1)·(J+1), saturating.
uint64_t probe_size(uint64_t m, uint64_t J, uint64_t A, uint64_t D) {
  uint64_t box = 1;
  for (uint64_t i = 0; i <= m; ++i) box = saturating_mul(box, D + 1);
  return saturating_add(saturating_mul(m, box), saturating_mul(A + 1, J + 1));
}

// The identity, recomputed from the term: Σ a_i·F(n+i)/F = Σ_t (σ_t(c_t)·F(x+e_t)/F − c_t).
bool verifies(const MdTerm& F, const AnsatzHit& hit, size_t m) {
  const size_t nv = m + 1;
  MdRatFunc lhs = MdRatFunc::from_constant(0, nv);
  for (size_t i = 0; i < hit.coeffs.size(); ++i) {
    auto q = md_shift_quotient(F, 0, int64_t(i));
    if (!q) return false;
    auto an = MdPoly::mul(hit.coeffs[i], q->num);
    if (!an) return false;
    auto s = MdRatFunc::add(lhs, {std::move(*an), q->den});
    if (!s) return false;
    lhs = std::move(*s);
  }
  MdRatFunc rhs = MdRatFunc::from_constant(0, nv);
  for (size_t t = 1; t <= m; ++t) {
    auto q = md_shift_quotient(F, t, 1);
    if (!q) return false;
    const MdRatFunc& c = hit.certs[t - 1];
    auto sx = MdPoly::shift(c.num, t, 1), sh = MdPoly::shift(c.den, t, 1);
    if (!sx || !sh) return false;
    auto num = MdPoly::mul(*sx, q->num), den = MdPoly::mul(*sh, q->den);
    if (!num || !den) return false;
    auto diff = MdRatFunc::sub({std::move(*num), std::move(*den)}, c);
    if (!diff) return false;
    auto s = MdRatFunc::add(rhs, *diff);
    if (!s) return false;
    rhs = std::move(*s);
  }
  auto eq = MdRatFunc::equals(lhs, rhs);
  return eq && *eq;
}

}  // namespace

std::expected<MdCertificate, TelescopingError> telescope_md(ExprId term, ExprId n, const std::vector<ExprId>& indices,
                                                           ExprPool& pool, const TelescopingOpts& opts_in) {
  const size_t m = indices.size();
  if (m == 0) return std::unexpected(invalid("at least one bound index is required"));
  for (ExprId x : indices)
    if (x == n) return std::unexpected(invalid("n and every bound index must be pairwise distinct symbols"));
  for (size_t i = 0; i < m; ++i)
    for (size_t j = i + 1; j < m; ++j)
      if (indices[i] == indices[j]) return std::unexpected(invalid("n and every bound index must be pairwise distinct symbols"));
  if (pool.kind(n) != NodeKind::Symbol) return std::unexpected(invalid("n and every bound index must be pairwise distinct symbols"));
  for (ExprId x : indices)
    if (pool.kind(x) != NodeKind::Symbol)
      return std::unexpected(invalid("n and every bound index must be pairwise distinct symbols"));
  if (opts_in.max_order == 0) return std::unexpected(invalid("max_order must be at least 1"));
  TelescopingOpts opts = opts_in;
  opts.max_order = std::min(opts.max_order, kMaxOrderOption);
  opts.max_a_degree = std::min(opts.max_a_degree, kMaxDegreeOption);
  opts.max_cert_degree = std::min(opts.max_cert_degree, kMaxDegreeOption);

  const Vars v{n, indices};
  auto F = parse_md_term(term, v, pool);
  if (!F) return std::unexpected(F.error());
  std::vector<std::pair<MdPoly, MdPoly>> index_q;
  for (size_t t = 1; t <= m; ++t) {
    auto q = md_shift_quotient(*F, t, 1);
    if (!q) return std::unexpected(q.error());
    if (q->den.is_zero()) return std::unexpected(not_proper("shift ratio has a zero denominator"));
    index_q.emplace_back(std::move(q->num), std::move(q->den));
  }
  uint64_t oversize = 0, refused = 0, allowance = 0;
  for (uint64_t J = 1; J <= opts.max_order; ++J) {
    std::vector<MdPoly> P, Q;
    for (uint64_t i = 0; i <= J; ++i) {
      auto q = md_shift_quotient(*F, 0, int64_t(i));
      if (!q) return std::unexpected(q.error());
      if (q->den.is_zero()) return std::unexpected(not_proper("shift ratio in n has a zero denominator"));
      P.push_back(std::move(q->num));
      Q.push_back(std::move(q->den));
    }
    for (uint64_t A = 0; A <= opts.max_a_degree; ++A)
      for (uint64_t D = 0; D <= opts.max_cert_degree; ++D) {
        budget_poll();
        const uint64_t N = probe_size(m, J, A, D);
        if (N > kMaxAnsatzUnknowns) {
          ++oversize;
          continue;
        }
        if (N >= kLargeProbe) {
          if (saturating_add(allowance, N) > kMaxCumulativeLargeProbeUnknowns) {
            ++refused;
            continue;
          }
          allowance += N;
        }
        auto hit = ansatz_search(J, m, A, D, P, Q, index_q, m + 1);
        if (!hit || !verifies(*F, *hit, m)) continue;
        MdCertificate out;
        out.order = J;
        for (const MdPoly& a : hit->coeffs) out.coeffs.push_back(a.to_expr(pool, n, indices));
        for (const MdRatFunc& c : hit->certs) out.certs.push_back(c.to_expr(pool, n, indices));
        return out;
      }
  }
  std::string note;
  if (oversize > 0 || refused > 0)
    note = " (at least one (order, a_degree, cert_degree) combination within these bounds was skipped without being "
           "attempted, refused by this module's resource ceilings (MAX_ANSATZ_UNKNOWNS = 400 unknowns for any single "
           "probe; MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS = 300 total across every probe at or above 150 unknowns in one "
           "search call) rather than attempted and left to run arbitrarily long — raising max_cert_degree or the "
           "bound-index count further will only make this worse, not better)";
  return std::unexpected(exhausted("no verified " + std::to_string(m) + "-index certificate of order <= " +
                                   std::to_string(opts_in.max_order) + " was found for " + message_text(pool, term) +
                                   " within a_degree <= " + std::to_string(opts_in.max_a_degree) +
                                   " and certificate degree <= " + std::to_string(opts_in.max_cert_degree) + note));
}

}  // namespace quorvane::multisum
