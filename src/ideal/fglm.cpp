#include "ideal/fglm.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <flint/fmpz_mat.h>
#include <flint/nmod_vec.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <deque>
#include <queue>

#include "flint/fmpz_mat.hpp"
#include "ideal/modular_basis.hpp"
#include "ideal/zpoly.hpp"

namespace quorvane::ideal {

namespace {

bool is_pure_power_of(const Exponents& e, size_t s) {
  if (s >= e.size() || e[s] == 0) return false;
  for (size_t k = 0; k < e.size(); ++k)
    if (k != s && e[k] != 0) return false;
  return true;
}

std::vector<Exponents> grevlex_leads(const std::vector<GbPoly>& g) {
  std::vector<Exponents> out;
  for (const GbPoly& p : g)
    if (auto lm = p.leading_monomial(MonomialOrder::Grevlex)) out.push_back(std::move(*lm));
  return out;
}

bool divisible_by_any(const std::vector<Exponents>& leads, const Exponents& m) {
  for (const Exponents& l : leads)
    if (divides(l, m)) return true;
  return false;
}

// Linear independence decided modulo a word-size prime, one vector at a time;
// each stored row has its pivot entry 1. Vectors independent modulo p are
// independent over Q; the converse fails only for a prime dividing some minor,
// and the certificate of the lifted basis catches such a prime.
class ModEchelon {
 public:
  explicit ModEchelon(nmod_t mod) : mod_(mod) {}

  // Stores v and returns true when it is independent of the rows stored.
  bool insert(std::vector<mp_limb_t> v) {
    const slong len = slong(v.size());
    for (size_t k = 0; k < rows_.size(); ++k)
      if (const mp_limb_t x = v[pivots_[k]]; x != 0)
        _nmod_vec_scalar_addmul_nmod(v.data(), rows_[k].data(), len, nmod_neg(x, mod_), mod_);
    const auto nz = std::find_if(v.begin(), v.end(), [](mp_limb_t x) { return x != 0; });
    if (nz == v.end()) return false;
    pivots_.push_back(size_t(nz - v.begin()));
    _nmod_vec_scalar_mul_nmod(v.data(), v.data(), len, n_invmod(*nz, mod_.n), mod_);
    rows_.push_back(std::move(v));
    return true;
  }

 private:
  nmod_t mod_;
  std::vector<std::vector<mp_limb_t>> rows_;
  std::vector<size_t> pivots_;
};

// The normal form of a monomial modulo the grevlex basis: nf / scale, with nf
// primitive, and the staircase position of each of its terms.
struct NormalForm {
  ZPoly nf;
  mpq_class scale;
  std::vector<size_t> at;

