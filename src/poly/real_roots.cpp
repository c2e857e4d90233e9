#include "poly/real_roots.hpp"

#include <algorithm>

#include "base/internal_error.hpp"
#include "errors/polynomial_codes.hpp"

namespace quorvane {

errors::CodedError RealRootErrorKind::coded() const {
  switch (variant) {
    case NotPolynomial:
      return errors::coded(errors::kRealRootErrors, 0, {conversion ? conversion->message() : std::string()});
    case ZeroPolynomial: return errors::coded(errors::kRealRootErrors, 1);
    case WorkLimitExceeded:
      return errors::CodedError{errors::ExceptionClass::RealRootError, "E-ROOT-003",
                                "real-root isolation did not separate every root within its work limit (E-ROOT-003)",
                                "the roots are too close together to separate; lower the degree or factor the polynomial first"};
  }
  fatal("RealRootErrorKind: unknown variant");
}
std::string RealRootErrorKind::code() const { return coded().code; }
std::string RealRootErrorKind::message() const { return coded().message; }
std::optional<std::string> RealRootErrorKind::remediation() const { return coded().remediation; }

namespace {


void trim(IntegerVec& v) {
  while (!v.empty() && v.back() == 0) v.pop_back();
}

size_t sign_variations(const IntegerVec& P) {
  size_t v = 0;
  int last = 0;
  for (const auto& c : P) {
    const int s = mpz_sgn(c.get_mpz_t());
    if (s == 0) continue;
    if (last != 0 && s != last) ++v;
    last = s;
  }
  return v;
}

mpz_class eval_z(const IntegerVec& P, const mpz_class& v) {
  mpz_class acc = 0;
  for (size_t i = P.size(); i-- > 0;) acc = acc * v + P[i];
  return acc;
}

// P(x + B) by synthetic steps.
IntegerVec shift_by(IntegerVec P, const mpz_class& B) {
  const size_t n = P.size();
  for (size_t i = 0; i + 1 < n; ++i)
    for (size_t j = n - 1; j > i; --j) P[j - 1] += P[j] * B;
  return P;
}

size_t bitlen(const mpz_class& v) { return mpz_sizeinbase(v.get_mpz_t(), 2); }

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// A power of two above every positive root (Fujiwara-type bound, computed
// from bit lengths so that it is never too small).
mpz_class positive_root_upper_bound(const IntegerVec& P) {
  const size_t n = P.size() - 1;
  const int64_t lead = int64_t(bitlen(P[n]));
  int64_t t = 0;
  for (size_t k = 1; k <= n; ++k) {
    if (P[n - k] == 0) continue;
    t = std::max(t, ceil_div(int64_t(bitlen(P[n - k])) - lead + 1, int64_t(k)));
  }
  mpz_class u;
  mpz_ui_pow_ui(u.get_mpz_t(), 2, uint64_t(t + 1));
  return u;
}

// An integer B ≥ 0 with no root of P in (0, B), from the Fujiwara bound of
// the reversed polynomial. Needs P(0) ≠ 0.
mpz_class positive_root_lower_bound(const IntegerVec& P) {
  const int64_t a0 = int64_t(bitlen(P[0]));
  bool any = false;
  int64_t s = 0;
  for (size_t k = 1; k < P.size(); ++k) {
    if (P[k] == 0) continue;
    const int64_t sk = floor_div(a0 - 1 - int64_t(bitlen(P[k])), int64_t(k));
    s = any ? std::min(s, sk) : sk;
    any = true;
  }
  if (!any || s < 1) return 0;
  mpz_class b;
  mpz_ui_pow_ui(b.get_mpz_t(), 2, uint64_t(s - 1));
  return b;
}

// The largest integer B with no root of P in (0, B) that the doubling and
// bisection search can certify; 0 when it finds none.
mpz_class lower_bound(const IntegerVec& P, size_t V) {
  const int s0 = mpz_sgn(P[0].get_mpz_t());
  if (mpz_sgn(eval_z(P, 1).get_mpz_t()) != s0) return 0;
  // Up to 524288 the search is plain doubling; past it, doubling continues up
  // to a root bound, so a root far out is reached by one shift instead of
  // being approached by unit steps until the work limit ends the search.
  const mpz_class upper = positive_root_upper_bound(P);
  mpz_class k = 1, o = 2;
  bool found = false;
  for (;;) {
    const int so = mpz_sgn(eval_z(P, o).get_mpz_t());
    if (so != s0) {
      found = true;
      break;
    }
    if (o > 500000 && o > upper) break;
    k = o;
    o *= 2;
  }
  if (!found) return positive_root_lower_bound(P);
  while (o - k > 1) {
    mpz_class m = k + (o - k) / 2;
    if (mpz_sgn(eval_z(P, m).get_mpz_t()) == s0) {
      k = m;
    } else {
      o = m;
    }
  }
  mpz_class B = k;
  if (V <= 2) return B;
  const size_t n = P.size();
  while (B >= 1) {
    IntegerVec R(n);
    mpz_class pw = 1;
    for (size_t i = 0; i < n; ++i) {
      R[n - 1 - i] = P[i] * pw;
      pw *= B;
    }
    if (sign_variations(R) == 0 || sign_variations(taylor_shift_one(R)) == 0) return B;
    B /= 2;
  }
  return 0;
}

struct Item {
  IntegerVec poly;
  mpz_class a, b, c, d;
  bool after_exact_root;
};

mpq_class ratio(const mpz_class& n, const mpz_class& d) {
  if (d == 0) fatal("real-root isolation: zero denominator in a transform");
  mpq_class r(n, d);
  r.canonicalize();
  return r;
}

void push_nonempty(std::vector<Item>& work, Item it) {
  trim(it.poly);
  if (!it.poly.empty()) work.push_back(std::move(it));
}

// Replaces [lo, hi] by an exact root inside it when the root is rational
// with a denominator dividing A.
void sharpen(RootInterval& iv, const IntegerVec& S) {
  if (iv.lo == iv.hi) return;
  const mpz_class A = abs(S.back());
  if (bitlen(A) > 128) return;
  const int s_lo = sgn(integer_vec_eval_rational(S, iv.lo));
  const int s_hi = sgn(integer_vec_eval_rational(S, iv.hi));
  if (s_lo == 0 || s_hi == 0 || s_lo == s_hi) return;
  const mpq_class eps(mpz_class(1), A);
  mpq_class L = iv.lo, H = iv.hi;
  for (int step = 0; step < 512 && H - L >= eps; ++step) {
    mpq_class m = (L + H) / 2;
    const int sm = sgn(integer_vec_eval_rational(S, m));
    if (sm == 0) {
      iv = {m, m};
      return;
    }
    if (sm == s_lo) {
      L = m;
    } else {
      H = m;
    }
  }
  mpq_class la = L * A, ha = H * A;
  mpz_class k_lo, k_hi;
  mpz_cdiv_q(k_lo.get_mpz_t(), la.get_num_mpz_t(), la.get_den_mpz_t());
  mpz_fdiv_q(k_hi.get_mpz_t(), ha.get_num_mpz_t(), ha.get_den_mpz_t());
  // Only reachable for intervals far wider than any the isolation produces.
  if (k_hi - k_lo > 4096) return;
  for (mpz_class k = k_lo; k <= k_hi; ++k) {
    mpq_class r(k, A);
    r.canonicalize();
    if (sgn(integer_vec_eval_rational(S, r)) == 0) {
      iv = {r, r};
      return;
    }
  }
}

}  // namespace

IntegerVec integer_vec_primitive(const IntegerVec& P) {
  mpz_class g = 0;
  for (const auto& c : P) mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
  if (g <= 1) return P;
  IntegerVec out(P.size());
  for (size_t i = 0; i < P.size(); ++i) mpz_divexact(out[i].get_mpz_t(), P[i].get_mpz_t(), g.get_mpz_t());
  return out;
}

IntegerVec taylor_shift_one(IntegerVec P) {
  const size_t n = P.size();
  for (size_t i = 0; i + 1 < n; ++i)
    for (size_t j = n - 1; j > i; --j) P[j - 1] += P[j];
  return P;
}

IntegerVec integer_vec_gcd(IntegerVec A, IntegerVec B) {
  for (;;) {
    trim(B);
    if (B.empty()) {
      IntegerVec g = integer_vec_primitive(A);
      trim(g);
      if (!g.empty() && g.back() < 0)
        for (auto& c : g) c = -c;
      return g;
    }
    if (B.size() == 1) return {mpz_class(1)};
    IntegerVec R = A;
    trim(R);
    while (R.size() >= B.size()) {
      const mpz_class f = R.back();
      const size_t k = R.size() - B.size();
      for (auto& c : R) c *= B.back();
      for (size_t t = 0; t < B.size(); ++t) R[k + t] -= f * B[t];
      trim(R);
    }
    R = integer_vec_primitive(R);
    trim(R);
    A = std::move(B);
    B = std::move(R);
  }
}

mpz_class integer_vec_eval_u64(const IntegerVec& P, uint64_t v) {
  if (P.empty()) fatal("integer_vec_eval_u64: empty polynomial");
  mpz_class x;
  mpz_import(x.get_mpz_t(), 1, 1, sizeof(v), 0, 0, &v);
  return eval_z(P, x);
}

mpz_class integer_vec_eval_rational(const IntegerVec& P, const mpq_class& r) {
  const mpz_class p = r.get_num(), q = r.get_den();
  if (q == 1) return eval_z(P, p);
  mpz_class acc = 0, qk = 1;
  for (size_t i = P.size(); i-- > 0;) {
    acc = acc * p + P[i] * qk;
    qk *= q;
  }
  return acc;
}

std::expected<std::vector<RootInterval>, RealRootErrorKind> isolate_positive_roots(IntegerVec P, uint64_t item_limit) {
  std::vector<RootInterval> out;
  std::vector<Item> work;
  work.push_back(Item{std::move(P), 1, 0, 0, 1, false});
  uint64_t processed = 0;
  while (!work.empty()) {
    if (processed >= item_limit)
      return std::unexpected(RealRootErrorKind{RealRootErrorKind::WorkLimitExceeded, std::nullopt});
    ++processed;
    Item it = std::move(work.back());
    work.pop_back();
    trim(it.poly);
    if (it.poly.empty()) continue;
    IntegerVec& Q = it.poly;
    if (Q[0] == 0) {
      mpq_class r = ratio(it.b, it.d);
      out.push_back({r, r});
      Q.erase(Q.begin());
      push_nonempty(work, Item{std::move(Q), it.a, it.b, it.c, it.d, true});
      continue;
    }
    mpz_class s = 0;
    for (const auto& c : Q) s += c;
    if (s == 0) {
      if (it.c + it.d != 0) {
        mpq_class r = ratio(it.a + it.b, it.c + it.d);
        out.push_back({r, r});
      }
      const size_t n = Q.size();
      IntegerVec q(n - 1);
      q[n - 2] = Q[n - 1];
      for (size_t k = n - 2; k-- > 0;) q[k] = Q[k + 1] + q[k + 1];
      push_nonempty(work, Item{std::move(q), it.a, it.b, it.c, it.d, true});
      continue;
    }
    const size_t V = sign_variations(Q);
    if (V == 0) continue;
    if (V == 1 && !it.after_exact_root && it.c != 0) {
      mpq_class e1 = ratio(it.b, it.d), e2 = ratio(it.a, it.c);
      out.push_back({std::min(e1, e2), std::max(e1, e2)});
      continue;
    }
    const mpz_class B = lower_bound(Q, V);
    if (B >= 1) {
      IntegerVec shifted = integer_vec_primitive(shift_by(std::move(Q), B));
      push_nonempty(work, Item{std::move(shifted), it.a, it.a * B + it.b, it.c, it.c * B + it.d, false});
      continue;
    }
    IntegerVec rev(Q.rbegin(), Q.rend());
    push_nonempty(work, Item{integer_vec_primitive(taylor_shift_one(Q)), it.a, it.a + it.b, it.c, it.c + it.d, false});
    push_nonempty(work, Item{integer_vec_primitive(taylor_shift_one(std::move(rev))), it.b, it.a + it.b, it.d,
                             it.c + it.d, false});
  }
  return out;
}

std::expected<std::vector<RootInterval>, RealRootErrorKind> isolate_real_roots(const UniPoly& p) {
  IntegerVec P = p.coefficients();
  trim(P);
  if (P.empty()) return std::unexpected(RealRootErrorKind{RealRootErrorKind::ZeroPolynomial, std::nullopt});
  std::vector<RootInterval> out;
  if (P.size() == 1) return out;
  if (P.back() < 0)
    for (auto& c : P) c = -c;
  IntegerVec D(P.size() - 1);
  for (size_t j = 1; j < P.size(); ++j) D[j - 1] = P[j] * mpz_class(j);
  IntegerVec G = integer_vec_gcd(P, D);
  IntegerVec S = P;
  if (G.size() >= 2) {
    const size_t n = P.size(), m = G.size();
    IntegerVec quot(n - m + 1), rem = P;
    for (size_t k = n - m + 1; k-- > 0;) {
      mpz_tdiv_q(quot[k].get_mpz_t(), rem[k + m - 1].get_mpz_t(), G.back().get_mpz_t());
      for (size_t t = 0; t < m; ++t) rem[k + t] -= quot[k] * G[t];
    }
    S = integer_vec_primitive(quot);
    trim(S);
    if (S.back() < 0)
      for (auto& c : S) c = -c;
  }
  if (S[0] == 0) {
    out.push_back({0, 0});
    S.erase(S.begin());
  }
  if (S.size() >= 2) {
    auto pos = isolate_positive_roots(S);
    if (!pos) return std::unexpected(pos.error());
    out.insert(out.end(), pos->begin(), pos->end());
    IntegerVec neg = S;
    for (size_t i = 1; i < neg.size(); i += 2) neg[i] = -neg[i];
    auto negs = isolate_positive_roots(std::move(neg));
    if (!negs) return std::unexpected(negs.error());
    for (const auto& iv : *negs) out.push_back({-iv.hi, -iv.lo});
    for (auto& iv : out) sharpen(iv, S);
    std::stable_sort(out.begin(), out.end(), [](const RootInterval& a, const RootInterval& b) { return a.lo < b.lo; });
  }
  return out;
}

std::expected<std::vector<RootInterval>, RealRootErrorKind> real_roots(ExprId expr, ExprId var, const ExprPool& pool) {
  auto u = UniPoly::from_symbolic_cleared(expr, var, pool);
  if (!u) return std::unexpected(RealRootErrorKind{RealRootErrorKind::NotPolynomial, u.error()});
  return isolate_real_roots(*u);
}

}  // namespace quorvane
