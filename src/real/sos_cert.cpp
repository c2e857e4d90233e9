/*
 * Rebuilds positivity certificates in exact rational arithmetic and checks them against their
 * target. The sum of the blocks is expanded, and it must equal the target or the target times a
 * power of x_1^2 + ... + x_n^2; that multiplier is not stored but found again by trial. The
 * checker runs its index and weight tests before expanding, since the expansion looks constraints
 * up by index. The same blocks can also be written out as an identity or a pool expression.
 */
#include "real/sos_cert.hpp"

#include "base/internal_error.hpp"
#include "errors/algebra_codes.hpp"

namespace quorvane::real {

void push_weighted_square(std::vector<WeightedSquare>& list, const mpq_class& weight, RatPoly poly) {
  // A negative weight is dropped without notice; the loss shows up when the expansion no longer
  // matches the target.
  if (weight > 0 && !poly.is_zero()) list.push_back({std::move(poly), weight});
}

RatPoly weighted_sum_of_squares(const std::vector<WeightedSquare>& list, size_t n) {
  RatPoly sum{n, {}};
  for (const WeightedSquare& s : list) {
    if (s.weight == 0) continue;
    sum = RatPoly::add(sum, RatPoly::mul(s.poly, s.poly).scaled(s.weight));
  }
  return sum;
}

RatPoly PositivityCertificate::expand() const {
  const size_t n = vars.size();
  RatPoly sum{n, {}};
  for (const CertBlock& b : blocks) {
    // An empty factor list leaves the product at 1, a plain sum of squares. With g0 = 1 - x,
    // factors {0} and the square of x at weight 2 give 2*x^2*(1 - x).
    RatPoly f = RatPoly::constant(n, 1);
    for (size_t i : b.factors) f = RatPoly::mul(f, constraints.at(i));
    sum = RatPoly::add(sum, RatPoly::mul(f, weighted_sum_of_squares(b.squares, n)));
  }
  return sum;
}

// Tries the first four powers of the sum of squares. No result has two meanings, that the blocks
// equal the target outright or that none of these powers fits; a caller that must tell them apart
// compares the expansion itself, as verify does.
std::optional<RatPoly> PositivityCertificate::find_multiplier() const {
  const RatPoly e = expand();
  if (e == target) return std::nullopt;
  const RatPoly s = RatPoly::sum_of_var_squares(vars.size());
  RatPoly m = s;
  for (int k = 1; k <= 4; ++k) {
    if (RatPoly::mul(target, m) == e) return m;
    m = RatPoly::mul(m, s);
  }
  return std::nullopt;
}

std::optional<std::string> PositivityCertificate::verify() const {
  for (const CertBlock& b : blocks) {
    for (size_t i : b.factors)
      if (i >= constraints.size())
        return "certificate references constraint #" + std::to_string(i) + " but only " +
               std::to_string(constraints.size()) + " were given";
    for (const WeightedSquare& s : b.squares)
      if (s.weight < 0) return std::string("certificate contains a negative sum-of-squares weight");
  }
  const RatPoly e = expand();
  const auto m = find_multiplier();
  if (!m) {
    if (e == target) return std::nullopt;
    return "certificate does not re-expand to the target; residual = " + RatPoly::sub(target, e).to_text(names);
  }
  const RatPoly tm = RatPoly::mul(target, *m);
  if (!(tm == e))
    return "certificate does not re-expand to target·multiplier; residual = " + RatPoly::sub(tm, e).to_text(names);
  // The degree gives the exponent back, as the N-th power has degree 2N: degree 4 means N = 2.
  const uint32_t d = m->total_degree();
  if (d % 2) return std::string("multiplier has odd degree, so it cannot be a power of a sum of squares");
  if (!(*m == RatPoly::pow(RatPoly::sum_of_var_squares(vars.size()), d / 2)))
    return std::string(
        "multiplier is not recognised as (x_1^2 + ... + x_n^2)^N for any N, so its non-negativity is not "
        "established by this checker");
  // Away from the origin the multiplier is positive, so the sign of the product carries over to
  // the target; at the origin the multiplier vanishes and the target has to be evaluated.
  if (target.eval(std::vector<mpq_class>(vars.size(), 0)) < 0)
    return std::string(
        "target is negative at the origin, the one point the multiplier (x_1^2 + ... + x_n^2)^N cannot rule out");
  return std::nullopt;
}

size_t PositivityCertificate::num_squares() const {
  size_t k = 0;
  for (const CertBlock& b : blocks) k += b.squares.size();
  return k;
}

std::string PositivityCertificate::claim_with(const std::vector<std::string>& names) const {
  if (!constraints.empty()) {
    std::string lhs;
    for (const RatPoly& g : constraints) lhs += (lhs.empty() ? "" : " and ") + ("0 <= " + g.to_text(names));
    return lhs + "  ==>  0 <= " + target.to_text(names);
  }
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  return "0 <= " + target.to_text(names) + "  for all real " + list;
}

std::string PositivityCertificate::identity() const {
  std::string rhs;
  for (const CertBlock& b : blocks)
    for (const WeightedSquare& s : b.squares) {
      std::string term;
      if (s.weight != 1) term += rational_text(s.weight) + "*";
      for (size_t i : b.factors) term += "(" + constraints.at(i).to_text(names) + ")*";
      term += "(" + s.poly.to_text(names) + ")^2";
      rhs += (rhs.empty() ? "" : " + ") + term;
    }
  if (rhs.empty()) rhs = "0";
  if (auto m = find_multiplier())
    return "(" + target.to_text(names) + ") * (" + m->to_text(names) + ") = " + rhs;
  return target.to_text(names) + " = " + rhs;
}

// Builds the right-hand side alone, which equals the target times the multiplier when one is
// needed.
ExprId PositivityCertificate::expression(ExprPool& pool) const {
  std::vector<ExprId> terms;
  for (const CertBlock& b : blocks)
    for (const WeightedSquare& s : b.squares) {
      std::vector<ExprId> f;
      if (s.weight != 1) f.push_back(pool.from_rational(s.weight));
      for (size_t i : b.factors) f.push_back(constraints.at(i).to_expr(vars, pool));
      f.push_back(pool.pow(s.poly.to_expr(vars, pool), pool.integer_i32(2)));
      terms.push_back(f.size() == 1 ? f[0] : pool.mul(f));
    }
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(terms);
}

// The enumerator's number selects the entry, so the order of SosErrorKind has to agree with
// kSosErrors.
errors::CodedError sos_error(SosErrorKind kind, const std::string& detail) {
  return errors::coded(errors::kSosErrors, static_cast<size_t>(kind), {detail});
}

}  // namespace quorvane::real