  NormalForm() = default;
  // gmpxx does not mark its moves noexcept; without this, growing a vector
  // would copy, and ZPoly cannot be copied.
  NormalForm(NormalForm&&) noexcept = default;
  NormalForm& operator=(NormalForm&&) noexcept = default;
};

// What a walk found: the basis monomials of the quotient and the lex leading
// monomials that no earlier one divides, in the order taken, with their normal forms.
struct Walk {
  std::vector<Exponents> basis, leads;
  std::vector<NormalForm> basis_nf, lead_nf;
};

struct LexGreater {
  bool operator()(const Exponents& a, const Exponents& b) const {
    return compare_monomials(MonomialOrder::Lex, a, b) == std::strong_ordering::greater;
  }
};

}  // namespace

bool is_zero_dimensional(const std::vector<GbPoly>& g, size_t n) {
  if (n == 0) return true;
  if (g.empty()) return false;
  const std::vector<Exponents> leads = grevlex_leads(g);
  for (size_t s = 0; s < n; ++s)
    if (std::none_of(leads.begin(), leads.end(), [&](const Exponents& e) { return is_pure_power_of(e, s); }))
      return false;
  return true;
}

std::expected<std::optional<std::vector<Exponents>>, GbFailure> standard_monomials(const std::vector<GbPoly>& g,
                                                                                    size_t n) {
  const std::vector<Exponents> leads = grevlex_leads(g);
  std::vector<Exponents> found;
  const Exponents one(n, 0);
  if (divisible_by_any(leads, one)) return std::optional<std::vector<Exponents>>(std::vector<Exponents>{});
  absl::flat_hash_set<Exponents> seen{one};
  std::deque<Exponents> frontier{one};
  while (!frontier.empty()) {
    if (auto t = poll(); !t) return std::unexpected(t.error());
    Exponents m = std::move(frontier.front());
    frontier.pop_front();
    if (total_degree(m) >= kStaircaseDegreeLimit) return std::optional<std::vector<Exponents>>();
    for (size_t k = 0; k < n; ++k) {
      Exponents next = m;
      ++next[k];
      if (divisible_by_any(leads, next) || !seen.insert(next).second) continue;
      frontier.push_back(std::move(next));
    }
    found.push_back(std::move(m));
    if (found.size() > kMaxStaircase) return std::unexpected(cap_exhausted(kMaxStaircase, found.size()));
  }
  std::sort(found.begin(), found.end(), [](const Exponents& a, const Exponents& b) {
    return compare_monomials(MonomialOrder::Grevlex, a, b) == std::strong_ordering::less;
  });
  return std::optional<std::vector<Exponents>>(std::move(found));
}

namespace {

// Word-size primes a conversion tries before it gives up.
constexpr size_t kFglmPrimes = 3;
constexpr size_t kNotStandard = size_t(-1);

// One change of order. The walk of monomials runs with its independence
// decisions taken modulo a prime; the lex basis is then solved for over Q from
// the exact normal forms and returned only with a certificate (see `lift`).
class Conversion {
 public:
  Conversion(const std::vector<GbPoly>& g, size_t n, const std::vector<Exponents>& staircase)
      : n_(n), d_(staircase.size()), ring_{n, MonomialOrder::Grevlex}, reducers_(ring_) {
    for (const GbPoly& p : g)
      if (!p.is_zero()) zg_.push_back(to_zpoly(p, ring_));
    for (const ZPoly& p : zg_) reducers_.add(&p);
    for (const Exponents& e : staircase) {
      const std::vector<uint32_t> m = ring_.pack(e);
      stairs_.insert(stairs_.end(), m.begin(), m.end());
    }
  }
  // The reducer set points into zg_.
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // The walk with decisions modulo p; absent when it ends before finding the
  // whole quotient basis or takes more monomials than the limit.
  std::expected<std::optional<Walk>, GbFailure> walk(mp_limb_t p) const;
  // The reduced lex basis from a complete walk, certified; absent when the
  // certificate fails (the prime took a wrong decision).
  std::expected<std::optional<std::vector<GbPoly>>, GbFailure> lift(const Walk& w) const;

 private:
  const uint32_t* stair(size_t i) const { return stairs_.data() + i * ring_.stride(); }
  NormalForm one() const;
  std::expected<NormalForm, GbFailure> times_variable(const NormalForm& f, size_t var) const;
  std::vector<size_t> positions(const ZPoly& p) const;
  std::vector<mp_limb_t> image(const NormalForm& f, nmod_t mod) const;
  void fill_column(FmpzMat& m, slong col, const NormalForm& f) const;

