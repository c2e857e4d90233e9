#include "poly/real_roots.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/internal_error.hpp"
#include "budget/budget_step.hpp"
#include "errors/polynomial_codes.hpp"
#include "poly/size_limits.hpp"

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

const fmpz* coeff_ptr(const FmpzPoly& P, int64_t i) { return P.get()->coeffs + i; }

size_t sign_variations(const FmpzPoly& P) {
  size_t v = 0;
  int last = 0;
  for (int64_t i = 0; i < P.length(); ++i) {
    const int s = fmpz_sgn(coeff_ptr(P, i));
    if (s == 0) continue;
    if (last != 0 && s != last) ++v;
    last = s;
  }
  return v;
}

// A shift or scaling whose result would outgrow kMaxTransformBits, or one
// that takes the isolation's transforms and evaluations together past
// kMaxIsolationBitOps: the isolation stops with its work-limit error rather
// than start it.
struct TransformTooLarge {};

// The work of the transforms and evaluations of one isolation so far, in bit
// operations: their time follows it, where a count of steps would let each of
// 500000 steps be a transform of a second.
struct IsolationWork {
  double bit_ops = 0;
  double cap;
};

// Bits of P(x + B) or of x^n·P(B/x): each coefficient gains at most n bits
// of (B + 1)^n over P's largest, n the degree.
double transform_bits(const FmpzPoly& P, const mpz_class& B) {
  const double n = double(std::max<int64_t>(P.length() - 1, 0));
  const double per_coefficient =
      double(std::abs(fmpz_poly_max_bits(P.get()))) + n * double(mpz_sizeinbase(B.get_mpz_t(), 2) + 1);
  return double(P.length()) * per_coefficient;
}

// The cap scales with the caller's step limit, so a larger max_steps lets a
// long isolation (T_1000's roots) run to its end.
double isolation_bit_ops_cap() { return kMaxIsolationBitOps * (double(budget_step_cap()) / double(kDefaultStepCap)); }

void charge(double bit_ops, IsolationWork& work) {
  work.bit_ops += bit_ops;
  if (work.bit_ops > work.cap) throw TransformTooLarge{};
}

// Forming a transform takes about n passes over its bits (a Taylor shift adds
// coefficients n times over).
void charge_transform(const FmpzPoly& P, const mpz_class& B, IsolationWork& work) {
  const double bits = transform_bits(P, B);
  if (bits > kMaxTransformBits) throw TransformTooLarge{};
  charge(bits * std::max(1.0, double(P.length() - 1)), work);
}

// Horner's rule on P at v: n products whose sizes add up to the bits of a transform by v.
int sign_at(const FmpzPoly& P, const mpz_class& v, IsolationWork& work) {
  charge(transform_bits(P, v), work);
  Fmpz x = fmpz_from_integer(v), value;
  fmpz_poly_evaluate_fmpz(value.get(), P.get(), x.get());
  return fmpz_sgn(value.get());
}

// P(x + B).
FmpzPoly shifted(const FmpzPoly& P, const mpz_class& B, IsolationWork& work) {
  charge_transform(P, B, work);
  FmpzPoly out;
  Fmpz b = fmpz_from_integer(B);
  fmpz_poly_taylor_shift(out.get(), P.get(), b.get());
  return out;
}

// P divided by the (non-negative) gcd of its coefficients; the sign is kept.
void remove_content(FmpzPoly& P) {
  Fmpz g;
  fmpz_poly_content(g.get(), P.get());
  if (fmpz_cmp_ui(g.get(), 1) > 0) fmpz_poly_scalar_divexact_fmpz(P.get(), P.get(), g.get());
}

size_t bitlen(const fmpz* v) { return fmpz_is_zero(v) ? 1 : fmpz_bits(v); }

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// A power of two above every positive root (Fujiwara-type bound, computed
// from bit lengths so that it is never too small).
mpz_class positive_root_upper_bound(const FmpzPoly& P) {
  const int64_t n = P.length() - 1;
  const int64_t lead = int64_t(bitlen(coeff_ptr(P, n)));
  int64_t t = 0;
  for (int64_t k = 1; k <= n; ++k) {
    if (fmpz_is_zero(coeff_ptr(P, n - k))) continue;
    t = std::max(t, ceil_div(int64_t(bitlen(coeff_ptr(P, n - k))) - lead + 1, k));
  }
  mpz_class u;
  mpz_ui_pow_ui(u.get_mpz_t(), 2, uint64_t(t + 1));
  return u;
}

// An integer B ≥ 0 with no root of P in (0, B), from the Fujiwara bound of
// the reversed polynomial. Needs P(0) ≠ 0.
mpz_class positive_root_lower_bound(const FmpzPoly& P) {
  const int64_t a0 = int64_t(bitlen(coeff_ptr(P, 0)));
  bool any = false;
  int64_t s = 0;
  for (int64_t k = 1; k < P.length(); ++k) {
    if (fmpz_is_zero(coeff_ptr(P, k))) continue;
    const int64_t sk = floor_div(a0 - 1 - int64_t(bitlen(coeff_ptr(P, k))), k);
    s = any ? std::min(s, sk) : sk;
    any = true;
  }
  if (!any || s < 1) return 0;
  mpz_class b;
  mpz_ui_pow_ui(b.get_mpz_t(), 2, uint64_t(s - 1));
  return b;
}

