/*
 * Looks for polynomials a_0 … a_J in n and X_1 … X_m in n, x_1 … x_m with Σ a_u·P_u/Q_u = Σ
 * (σ_t(X_t/H_t)·p_t/q_t − X_t/H_t), where σ_t replaces x_t by x_t + 1. Once degrees are capped and
 * denominators cleared, the unknown coefficients enter linearly: each owns a column, each monomial
 * a row, and a nullspace vector is a solution. ansatz_search runs probe and turns an oversized
 * product into an empty result.
 */
#include "multisum/ansatz.hpp"

#include <algorithm>
#include <map>

#include "budget/budget.hpp"

namespace quorvane::multisum {

namespace {

using Row = std::vector<mpq_class>;
using RowMap = std::map<MdExponents, Row>;

// A product past the polynomial size caps ends the probe without a hit.
struct TooLarge {};

MdPoly must(std::optional<MdPoly> p) {
  if (!p) throw TooLarge{};
  return std::move(*p);
}

MdPoly times(const MdPoly& a, const MdPoly& b) { return must(MdPoly::mul(a, b)); }

// Rows appear when a monomial is first met, filled with N zeros, so columns may be added in any
// order.
void add_column(RowMap& rows, size_t N, const MdPoly& column, size_t index) {
  for (const auto& [e, c] : column.terms) {
    auto it = rows.find(e);
    if (it == rows.end()) it = rows.emplace(e, Row(N, mpq_class(0))).first;
    it->second[index] += c;
  }
}

// Needs m ≥ 1, J + 1 entries in P and Q, and a pair (p, q) for each of the m shifts.
std::optional<AnsatzHit> probe(size_t J, size_t m, size_t A, size_t D, const std::vector<MdPoly>& P,
                               const std::vector<MdPoly>& Q,
                               const std::vector<std::pair<MdPoly, MdPoly>>& index_quotients, size_t nvars) {
  // box = (D + 1)^(m + 1) counts the monomials of one X_t. Columns hold the a_u first, then the
  // X_t: J = 1, A = 2, m = 1, D = 1 gives 2·3 + 1·4 = 10.
  size_t box = 1;
  for (size_t i = 0; i <= m; ++i) box *= D + 1;
  const size_t a_cols = (J + 1) * (A + 1);
  const size_t N = a_cols + m * box;

  // Products shared by every column.
  const MdPoly one = MdPoly::constant(1, nvars);
  MdPoly L = one;
  for (const MdPoly& q : Q) L = times(L, q);
  std::vector<MdPoly> K(J + 1, one);
  // K[u] is L without the factor Q[u], built by multiplication so that no polynomial division is
  // needed.
  for (size_t u = 0; u <= J; ++u)
    for (size_t i = 0; i <= J; ++i)
      if (i != u) K[u] = times(K[u], Q[i]);
  std::vector<MdPoly> H(m), S(m), W(m);
  // H is the denominator chosen for X_t, S its shift in x_t, and W = H·S·q clears every
  // denominator of the t-th difference.
  for (size_t t = 0; t < m; ++t) {
    const auto& [p, q] = index_quotients[t];
    H[t] = times(q, L);
    S[t] = must(MdPoly::shift(H[t], t + 1, 1));
    W[t] = times(times(H[t], S[t]), q);
  }
  std::vector<MdPoly> E(J + 1);
  // E[u] is the product of all W divided by Q[u]; the division is done by putting K[u] in place of
  // the L inside W[0].
  for (size_t u = 0; u <= J; ++u) {
    const MdPoly& q1 = index_quotients[0].second;
    E[u] = times(times(times(K[u], q1), S[0]), q1);
    for (size_t t = 1; t < m; ++t) E[u] = times(E[u], W[t]);
  }
  std::vector<MdPoly> V(m, one);
  for (size_t t = 0; t < m; ++t)
    for (size_t s = 0; s < m; ++s)
      if (s != t) V[t] = times(V[t], W[s]);

  // Power tables: n^e, x_t^e and (x_t + 1)^e for e = 0 … D.
  std::vector<std::vector<MdPoly>> pw(m + 1), pw1(m + 1);
  for (size_t i = 0; i <= m; ++i) {
    const MdPoly x = MdPoly::variable(i, nvars);
    const MdPoly x1 = MdPoly::add(x, one);
    pw[i] = {one};
    pw1[i] = {one};
    // n^e also serves the coefficients a_u, of degree up to A.
    const size_t top = i == 0 ? std::max(A, D) : D;
    for (size_t e = 1; e <= top; ++e) {
      pw[i].push_back(times(pw[i].back(), x));
      pw1[i].push_back(times(pw1[i].back(), x1));
    }
  }

  RowMap rows;
  for (size_t u = 0; u <= J; ++u)
    for (size_t e = 0; e <= A; ++e) {
      budget_poll();
      add_column(rows, N, times(times(pw[0][e], P[u]), E[u]), u * (A + 1) + e);
    }
  std::vector<size_t> digits(m + 1);
  for (size_t r = 0; r < box; ++r) {
    // r is read as m + 1 digits in base D + 1, the last variable fastest: for D = 1, m = 1, r = 2
    // gives (1, 0), the monomial n. The decoding of a solution below must use the same order.
    size_t rest = r;
    for (size_t j = m + 1; j-- > 0;) {
      digits[j] = rest % (D + 1);
      rest /= D + 1;
    }
    for (size_t t = 1; t <= m; ++t) {
      budget_poll();
      MdPoly mu = one, sigma_mu = one;
      for (size_t i = 0; i <= m; ++i) {
        mu = times(mu, pw[i][digits[i]]);
        sigma_mu = times(sigma_mu, i == t ? pw1[i][digits[i]] : pw[i][digits[i]]);
      }
      const auto& [p, q] = index_quotients[t - 1];
      const MdPoly shifted = times(times(sigma_mu, p), H[t - 1]);
      const MdPoly plain = times(times(mu, S[t - 1]), q);
      // V supplies the W factors of the other differences; the sign moves the certificate side
      // over, so a solution makes the whole sum zero.
      const MdPoly column = MdPoly::neg(times(MdPoly::add(shifted, MdPoly::neg(plain)), V[t - 1]));
      add_column(rows, N, column, a_cols + (t - 1) * box + r);
    }
  }

  // Reduced row echelon form over Q.
  std::vector<Row> M;
  M.reserve(rows.size());
  for (auto& [e, row] : rows) M.push_back(std::move(row));
  const size_t R = M.size();
  std::vector<size_t> pivot_col;
  size_t r = 0;
  std::vector<bool> is_pivot(N, false);
  for (size_t c = 0; c < N && r < R; ++c) {
    budget_poll();
    // Arithmetic is exact, so the first nonzero entry serves as pivot.
    size_t i = r;
    while (i < R && M[i][c] == 0) ++i;
    if (i == R) continue;
    std::swap(M[i], M[r]);
    const mpq_class inv = 1 / M[r][c];
    for (size_t j = c; j < N; ++j) M[r][j] *= inv;
    for (size_t k = 0; k < R; ++k) {
      if (k == r || M[k][c] == 0) continue;
      // The factor is copied because the first pass of the loop overwrites M[k][c].
      const mpq_class f = M[k][c];
      for (size_t j = c; j < N; ++j) M[k][j] -= f * M[r][j];
    }
    pivot_col.push_back(c);
    is_pivot[c] = true;
    ++r;
  }

  // The first nullspace vector whose a_J is not zero.
  for (size_t f = 0; f < N; ++f) {
    if (is_pivot[f]) continue;
    std::vector<mpq_class> v(N, mpq_class(0));
    // One free unknown is set to 1, the other free ones to 0, and the pivot rows give the rest.
    // These vectors span the nullspace, so if a solution with nonzero a_J exists, one of them has
    // it.
    v[f] = 1;
    for (size_t k = 0; k < pivot_col.size(); ++k) v[pivot_col[k]] = -M[k][f];
    bool a_J_nonzero = false;
    for (size_t e = 0; e <= A; ++e) a_J_nonzero = a_J_nonzero || v[J * (A + 1) + e] != 0;
    if (!a_J_nonzero) continue;
    // The vector is scaled to coprime integers with its last nonzero entry positive: (1/2, −3/4,
    // 0) becomes (2, −3, 0) and then (−2, 3, 0).
    mpz_class l = 1, g = 0;
    for (const auto& x : v) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), x.get_den_mpz_t());
    for (auto& x : v) x *= l;
    for (const auto& x : v) mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), x.get_num_mpz_t());
    if (g != 0 && g != 1)
      for (auto& x : v) x /= g;
    for (size_t k = N; k-- > 0;)
      if (v[k] != 0) {
        if (v[k] < 0)
          for (auto& x : v) x = -x;
        break;
      }
    AnsatzHit hit;
    hit.order = J;
    for (size_t u = 0; u <= J; ++u) {
      MdPoly a;
      for (size_t e = 0; e <= A; ++e)
        if (v[u * (A + 1) + e] != 0) a = MdPoly::add(a, MdPoly::scale(pw[0][e], v[u * (A + 1) + e]));
      hit.coeffs.push_back(std::move(a));
    }
    for (size_t t = 1; t <= m; ++t) {
      MdPoly X;
      for (size_t rr = 0; rr < box; ++rr) {
        const mpq_class& c = v[a_cols + (t - 1) * box + rr];
        if (c == 0) continue;
        size_t rest = rr;
        for (size_t j = m + 1; j-- > 0;) {
          digits[j] = rest % (D + 1);
          rest /= D + 1;
        }
        MdPoly mu = one;
        for (size_t i = 0; i <= m; ++i) mu = times(mu, pw[i][digits[i]]);
        X = MdPoly::add(X, MdPoly::scale(mu, c));
      }
      // The certificate is kept as numerator and denominator, without cancelling common factors.
      hit.certs.push_back({std::move(X), H[t - 1]});
    }
    return hit;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AnsatzHit> ansatz_search(size_t J, size_t m, size_t A, size_t D, const std::vector<MdPoly>& P,
                                       const std::vector<MdPoly>& Q,
                                       const std::vector<std::pair<MdPoly, MdPoly>>& index_quotients, size_t nvars) {
  try {
    return probe(J, m, A, D, P, Q, index_quotients, nvars);
  } catch (const TooLarge&) {
    return std::nullopt;
  }
}

}  // namespace quorvane::multisum