  size_t n_, d_;
  Ring ring_;
  std::vector<ZPoly> zg_;
  ReducerSet reducers_;
  std::vector<uint32_t> stairs_;  // the staircase packed, ascending under grevlex
};

NormalForm Conversion::one() const {
  NormalForm f;
  Fmpz c;
  fmpz_one(c.get());
  f.nf.push(ring_, ring_.pack(Exponents(n_, 0)).data(), std::move(c));
  f.scale = 1;
  f.at = positions(f.nf);
  return f;
}

// Terms descending against the ascending staircase: one merge. After a normal
// form modulo the basis every monomial is standard; one that is not is ignored.
std::vector<size_t> Conversion::positions(const ZPoly& p) const {
  std::vector<size_t> at(p.size(), kNotStandard);
  size_t i = d_;
  for (size_t t = 0; t < p.size(); ++t) {
    while (i > 0 && ring_.compare(stair(i - 1), p.mon(ring_, t)) > 0) --i;
    if (i > 0 && ring_.compare(stair(i - 1), p.mon(ring_, t)) == 0) at[t] = i - 1;
  }
  return at;
}

std::expected<NormalForm, GbFailure> Conversion::times_variable(const NormalForm& f, size_t var) const {
  Exponents e(n_, 0);
  e[var] = 1;
  const std::vector<uint32_t> x = ring_.pack(e);
  // A monomial order is compatible with products: the shifted terms stay descending.
  ZPoly shifted;
  shifted.mons.resize(f.nf.mons.size());
  for (size_t i = 0; i < f.nf.size(); ++i) {
    if (!ring_.multiply(x.data(), f.nf.mon(ring_, i), shifted.mons.data() + i * ring_.stride()))
      return std::unexpected(exponent_overflow());
    Fmpz c;
    fmpz_set(c.get(), f.nf.coeffs[i].get());
    shifted.coeffs.push_back(std::move(c));
  }
  NormalForm out;
  out.scale = f.scale;
  auto rem = reduce_full(std::move(shifted), reducers_, ring_, &out.scale);
  if (!rem) return std::unexpected(rem.error());
  out.nf = std::move(*rem);
  // The content the fraction-free steps gathered moves into the scale.
  Fmpz content;
  for (const Fmpz& c : out.nf.coeffs) fmpz_gcd(content.get(), content.get(), c.get());
  if (!fmpz_is_zero(content.get()) && !fmpz_is_one(content.get())) {
    for (Fmpz& c : out.nf.coeffs) fmpz_divexact(c.get(), c.get(), content.get());
    out.scale /= mpq_class(integer_from_fmpz(content.get()));
  }
  out.at = positions(out.nf);
  return out;
}

// The coordinate vector modulo p, up to the non-zero factor of the scale:
// enough to decide independence.
std::vector<mp_limb_t> Conversion::image(const NormalForm& f, nmod_t mod) const {
  std::vector<mp_limb_t> v(d_, 0);
  for (size_t t = 0; t < f.nf.size(); ++t)
    if (f.at[t] != kNotStandard) v[f.at[t]] = fmpz_fdiv_ui(f.nf.coeffs[t].get(), mod.n);
  return v;
}

void Conversion::fill_column(FmpzMat& m, slong col, const NormalForm& f) const {
  for (size_t t = 0; t < f.nf.size(); ++t)
    if (f.at[t] != kNotStandard) fmpz_set(m.at(slong(f.at[t]), col), f.nf.coeffs[t].get());
}

std::expected<std::optional<Walk>, GbFailure> Conversion::walk(mp_limb_t p) const {
  nmod_t mod;
  nmod_init(&mod, p);
  ModEchelon echelon(mod);
  Walk w;
  struct Origin {
    size_t parent;
    size_t var;
  };
  absl::flat_hash_map<Exponents, Origin> origin;
  std::priority_queue<Exponents, std::vector<Exponents>, LexGreater> queue;
  auto enqueue_successors = [&](const Exponents& m, size_t parent) {
    for (size_t k = 0; k < n_; ++k) {
      Exponents next = m;
      ++next[k];
      if (divisible_by_any(w.leads, next) || origin.contains(next)) continue;
      origin.emplace(next, Origin{parent, k});
      queue.push(std::move(next));
    }
  };
  const Exponents unit(n_, 0);
  origin.emplace(unit, Origin{0, n_});
  NormalForm first = one();
  echelon.insert(image(first, mod));
  w.basis.push_back(unit);
  w.basis_nf.push_back(std::move(first));
  enqueue_successors(unit, 0);
  const uint64_t limit = uint64_t(d_) * (n_ + 2) + 200;
  uint64_t taken = 0;
  while (!queue.empty()) {
    if (auto t = poll(); !t) return std::unexpected(t.error());
    Exponents m = queue.top();
    queue.pop();
    if (++taken > limit) return std::nullopt;
    // Queued before a divisor was found: its polynomial is not in the reduced basis.
    if (divisible_by_any(w.leads, m)) continue;
    const Origin from = origin.at(m);
    auto nf = times_variable(w.basis_nf[from.parent], from.var);
    if (!nf) return std::unexpected(nf.error());
    if (echelon.insert(image(*nf, mod))) {
      w.basis.push_back(m);
      w.basis_nf.push_back(std::move(*nf));
      enqueue_successors(m, w.basis.size() - 1);
    } else {
      w.leads.push_back(std::move(m));
      w.lead_nf.push_back(std::move(*nf));
    }
  }
  if (w.basis.size() < d_) return std::nullopt;
  return w;
}

// Whether the monomials that no element of `leads` divides are exactly `basis`.
std::expected<bool, GbFailure> staircase_is(const std::vector<Exponents>& leads, const std::vector<Exponents>& basis,
                                            size_t n) {
  const absl::flat_hash_set<Exponents> in_basis(basis.begin(), basis.end());
  const Exponents unit(n, 0);
  if (divisible_by_any(leads, unit)) return basis.empty();
  absl::flat_hash_set<Exponents> seen{unit};
  std::deque<Exponents> frontier{unit};
  size_t count = 0;
  while (!frontier.empty()) {
    if (auto t = poll(); !t) return std::unexpected(t.error());
    Exponents m = std::move(frontier.front());
    frontier.pop_front();
    if (!in_basis.contains(m)) return false;
    ++count;
    for (size_t k = 0; k < n; ++k) {
      Exponents next = m;
      ++next[k];
      if (divisible_by_any(leads, next) || !seen.insert(next).second) continue;
      frontier.push_back(std::move(next));
    }
  }
  return count == basis.size();
}

// Solves nf(lead) = Σ c_t·nf(basis_t) over Q for every lead at once and checks
// the solution by multiplying back. Each x^lead − Σ c_t·x^basis_t is then in the
// ideal; with lex leading monomial the lead, the basis monomials as the
// staircase of the leads, and as many of them as the quotient has dimensions,
// these polynomials are the reduced lex basis of the ideal, whatever the prime.
std::expected<std::optional<std::vector<GbPoly>>, GbFailure> Conversion::lift(const Walk& w) const {
  const slong d = slong(d_), k = slong(w.leads.size());
  FmpzMat a(d, d), rhs(d, k), x(d, k), back(d, k);
  for (slong t = 0; t < d; ++t) fill_column(a, t, w.basis_nf[size_t(t)]);
  for (slong j = 0; j < k; ++j) fill_column(rhs, j, w.lead_nf[size_t(j)]);
  Fmpz den;
  if (auto t = poll(); !t) return std::unexpected(t.error());
  if (!fmpz_mat_solve(x.get(), den.get(), a.get(), rhs.get())) return std::nullopt;
  if (auto t = poll(); !t) return std::unexpected(t.error());
  fmpz_mat_mul(back.get(), a.get(), x.get());
  fmpz_mat_scalar_mul_fmpz(rhs.get(), rhs.get(), den.get());
  if (!fmpz_mat_equal(back.get(), rhs.get())) return std::nullopt;
  if (auto t = poll(); !t) return std::unexpected(t.error());
  auto staircase = staircase_is(w.leads, w.basis, n_);
  if (!staircase) return std::unexpected(staircase.error());
  if (!*staircase) return std::nullopt;
  const mpq_class den_q(integer_from_fmpz(den.get()));
  std::vector<GbPoly> out;
  for (slong j = 0; j < k; ++j) {
    const Exponents& lead = w.leads[size_t(j)];
    GbPoly p = GbPoly::monomial(lead);
    const mpq_class per_lead = den_q * w.lead_nf[size_t(j)].scale;
    for (slong t = 0; t < d; ++t) {
      if (fmpz_is_zero(x.at(t, j))) continue;
      const Exponents& b = w.basis[size_t(t)];
      if (compare_monomials(MonomialOrder::Lex, b, lead) != std::strong_ordering::less) return std::nullopt;
      const mpq_class c = mpq_class(integer_from_fmpz(x.at(t, j))) * w.basis_nf[size_t(t)].scale / per_lead;
      p.terms.emplace(b, -c);
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

std::expected<std::optional<std::vector<GbPoly>>, GbFailure> fglm(const std::vector<GbPoly>& g, size_t n,
                                                                   const std::vector<mp_limb_t>& pinned) {
  using Out = std::optional<std::vector<GbPoly>>;
  if (n <= 1) return Out(g);
  auto stairs = standard_monomials(g, n);
  if (!stairs) return std::unexpected(stairs.error());
  if (!*stairs) return Out();
  if ((*stairs)->empty()) return Out(std::vector<GbPoly>{GbPoly::constant(1, n)});
  const Conversion conversion(g, n, **stairs);
  for (size_t tried = 0; tried < kFglmPrimes; ++tried) {
    auto walk = conversion.walk(tried < pinned.size() ? pinned[tried] : random_prime());
    if (!walk) return std::unexpected(walk.error());
    if (!*walk) continue;
    auto basis = conversion.lift(**walk);
    if (!basis) return std::unexpected(basis.error());
    if (*basis) return basis;
  }
  return Out();
}

std::expected<GroebnerBasis, GbFailure> groebner_lex_via_fglm(std::vector<GbPoly> polys, BasisEngine engine) {
  if (!polys.empty() && polys.front().n_vars > 1) {
    const size_t n = polys.front().n_vars;
    auto g = engine(polys, MonomialOrder::Grevlex);
    if (!g) return std::unexpected(g.error());
    if (is_zero_dimensional(*g, n)) {
      auto r = fglm(*g, n);
      if (!r) return std::unexpected(r.error());
      if (*r) return GroebnerBasis{std::move(**r), MonomialOrder::Lex};
    }
  }
  auto lex = engine(std::move(polys), MonomialOrder::Lex);
  if (!lex) return std::unexpected(lex.error());
  return GroebnerBasis{std::move(*lex), MonomialOrder::Lex};
}

}  // namespace quorvane::ideal