// x^n · P(B / x), n the degree of P.
FmpzPoly reversed_scaled(const FmpzPoly& P, const mpz_class& B, IsolationWork& work) {
  charge_transform(P, B, work);
  const int64_t n = P.length();
  FmpzPoly R;
  fmpz_poly_fit_length(R.get(), n);
  Fmpz pw, b = fmpz_from_integer(B), c;
  fmpz_one(pw.get());
  for (int64_t i = 0; i < n; ++i) {
    fmpz_mul(c.get(), coeff_ptr(P, i), pw.get());
    fmpz_poly_set_coeff_fmpz(R.get(), n - 1 - i, c.get());
    fmpz_mul(pw.get(), pw.get(), b.get());
  }
  return R;
}

// The largest integer B with no root of P in (0, B) that the doubling and
// bisection search can certify; 0 when it finds none. Every step evaluates or
// shifts the whole polynomial, so each one asks the budget.
mpz_class lower_bound(const FmpzPoly& P, size_t V, IsolationWork& work) {
  const int s0 = fmpz_sgn(coeff_ptr(P, 0));
  if (sign_at(P, 1, work) != s0) return 0;
  // Up to 524288 the search is plain doubling; past it, doubling continues up
  // to a root bound, so a root far out is reached by one shift instead of
  // being approached by unit steps until the work limit ends the search.
  const mpz_class upper = positive_root_upper_bound(P);
  mpz_class k = 1, o = 2;
  bool found = false;
  for (;;) {
    budget_step_or_throw();
    if (sign_at(P, o, work) != s0) {
      found = true;
      break;
    }
    if (o > 500000 && o > upper) break;
    k = o;
    o *= 2;
  }
  if (!found) return positive_root_lower_bound(P);
  while (o - k > 1) {
    budget_step_or_throw();
    mpz_class m = k + (o - k) / 2;
    if (sign_at(P, m, work) == s0) {
      k = m;
    } else {
      o = m;
    }
  }
  mpz_class B = k;
  if (V <= 2) return B;
  while (B >= 1) {
    budget_step_or_throw();
    FmpzPoly R = reversed_scaled(P, B, work);
    if (sign_variations(R) == 0 || sign_variations(shifted(R, 1, work)) == 0) return B;
    B /= 2;
  }
  return 0;
}

struct Item {
  FmpzPoly poly;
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
  if (!it.poly.is_zero()) work.push_back(std::move(it));
}

// The polynomial after a transform, without its content.
FmpzPoly primitive(FmpzPoly P) {
  remove_content(P);
  return P;
}

// Replaces [lo, hi] by an exact root inside it when the root is rational
// with a denominator dividing A.
void sharpen(RootInterval& iv, const FmpzPoly& S) {
  if (iv.lo == iv.hi) return;
  const mpz_class A = abs(integer_from_fmpz(coeff_ptr(S, S.length() - 1)));
  if (mpz_sizeinbase(A.get_mpz_t(), 2) > 128) return;
  const int s_lo = sgn(eval_denominator_cleared(S, iv.lo));
  const int s_hi = sgn(eval_denominator_cleared(S, iv.hi));
  if (s_lo == 0 || s_hi == 0 || s_lo == s_hi) return;
  const mpq_class eps(mpz_class(1), A);
  mpq_class L = iv.lo, H = iv.hi;
  for (int step = 0; step < 512 && H - L >= eps; ++step) {
    budget_poll();
    mpq_class m = (L + H) / 2;
    const int sm = sgn(eval_denominator_cleared(S, m));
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
    if (sgn(eval_denominator_cleared(S, r)) == 0) {
      iv = {r, r};
      return;
    }
  }
}

}  // namespace

mpz_class eval_denominator_cleared(const FmpzPoly& P, const mpq_class& r) {
  Fmpz p = fmpz_from_integer(r.get_num()), q = fmpz_from_integer(r.get_den());
  Fmpz acc, qk, t;
  fmpz_one(qk.get());
  for (int64_t i = P.length(); i-- > 0;) {
    fmpz_mul(acc.get(), acc.get(), p.get());
    fmpz_mul(t.get(), coeff_ptr(P, i), qk.get());
    fmpz_add(acc.get(), acc.get(), t.get());
    fmpz_mul(qk.get(), qk.get(), q.get());
  }
  return integer_from_fmpz(acc);
}

FmpzPoly squarefree_part(const FmpzPoly& P) {
  FmpzPoly D, G, S;
  fmpz_poly_derivative(D.get(), P.get());
  fmpz_poly_gcd(G.get(), P.get(), D.get());
  if (G.degree() < 1) {
    fmpz_poly_set(S.get(), P.get());
    if (fmpz_sgn(fmpz_poly_lead(S.get())) < 0) fmpz_poly_neg(S.get(), S.get());
    return S;
  }
  // P = primpart(G) · S exactly (Gauss's lemma), so the division has no remainder.
  fmpz_poly_primitive_part(G.get(), G.get());
  fmpz_poly_div(S.get(), P.get(), G.get());
  fmpz_poly_primitive_part(S.get(), S.get());
  return S;
}

