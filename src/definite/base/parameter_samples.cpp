/*
 * Picks exact numbers to stand in for symbolic parameters. parameters_of gathers the symbols;
 * parameter_instances and wider_instances then build substitution maps from fixed candidate lists,
 * a short one and a finer one. Both lists pass through admitted_value, so the domain rule lives in
 * one place. The order of the parameter list matters, as a parameter's position decides where in
 * its values it starts.
 */
#include "definite/base/parameter_samples.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/internal_error.hpp"
#include "integrate/expr/predicates.hpp"

namespace quorvane {

namespace {

// Rounds |v| as floor(|v| + 1/2) and restores the sign, so 5/2 gives 3 and −7/4 gives −2.
mpq_class nearest_integer(const mpq_class& v) {
  mpz_class r;
  const mpq_class half = abs(v) + mpq_class(1, 2);
  mpz_fdiv_q(r.get_mpz_t(), half.get_num_mpz_t(), half.get_den_mpz_t());
  return v < 0 ? mpq_class(-r) : mpq_class(r);
}

// The first three candidates the symbol's domain admits as they are,
// ascending. They are dyadic, so that a bound such as R is the same double in
// an enclosure: rounding a bound where the integrand has an integrable
// singularity (1/√(R² − x²) at R) would cut off a visible part of the integral.
std::array<ExprId, 3> admitted(ExprId s, ExprPool& pool) {
  // The order is a preference, since the first three admitted win: a real symbol gets −7/4, 3/8,
  // 17/4, a positive one 3/8, 17/4, 7/4 before sorting.
  static const std::array<mpq_class, 7> kCandidates{mpq_class(-7, 4), mpq_class(3, 8), mpq_class(17, 4),
                                                    mpq_class(7, 4),  mpq_class(-2),   mpq_class(1),
                                                    mpq_class(3)};
  std::vector<mpq_class> picked;
  // Comparing with c drops candidates that were rounded, so an integer symbol skips the fractions
  // and takes −2, 1 and 3.
  for (const mpq_class& c : kCandidates)
    if (picked.size() < 3 && admitted_value(s, c, pool) == c) picked.push_back(c);
  if (picked.size() != 3) fatal("parameter_instances: a domain admits fewer than three samples");
  std::ranges::sort(picked);
  return {pool.from_rational(picked[0]), pool.from_rational(picked[1]), pool.from_rational(picked[2])};
}

// Dyadic too, ascending in size, both signs.
std::vector<mpq_class> spread(ExprId s, const ExprPool& pool) {
  static const std::array<mpq_class, 16> kMagnitudes{
      mpq_class(1, 16), mpq_class(1, 8), mpq_class(1, 4), mpq_class(1, 2), mpq_class(3, 4), mpq_class(1),
      mpq_class(5, 4),  mpq_class(3, 2), mpq_class(2),    mpq_class(5, 2), mpq_class(3),    mpq_class(7, 2),
      mpq_class(4),     mpq_class(5),    mpq_class(6),    mpq_class(8)};
  std::vector<mpq_class> out;
  // Rounding can map several candidates to one integer (1/16 and −1/16 both give 0), hence the
  // search for duplicates. An integer symbol ends with 15 values, a positive one with 16.
  for (const mpq_class& m : kMagnitudes)
    for (const mpq_class& v : {m, mpq_class(-m)})
      if (auto w = admitted_value(s, v, pool); w && std::ranges::find(out, *w) == out.end()) out.push_back(*w);
  return out;
}

}  // namespace

// s must be a symbol node; std::get throws on any other kind.
std::optional<mpq_class> admitted_value(ExprId s, const mpq_class& v, const ExprPool& pool) {
  switch (std::get<node::Symbol>(pool.node(s)).domain) {
    case Domain::Positive: return v > 0 ? std::optional(v) : std::nullopt;
    case Domain::NonNegative: return v >= 0 ? std::optional(v) : std::nullopt;
    case Domain::NonZero: return v != 0 ? std::optional(v) : std::nullopt;
    case Domain::Integer: return nearest_integer(v);
    default: return v;
  }
}

std::vector<ExprId> parameters_of(std::initializer_list<ExprId> exprs, ExprId x, ExprPool& pool) {
  std::vector<ExprId> out;
  for (ExprId e : exprs) collect_parameters(e, x, pool.pos_infinity(), pool, out);
  // pi and i are numbers, never sampled as real values.
  std::erase_if(out, [&](ExprId s) {
    const auto* sym = std::get_if<node::Symbol>(&pool.node(s));
    return !sym || sym->name == "pi" || is_imaginary_unit(pool, s);
  });
  // Sorting comes first because unique removes only adjacent duplicates.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<SubsMap> parameter_instances(const std::vector<ExprId>& params, ExprPool& pool) {
  if (params.empty() || params.size() > kMaxSampledParameters) return {};
  std::vector<std::array<ExprId, 3>> values;
  for (ExprId p : params) values.push_back(admitted(p, pool));
  std::vector<SubsMap> out(3);
  // Parameter j starts j places into its values. Two positive parameters get (3/8, 7/4), (7/4,
  // 17/4) and (17/4, 3/8).
  for (size_t k = 0; k < 3; ++k)
    for (size_t j = 0; j < params.size(); ++j) out[k].insert_or_assign(params[j], values[j][(k + j) % 3]);
  return out;
}

std::vector<SubsMap> wider_instances(const std::vector<ExprId>& params, ExprPool& pool) {
  // The empty case must leave here, or count would stay at SIZE_MAX and size the result.
  if (params.empty() || params.size() > kMaxSampledParameters) return {};
  std::vector<std::vector<mpq_class>> values;
  size_t count = SIZE_MAX;
  for (ExprId p : params) {
    values.push_back(spread(p, pool));
    count = std::min(count, values.back().size());
  }
  std::vector<SubsMap> out(count);
  // The shortest list sets the number of instances and the modulus, which keeps the index valid in
  // every list. An integer beside a positive symbol gives 15 instances, and the positive one's
  // last value, 8, goes unused.
  for (size_t k = 0; k < count; ++k)
    for (size_t j = 0; j < params.size(); ++j)
      out[k].insert_or_assign(params[j], pool.from_rational(values[j][(k + j) % count]));
  return out;
}

}  // namespace quorvane
