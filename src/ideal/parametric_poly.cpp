#include "ideal/parametric_poly.hpp"

namespace quorvane::ideal {

void record_condition_source(std::vector<ParamPoly>& sources, const ParamPoly& p) {
  if (p.is_zero() || p.is_single_constant()) return;
  sources.push_back(p);
}

std::optional<ParametricGbPoly> ParametricGbPoly::from_gbpoly(const GbPoly& g, size_t n_vars, size_t n_params) {
  if (n_vars + n_params != g.n_vars) return std::nullopt;
  ParametricGbPoly out{{}, n_vars, n_params};
  for (const auto& [e, c] : g.terms) {
    if (c == 0) continue;
    Exponents ring(e.begin(), e.begin() + std::ptrdiff_t(n_vars));
    ParamPoly mono{{{Exponents(e.begin() + std::ptrdiff_t(n_vars), e.end()), mpz_class(1)}}, n_params};
    const ParamCoeff term = ParamCoeff::mul(ParamCoeff::from_rational(c, n_params), ParamCoeff::from_poly(mono));
    auto [it, inserted] = out.terms.try_emplace(std::move(ring), ParamCoeff::zero(n_params));
    it->second = ParamCoeff::add(it->second, term);
  }
  std::erase_if(out.terms, [](const auto& t) { return t.second.is_zero(); });
  return out;
}

std::optional<GbPoly> ParametricGbPoly::specialize(const std::vector<mpq_class>& values) const {
  GbPoly out = GbPoly::zero(n_vars);
  for (const auto& [e, c] : terms) {
    auto v = param_coeff_eval(c, values);
    if (!v) return std::nullopt;
    if (*v != 0) out.terms.emplace(e, std::move(*v));
  }
  return out;
}

const std::pair<const Exponents, ParamCoeff>* ParametricGbPoly::leading_term(MonomialOrder order) const {
  const std::pair<const Exponents, ParamCoeff>* best = nullptr;
  for (const auto& t : terms)
    if (!best || compare_monomials(order, best->first, t.first) != std::strong_ordering::greater) best = &t;
  return best;
}

ParametricGbPoly ParametricGbPoly::add(const ParametricGbPoly& a, const ParametricGbPoly& b) {
  ParametricGbPoly out = a;
  for (const auto& [e, c] : b.terms) {
    auto [it, inserted] = out.terms.try_emplace(e, c);
    if (inserted) continue;
    it->second = ParamCoeff::add(it->second, c);
    if (it->second.is_zero()) out.terms.erase(it);
  }
  return out;
}

std::optional<ParametricGbPoly> ParametricGbPoly::mul_term(const ParametricGbPoly& p, const ParamCoeff& c,
                                                           const Exponents& s) {
  ParametricGbPoly out{{}, p.n_vars, p.n_params};
  for (const auto& [e, d] : p.terms) {
    auto sum = exponents_sum(e, s);
    if (!sum) return std::nullopt;
    ParamCoeff v = ParamCoeff::mul(d, c);
    if (!v.is_zero()) out.terms.emplace(std::move(*sum), std::move(v));
  }
  return out;
}

ParametricGbPoly ParametricGbPoly::neg() const {
  ParametricGbPoly out = *this;
  for (auto& [e, c] : out.terms) c = c.neg();
  return out;
}

ParametricGbPoly ParametricGbPoly::make_monic(MonomialOrder order, std::vector<ParamPoly>& sources) const {
  const auto* lt = leading_term(order);
  if (!lt || lt->second.is_one()) return *this;
  record_condition_source(sources, lt->second.num);
  record_condition_source(sources, lt->second.den);
  const ParamCoeff inverse = ParamCoeff::normalize_sign(lt->second.den, lt->second.num);
  ParametricGbPoly out{{}, n_vars, n_params};
  for (const auto& [e, c] : terms) out.terms.emplace(e, ParamCoeff::mul(c, inverse));
  return out;
}

namespace {

// The word operations a coefficient's arithmetic is charged: its limbs, and
// for each term the map node with its exponents and integer that the step
// allocates, copies and frees (about a microsecond: some fifty steps, where
// the step limit is about a second of work).
constexpr uint64_t kStepsPerTerm = 48;

uint64_t limbs(const ParamPoly& p) {
  uint64_t n = 0;
  for (const auto& [e, c] : p.terms) n += mpz_size(c.get_mpz_t()) + kStepsPerTerm * kWordOpsPerStep;
  return n;
}

uint64_t limbs(const ParamCoeff& c) { return limbs(c.num) + limbs(c.den); }

// work -= q·x^shift·divisor in place, touching only the divisor's terms (a
// copy of the whole remainder per step made a long reduction quadratic). The
// divisor's leading term is skipped: its product cancels work's leading term,
// which the caller erases. Returns the limbs of the arithmetic done; absent
// when an exponent passes 2^32 - 1.
std::optional<uint64_t> subtract_multiple(ParametricGbPoly& work, const ParametricGbPoly& divisor,
                                          const Exponents& divisor_lm, const ParamCoeff& q, const Exponents& shift) {
  const uint64_t q_limbs = limbs(q);
  uint64_t ops = 0;
  for (const auto& [e, d] : divisor.terms) {
    if (e == divisor_lm) continue;
    auto at = exponents_sum(e, shift);
    if (!at) return std::nullopt;
    ParamCoeff v = ParamCoeff::mul(d, q).neg();
    ops += q_limbs + limbs(d);
    if (v.is_zero()) continue;
    auto [it, inserted] = work.terms.try_emplace(std::move(*at), std::move(v));
    if (inserted) continue;
    ops += limbs(it->second);
    ParamCoeff::add_in_place(it->second, v);
    if (it->second.is_zero()) work.terms.erase(it);
  }
  return ops;
}

}  // namespace

std::expected<ParametricGbPoly, GbFailure> parametric_normal_form(const ParametricGbPoly& p,
                                                                  const std::vector<ParametricGbPoly>& divisors,
                                                                  MonomialOrder order, std::vector<ParamPoly>& sources) {
  ParametricGbPoly work = p, rem{{}, p.n_vars, p.n_params};
  size_t start = 0;
  const size_t k = divisors.size();
  std::vector<const std::pair<const Exponents, ParamCoeff>*> leads(k);
  for (size_t j = 0; j < k; ++j) leads[j] = divisors[j].leading_term(order);
  StepCounter counter;
  while (!work.is_zero()) {
    // Finding the leading term reads every term.
    if (auto t = counter.tick(work.terms.size()); !t) return std::unexpected(t.error());
    const auto* lt = work.leading_term(order);
    const Exponents lm = lt->first;
    // The leading term stays in place until the step erases it: no copy of
    // what may be a long coefficient.
    const ParamCoeff& lc = lt->second;
    const uint64_t d = total_degree(lm);
    bool reduced = false;
    for (size_t j = 0; j < k && !reduced; ++j) {
      const size_t idx = (start + j) % k;
      const auto* lg = leads[idx];
      if (!lg) continue;
      if (order != MonomialOrder::Lex && total_degree(lg->first) > d) continue;
      if (!divides(lg->first, lm)) continue;
      if (!lg->second.is_one()) {
        record_condition_source(sources, lg->second.num);
        record_condition_source(sources, lg->second.den);
      }
      auto q = ParamCoeff::div(lc, lg->second);
      if (!q) continue;
      Exponents shift(lm.size());
      for (size_t s = 0; s < lm.size(); ++s) shift[s] = lm[s] - lg->first[s];
      auto ops = subtract_multiple(work, divisors[idx], lg->first, *q, shift);
      if (!ops) return std::unexpected(exponent_overflow());
      // Exact cancellation of the leading term is guaranteed; erase any representation residue.
      work.terms.erase(lm);
      if (auto t = counter.tick(*ops); !t) return std::unexpected(t.error());
      start = idx;
      reduced = true;
    }
    if (reduced) continue;
    rem.terms.emplace(lm, lc);
    work.terms.erase(lm);
  }
  return rem;
}

}  // namespace quorvane::ideal