namespace {

// Works through the items until none is left or the item limit is reached
// (items remain then). Throws TransformTooLarge before an oversized transform.
void isolate_items(std::vector<Item>& work, std::vector<RootInterval>& out, uint64_t& processed, uint64_t item_limit,
                   IsolationWork& spent) {
  while (!work.empty()) {
    if (processed >= item_limit) return;
    ++processed;
    budget_step_or_throw();
    Item it = std::move(work.back());
    work.pop_back();
    if (it.poly.is_zero()) continue;
    FmpzPoly& Q = it.poly;
    if (fmpz_is_zero(coeff_ptr(Q, 0))) {
      mpq_class r = ratio(it.b, it.d);
      out.push_back({r, r});
      fmpz_poly_shift_right(Q.get(), Q.get(), 1);
      push_nonempty(work, Item{std::move(Q), it.a, it.b, it.c, it.d, true});
      continue;
    }
    if (sign_at(Q, 1, spent) == 0) {
      if (it.c + it.d != 0) {
        mpq_class r = ratio(it.a + it.b, it.c + it.d);
        out.push_back({r, r});
      }
      // Q / (x - 1) by synthetic division.
      const int64_t n = Q.length();
      FmpzPoly q;
      fmpz_poly_fit_length(q.get(), n - 1);
      Fmpz acc;
      for (int64_t k = n - 1; k-- > 0;) {
        fmpz_add(acc.get(), acc.get(), coeff_ptr(Q, k + 1));
        fmpz_poly_set_coeff_fmpz(q.get(), k, acc.get());
      }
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
    const mpz_class B = lower_bound(Q, V, spent);
    if (B >= 1) {
      push_nonempty(work, Item{primitive(shifted(Q, B, spent)), it.a, it.a * B + it.b, it.c, it.c * B + it.d, false});
      continue;
    }
    FmpzPoly rev;
    fmpz_poly_reverse(rev.get(), Q.get(), Q.length());
    push_nonempty(work, Item{primitive(shifted(Q, 1, spent)), it.a, it.a + it.b, it.c, it.c + it.d, false});
    push_nonempty(work, Item{primitive(shifted(rev, 1, spent)), it.b, it.a + it.b, it.d, it.c + it.d, false});
  }
}

}  // namespace

std::expected<std::vector<RootInterval>, RealRootErrorKind> isolate_positive_roots(FmpzPoly P, uint64_t item_limit) {
  std::vector<RootInterval> out;
  std::vector<Item> work;
  work.push_back(Item{std::move(P), 1, 0, 0, 1, false});
  uint64_t processed = 0;
  IsolationWork spent{0, isolation_bit_ops_cap()};
  try {
    isolate_items(work, out, processed, item_limit, spent);
  } catch (const TransformTooLarge&) {
    return std::unexpected(RealRootErrorKind{RealRootErrorKind::WorkLimitExceeded, std::nullopt});
  }
  if (!work.empty()) return std::unexpected(RealRootErrorKind{RealRootErrorKind::WorkLimitExceeded, std::nullopt});
  return out;
}

std::expected<std::vector<RootInterval>, RealRootErrorKind> isolate_real_roots(const UniPoly& p) {
  if (p.poly.is_zero()) return std::unexpected(RealRootErrorKind{RealRootErrorKind::ZeroPolynomial, std::nullopt});
  std::vector<RootInterval> out;
  if (p.poly.length() == 1) return out;
  FmpzPoly S = squarefree_part(p.poly);
  if (fmpz_is_zero(coeff_ptr(S, 0))) {
    out.push_back({0, 0});
    fmpz_poly_shift_right(S.get(), S.get(), 1);
  }
  if (S.length() >= 2) {
    auto pos = isolate_positive_roots(S.clone());
    if (!pos) return std::unexpected(pos.error());
    out.insert(out.end(), pos->begin(), pos->end());
    FmpzPoly neg = S.clone();
    for (int64_t i = 1; i < neg.length(); i += 2) fmpz_neg(neg.get()->coeffs + i, neg.get()->coeffs + i);
    auto negs = isolate_positive_roots(std::move(neg));
    if (!negs) return std::unexpected(negs.error());
    for (const auto& iv : *negs) out.push_back({-iv.hi, -iv.lo});
    for (auto& iv : out) {
      budget_poll();
      sharpen(iv, S);
    }
    std::stable_sort(out.begin(), out.end(), [](const RootInterval& a, const RootInterval& b) { return a.lo < b.lo; });
  }
  return out;
}

std::expected<std::vector<RootInterval>, RealRootErrorKind> real_roots(ExprId expr, ExprId var, const ExprPool& pool) {
  budget_poll();
  auto u = UniPoly::from_symbolic_cleared(expr, var, pool);
  if (!u) return std::unexpected(RealRootErrorKind{RealRootErrorKind::NotPolynomial, u.error()});
  return isolate_real_roots(*u);
}

}  // namespace quorvane
