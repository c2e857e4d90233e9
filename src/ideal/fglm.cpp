#include "ideal/fglm.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <deque>
#include <queue>

#include "ideal/buchberger.hpp"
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

using Vec = std::vector<mpq_class>;

// Incremental row echelon form over the rationals, each row remembered as a
// combination of the basis monomials' coordinate vectors.
struct Echelon {
  std::vector<Vec> rows;
  std::vector<size_t> pivots;
  std::vector<Vec> combos;

  // Absent when v was independent (then stored); else its coefficients.
  std::optional<Vec> insert_or_express(Vec v) {
    const size_t count = rows.size();
    Vec lambda(count);
    for (size_t k = 0; k < count; ++k) {
      const mpq_class x = v[pivots[k]];
      if (x == 0) continue;
      lambda[k] = x;
      for (size_t t = 0; t < v.size(); ++t)
        if (rows[k][t] != 0) v[t] -= x * rows[k][t];
    }
    auto combine = [&](size_t t) {
      mpq_class s = 0;
      for (size_t k = 0; k < count; ++k)
        if (lambda[k] != 0 && t < combos[k].size()) s += lambda[k] * combos[k][t];
      return s;
    };
    const auto nz = std::find_if(v.begin(), v.end(), [](const mpq_class& x) { return x != 0; });
    if (nz == v.end()) {
      Vec c(count);
      for (size_t t = 0; t < count; ++t) c[t] = combine(t);
      return c;
    }
    const size_t pi = size_t(nz - v.begin());
    const mpq_class p = v[pi];
    for (mpq_class& x : v) x /= p;
    Vec w(count + 1);
    w[count] = 1 / p;
    for (size_t t = 0; t < count; ++t) w[t] = -combine(t) / p;
    rows.push_back(std::move(v));
    pivots.push_back(pi);
    combos.push_back(std::move(w));
    return std::nullopt;
  }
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

std::expected<std::optional<std::vector<GbPoly>>, GbFailure> fglm(const std::vector<GbPoly>& g, size_t n) {
  using Out = std::optional<std::vector<GbPoly>>;
  if (n <= 1) return Out(g);
  auto stairs = standard_monomials(g, n);
  if (!stairs) return std::unexpected(stairs.error());
  if (!*stairs) return Out();
  const std::vector<Exponents>& staircase = **stairs;
  const size_t d = staircase.size();
  if (d == 0) return Out(std::vector<GbPoly>{GbPoly::constant(1, n)});
  absl::flat_hash_map<Exponents, size_t> index;
  for (size_t i = 0; i < d; ++i) index.emplace(staircase[i], i);

  const Ring ring{n, MonomialOrder::Grevlex};
  std::vector<ZPoly> zg;
  for (const GbPoly& p : g)
    if (!p.is_zero()) zg.push_back(to_zpoly(p, ring));
  ReducerSet reducers(ring);
  for (const ZPoly& p : zg) reducers.add(&p);

  // Normal forms of the basis monomials found, as polynomials (for the successors).
  std::vector<GbPoly> basis_nf;
  std::vector<Exponents> basis, lex_leads;
  std::vector<GbPoly> found;
  Echelon echelon;
  struct Origin {
    size_t parent;
    size_t var;
  };
  absl::flat_hash_map<Exponents, Origin> origin;
  std::priority_queue<Exponents, std::vector<Exponents>, LexGreater> queue;
  const uint64_t limit = uint64_t(d) * (n + 2) + 200;
  uint64_t taken = 0;

  auto coordinates = [&](const GbPoly& nf) {
    Vec v(d);
    for (const auto& [e, c] : nf.terms)
      if (auto it = index.find(e); it != index.end()) v[it->second] = c;
    return v;
  };
  auto enqueue_successors = [&](const Exponents& m, size_t parent) {
    for (size_t k = 0; k < n; ++k) {
      Exponents next = m;
      ++next[k];
      if (divisible_by_any(lex_leads, next) || origin.contains(next)) continue;
      origin.emplace(next, Origin{parent, k});
      queue.push(std::move(next));
    }
  };

  const Exponents one(n, 0);
  origin.emplace(one, Origin{0, n});
  echelon.insert_or_express(coordinates(GbPoly::constant(1, n)));
  basis.push_back(one);
  basis_nf.push_back(GbPoly::constant(1, n));
  enqueue_successors(one, 0);
  while (!queue.empty()) {
    if (auto t = poll(); !t) return std::unexpected(t.error());
    Exponents m = queue.top();
    queue.pop();
    if (++taken > limit) return Out();
    const Origin from = origin.at(m);
    auto shifted = GbPoly::mul(basis_nf[from.parent], GbPoly::variable(n, from.var));
    if (!shifted) return std::unexpected(shifted.error());
    mpq_class scale = 1;
    auto rem = reduce_full(to_zpoly(*shifted, ring, &scale), reducers, ring, &scale);
    if (!rem) return std::unexpected(rem.error());
    GbPoly nf = to_gbpoly(*rem, ring, scale);
    auto dependence = echelon.insert_or_express(coordinates(nf));
    if (!dependence) {
      basis.push_back(m);
      basis_nf.push_back(std::move(nf));
      enqueue_successors(m, basis.size() - 1);
      continue;
    }
    GbPoly p = GbPoly::monomial(m);
    for (size_t t = 0; t < dependence->size(); ++t)
      if ((*dependence)[t] != 0) p = GbPoly::add(p, GbPoly::from_term(basis[t], -(*dependence)[t]));
    found.push_back(std::move(p));
    lex_leads.push_back(std::move(m));
  }
  if (basis.size() < d) return Out();
  const Ring lex{n, MonomialOrder::Lex};
  std::vector<ZPoly> zf;
  for (const GbPoly& p : found) zf.push_back(to_zpoly(p, lex));
  auto reduced = reduce_basis(std::move(zf), lex);
  if (!reduced) return std::unexpected(reduced.error());
  std::vector<GbPoly> out;
  for (const ZPoly& p : *reduced) out.push_back(to_monic_gbpoly(p, lex));
  return Out(std::move(out));
}

std::expected<GroebnerBasis, GbFailure> groebner_lex_via_fglm(std::vector<GbPoly> polys) {
  if (!polys.empty() && polys.front().n_vars > 1) {
    const size_t n = polys.front().n_vars;
    auto g = buchberger(polys, MonomialOrder::Grevlex);
    if (!g) return std::unexpected(g.error());
    if (is_zero_dimensional(*g, n)) {
      auto r = fglm(*g, n);
      if (!r) return std::unexpected(r.error());
      if (*r) return GroebnerBasis{std::move(**r), MonomialOrder::Lex};
    }
  }
  return from_buchberger(std::move(polys), MonomialOrder::Lex);
}

}  // namespace quorvane::ideal
