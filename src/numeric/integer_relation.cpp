#include "numeric/integer_relation.hpp"

#include <algorithm>
#include <cmath>

#include "errors/polynomial_codes.hpp"

namespace quorvane {

errors::CodedError PslqErrorKind::coded() const {
  if (variant == Lattice) {
    errors::CodedError e = lattice->coded();
    e.cls = errors::ExceptionClass::PslqError;
    return e;
  }
  if (variant == PrecisionTooLow)
    return errors::coded(errors::kPslqErrors, variant, {std::to_string(precision_bits)});
  return errors::coded(errors::kPslqErrors, variant);
}

std::string PslqErrorKind::message() const { return coded().message; }

std::optional<PslqErrorKind> relation_count_error(size_t count) {
  if (!oversized_shape(count, uint64_t(count) + 1)) return std::nullopt;
  return PslqErrorKind{PslqErrorKind::Lattice, 0, oversized_basis()};
}

std::expected<std::optional<std::vector<mpz_class>>, PslqErrorKind> guess_integer_relation(
    const std::vector<Mpfr>& values, uint32_t precision_bits, std::optional<mpz_class> max_abs_coeff) {
  using Failure = std::unexpected<PslqErrorKind>;
  const size_t n = values.size();
  if (n <= 1) return Failure({PslqErrorKind::TooFewScalars, 0, {}});
  if (precision_bits <= 63) return Failure({PslqErrorKind::PrecisionTooLow, precision_bits, {}});
  if (auto e = relation_count_error(n)) return Failure(*e);
  const mpfr_prec_t p = std::min(precision_bits, kMaxRelationPrecision);
  const PslqErrorKind vanished{PslqErrorKind::MagnitudesVanished, 0, {}};
  std::vector<Mpfr> x;
  x.reserve(n);
  Mpfr magnitude(p), scratch(p);
  mpfr_set_zero(magnitude.get(), 1);
  for (const Mpfr& v : values) {
    x.emplace_back(p);
    mpfr_set(x.back().get(), v.get(), MPFR_RNDN);
    mpfr_abs(scratch.get(), x.back().get(), MPFR_RNDN);
    if (mpfr_greater_p(scratch.get(), magnitude.get())) mpfr_set(magnitude.get(), scratch.get(), MPFR_RNDN);
  }
  if (mpfr_zero_p(magnitude.get())) return Failure(vanished);
  for (Mpfr& v : x) mpfr_div(v.get(), v.get(), magnitude.get(), MPFR_RNDN);
  const uint64_t s = std::min<uint64_t>(uint64_t(3) * uint64_t(p) / 4, 1536);
  Mpfr scale(p);
  mpfr_set_ui_2exp(scale.get(), 1, mpfr_exp_t(s), MPFR_RNDN);
  std::vector<LatticeRow> rows(n, LatticeRow(n + 1, 0));
  for (size_t i = 0; i < n; ++i) {
    rows[i][i] = 1;
    mpfr_mul(scratch.get(), scale.get(), x[i].get(), MPFR_RNDN);
    if (!mpfr_number_p(scratch.get())) return Failure(vanished);
    mpfr_get_z(rows[i][n].get_mpz_t(), scratch.get(), MPFR_RNDN);
  }
  auto reduced = lll_reduce_rows_default(rows);
  if (!reduced) return Failure({PslqErrorKind::Lattice, 0, reduced.error()});
  const long e = std::min<long>(-long(std::floor(0.75 * double(p))), -1);
  Mpfr tolerance(p);
  mpfr_set_ui_2exp(tolerance.get(), 1, e, MPFR_RNDN);
  mpfr_mul_ui(tolerance.get(), tolerance.get(), n, MPFR_RNDN);
  std::optional<std::vector<mpz_class>> best;
  Mpfr best_residual(p), residual(p), term(p);
  for (const LatticeRow& row : *reduced) {
    std::vector<mpz_class> c(row.begin(), row.begin() + ptrdiff_t(n));
    if (std::all_of(c.begin(), c.end(), [](const mpz_class& v) { return v == 0; })) continue;
    if (max_abs_coeff &&
        std::any_of(c.begin(), c.end(), [&](const mpz_class& v) { return abs(v) > *max_abs_coeff; }))
      continue;
    mpfr_set_zero(residual.get(), 1);
    for (size_t i = 0; i < n; ++i) {
      mpfr_set_z(term.get(), c[i].get_mpz_t(), MPFR_RNDN);
      mpfr_mul(term.get(), term.get(), x[i].get(), MPFR_RNDN);
      mpfr_add(residual.get(), residual.get(), term.get(), MPFR_RNDN);
    }
    mpfr_abs(residual.get(), residual.get(), MPFR_RNDN);
    if (!best || mpfr_less_p(residual.get(), best_residual.get())) {
      best = std::move(c);
      mpfr_set(best_residual.get(), residual.get(), MPFR_RNDN);
    }
  }
  if (best && mpfr_lessequal_p(best_residual.get(), tolerance.get())) return best;
  return std::optional<std::vector<mpz_class>>();
}

}  // namespace quorvane
