/*
 * Computes Gröbner bases whose coefficients are fractions in the parameters, and evaluates them at
 * parameter values. During a computation, polynomials that are divided by are gathered in a list
 * of sources, which collect_conditions factors into the basis's conditions. specialize refuses a
 * point where a condition vanishes. eliminate reuses compute on permuted slots and merges the
 * conditions of the runs. Parameter exponent overflow is reported through a flag shared per
 * thread, so compute clears it first and checks it as it goes.
 */
#include "ideal/parametric_basis.hpp"

#include <algorithm>
#include <set>

#include "errors/algebra_codes.hpp"
#include "ideal/buchberger.hpp"

namespace quorvane::ideal {

namespace {

// The largest total degree among the terms, 0 for the zero polynomial; compute uses it as the
// sugar of a new element.
uint64_t poly_degree(const ParametricGbPoly& p) {
  uint64_t d = 0;
  for (const auto& [e, c] : p.terms) d = std::max(d, total_degree(e));
  return d;
}

std::expected<ParametricGbPoly, GbFailure> s_polynomial(const ParametricGbPoly& f, const ParametricGbPoly& g,
                                                        MonomialOrder order, std::vector<ParamPoly>& sources) {
  const auto* tf = f.leading_term(order);
  const auto* tg = g.leading_term(order);
  ParametricGbPoly zero{{}, f.n_vars, f.n_params};
  if (!tf || !tg) return zero;
  // The differences below cannot wrap, since the lcm is at least as large in each slot. Leading
  // exponents (2, 1) and (1, 3) give l = (2, 3), uf = (0, 2) and ug = (1, 0).
  const Exponents l = exponents_lcm(tf->first, tg->first);
  Exponents uf(l.size()), ug(l.size());
  for (size_t k = 0; k < l.size(); ++k) {
    uf[k] = l[k] - tf->first[k];
    ug[k] = l[k] - tg->first[k];
  }
  // Dividing by a leading coefficient assumes that its numerator and denominator do not vanish, so
  // both become sources; a coefficient of 1 assumes nothing.
  for (const ParamCoeff* c : {&tf->second, &tg->second})
    if (!c->is_one()) {
      record_condition_source(sources, c->num);
      record_condition_source(sources, c->den);
    }
  const ParamCoeff one = ParamCoeff::one(f.n_params);
  auto df = ParamCoeff::div(one, tf->second);
  auto dg = ParamCoeff::div(one, tg->second);
  if (!df || !dg) return zero;
  auto a = ParametricGbPoly::mul_term(f, *df, uf);
  auto b = ParametricGbPoly::mul_term(g, *dg, ug);
  if (!a || !b) return std::unexpected(exponent_overflow());
  return ParametricGbPoly::add(*a, b->neg());
}

// Reading the flag also clears it, so the caller must act on the error at once; a second call
// would report success.
std::expected<void, GbFailure> check_overflow() {
  if (take_param_exponent_overflow()) return std::unexpected(exponent_overflow());
  return {};
}

}  // namespace

std::string ParamGroebnerError::to_string() const { return coded().message; }

errors::CodedError ParamGroebnerError::coded() const {
  using errors::coded;
  using errors::kParamGroebnerErrors;
  // The numbers are positions in kParamGroebnerErrors and must follow its order, as must the
  // arguments of each message. DegeneratePoint leaves the switch for the last return.
  switch (kind) {
    case Kind::NoGenerators: return coded(kParamGroebnerErrors, 0);
    case Kind::ShapeMismatch:
      return coded(kParamGroebnerErrors, 1,
                   {std::to_string(expected_vars), std::to_string(expected_params), std::to_string(got_vars),
                    std::to_string(got_params)});
    case Kind::WrongValueCount:
      return coded(kParamGroebnerErrors, 2, {std::to_string(expected), std::to_string(got)});
    case Kind::DegeneratePoint: break;
  }
  return coded(kParamGroebnerErrors, 3, {std::to_string(vanishing.size())});
}

// The set removes factors shared between sources and fixes the ascending order. Sources a^2b and
// -2a give just the two conditions a and b, because factors come with a positive leading
// coefficient; constant sources add none.
std::vector<ParamPoly> collect_conditions(const std::vector<ParamPoly>& sources) {
  std::set<ParamPoly> set;
  for (const ParamPoly& s : sources)
    for (ParamPoly& f : s.irreducible_factors()) set.insert(std::move(f));
  return {set.begin(), set.end()};
}

std::expected<ParametricGroebnerBasis, ParamGbFailure> ParametricGroebnerBasis::compute(
    std::vector<ParametricGbPoly> generators, MonomialOrder order) {
  using Err = ParamGroebnerError;
  if (generators.empty()) return std::unexpected(ParamGbFailure{Err{Err::Kind::NoGenerators}});
  const size_t v = generators.front().n_vars, p = generators.front().n_params;
  for (const ParametricGbPoly& g : generators)
    if (g.n_vars != v || g.n_params != p) {
      Err e{Err::Kind::ShapeMismatch};
      e.expected_vars = v;
      e.expected_params = p;
      e.got_vars = g.n_vars;
      e.got_params = g.n_params;
      return std::unexpected(ParamGbFailure{std::move(e)});
    }
  auto fail = [](GbFailure f) { return std::unexpected(ParamGbFailure{std::move(f)}); };
  // Drops a flag left by earlier work on this thread, which would otherwise make this computation
  // fail.
  take_param_exponent_overflow();
  std::vector<ParamPoly> sources;
  // Input denominators are assumed nonzero from the start; constant ones cannot vanish and are
  // skipped.
  for (const ParametricGbPoly& g : generators)
    for (const auto& [e, c] : g.terms)
      if (!c.den.is_single_constant()) sources.push_back(c.den);
  std::vector<ParametricGbPoly> g;
  std::vector<Exponents> lm;
  std::vector<uint64_t> sugar;
  std::vector<CriticalPair> pairs;
  // Keeps g, lm and sugar parallel, so that a pair's indices fit all three. h must be nonzero, as
  // its leading term is dereferenced, and it is moved only after lm and sugar have been read from
  // it.
  auto append = [&](ParametricGbPoly h) {
    lm.push_back(h.leading_term(order)->first);
    sugar.push_back(poly_degree(h));
    g.push_back(std::move(h));
    update_pairs(lm, sugar, pairs, g.size() - 1);
  };
  // Zero generators are skipped; if all are zero, the result is an empty basis, not an error.
  for (ParametricGbPoly& h : generators)
    if (!h.is_zero()) append(h.make_monic(order, sources));
  make_pair_heap(pairs, order);
  while (!pairs.empty()) {
    if (auto t = poll(); !t) return fail(t.error());
    // Checked each round, so a clamped product stops the run before the next pair; the check after
    // the final reduction covers the rest.
    if (auto t = check_overflow(); !t) return fail(t.error());
    const CriticalPair pair = pop_pair(pairs, order);
    auto s = s_polynomial(g[pair.i], g[pair.j], order, sources);
    if (!s) return fail(s.error());
    auto r = parametric_normal_form(*s, g, order, sources);
    if (!r) return fail(r.error());
    if (r->is_zero()) continue;
    if (g.size() >= kMaxBasisSize) return fail(cap_exhausted(kMaxBasisSize, g.size() + 1));
    append(r->make_monic(order, sources));
    // append hands pairs to update_pairs, so the heap order is restored before the next pop.
    make_pair_heap(pairs, order);
  }
  // Reduces each element by all the others. After an erase k stays put, because the next element
  // has moved into that position.
  for (size_t k = 0; k < g.size();) {
    std::vector<ParametricGbPoly> others;
    for (size_t i = 0; i < g.size(); ++i)
      if (i != k) others.push_back(g[i]);
    auto r = parametric_normal_form(g[k], others, order, sources);
    if (!r) return fail(r.error());
    if (r->is_zero()) {
      g.erase(g.begin() + std::ptrdiff_t(k));
      continue;
    }
    g[k] = r->make_monic(order, sources);
    ++k;
  }
  if (auto t = check_overflow(); !t) return fail(t.error());
  return ParametricGroebnerBasis{std::move(g), collect_conditions(sources), v, p, order};
}

std::expected<ParametricGbPoly, GbFailure> ParametricGroebnerBasis::reduce(const ParametricGbPoly& p) const {
  // Sources recorded here are discarded: conditions describes the computation of the basis, not
  // later reductions.
  std::vector<ParamPoly> sources;
  return parametric_normal_form(p, polys, order, sources);
}

std::expected<bool, GbFailure> ParametricGroebnerBasis::contains(const ParametricGbPoly& p) const {
  auto r = reduce(p);
  if (!r) return std::unexpected(r.error());
  return r->is_zero();
}

std::expected<ParametricGroebnerBasis, ParamGbFailure> ParametricGroebnerBasis::eliminate(
    const std::vector<size_t>& slots) const {
  std::vector<size_t> listed;
  // Out-of-range and repeated slots are ignored.
  for (size_t s : slots)
    if (s < n_vars && std::find(listed.begin(), listed.end(), s) == listed.end()) listed.push_back(s);
  std::sort(listed.begin(), listed.end());
  bool prefix = order == MonomialOrder::Lex;
  for (size_t k = 0; k < listed.size(); ++k) prefix = prefix && listed[k] == k;
  auto free_of = [&](const ParametricGbPoly& p, const std::vector<size_t>& which) {
    return std::none_of(p.terms.begin(), p.terms.end(), [&](const auto& t) {
      return std::any_of(which.begin(), which.end(), [&](size_t s) { return s < t.first.size() && t.first[s] != 0; });
    });
  };
  ParametricGroebnerBasis out{{}, conditions, n_vars, n_params, order};
  // In a lex basis whose first slots are the eliminated ones, the elements free of those slots
  // already form a basis of the elimination ideal.
  if (prefix || polys.empty()) {
    for (const ParametricGbPoly& p : polys)
      if (free_of(p, listed)) out.polys.push_back(p);
    return out;
  }
  // Recompute under lex with the eliminated slots moved to the front.
  std::vector<size_t> perm = listed;
  // The other slots follow in ascending order. With n_vars = 3 and slot 2 listed, perm is {2, 0,
  // 1} and its inverse back is {1, 2, 0}.
  for (size_t s = 0; s < n_vars; ++s)
    if (std::find(listed.begin(), listed.end(), s) == listed.end()) perm.push_back(s);
  auto remap = [](const ParametricGbPoly& p, const std::vector<size_t>& idx) {
    ParametricGbPoly q{{}, p.n_vars, p.n_params};
    for (const auto& [e, c] : p.terms) {
      Exponents f(idx.size());
      for (size_t k = 0; k < idx.size(); ++k) f[k] = e[idx[k]];
      q.terms.emplace(std::move(f), c);
    }
    return q;
  };
  std::vector<ParametricGbPoly> moved;
  for (const ParametricGbPoly& p : polys) moved.push_back(remap(p, perm));
  auto lex = compute(std::move(moved), MonomialOrder::Lex);
  if (!lex) return lex;
  std::vector<size_t> back(n_vars), first(listed.size());
  for (size_t i = 0; i < n_vars; ++i) back[perm[i]] = i;
  // In the moved coordinates the eliminated slots are 0 up to listed.size() - 1.
  for (size_t i = 0; i < first.size(); ++i) first[i] = i;
  std::vector<ParametricGbPoly> kept;
  for (const ParametricGbPoly& p : lex->polys)
    if (free_of(p, first)) kept.push_back(remap(p, back));
  std::vector<ParamPoly> merged = conditions;
  merged.insert(merged.end(), lex->conditions.begin(), lex->conditions.end());
  // Under lex no second run is needed, as the remaining slots kept their relative order. An empty
  // kept must not reach compute, which would fail with NoGenerators.
  if (order != MonomialOrder::Lex && !kept.empty()) {
    auto again = compute(std::move(kept), order);
    if (!again) return again;
    kept = std::move(again->polys);
    merged.insert(merged.end(), again->conditions.begin(), again->conditions.end());
  }
  // Merging through a set makes the conditions distinct and ascending again.
  std::set<ParamPoly> all(merged.begin(), merged.end());
  out.polys = std::move(kept);
  out.conditions.assign(all.begin(), all.end());
  return out;
}

std::expected<std::vector<GbPoly>, ParamGroebnerError> ParametricGroebnerBasis::specialize(
    const std::vector<mpq_class>& values) const {
  using Err = ParamGroebnerError;
  // Checked first because sparse_poly_eval would silently take a missing value as 0.
  if (values.size() != n_params) {
    Err e{Err::Kind::WrongValueCount};
    e.expected = n_params;
    e.got = values.size();
    return std::unexpected(std::move(e));
  }
  if (auto v = vanishing_conditions(values); !v.empty()) {
    Err e{Err::Kind::DegeneratePoint};
    e.vanishing = std::move(v);
    return std::unexpected(std::move(e));
  }
  std::vector<GbPoly> out;
  for (const ParametricGbPoly& p : polys) {
    auto s = p.specialize(values);
    if (!s) {
      Err e{Err::Kind::DegeneratePoint};
      // Names the denominators that are zero at this point; one shared by several terms is listed
      // once for each.
      for (const auto& [m, c] : p.terms)
        if (sparse_poly_eval(c.den, values) == 0) e.vanishing.push_back(c.den);
      return std::unexpected(std::move(e));
    }
    out.push_back(std::move(*s));
  }
  return out;
}

// True when there are no conditions. The number of values is not checked here, unlike in
// specialize.
bool ParametricGroebnerBasis::is_regular_at(const std::vector<mpq_class>& values) const {
  return std::none_of(conditions.begin(), conditions.end(),
                      [&](const ParamPoly& c) { return sparse_poly_eval(c, values) == 0; });
}

std::vector<ParamPoly> ParametricGroebnerBasis::vanishing_conditions(const std::vector<mpq_class>& values) const {
  std::vector<ParamPoly> out;
  for (const ParamPoly& c : conditions)
    if (sparse_poly_eval(c, values) == 0) out.push_back(c);
  return out;
}

}  // namespace quorvane::ideal
