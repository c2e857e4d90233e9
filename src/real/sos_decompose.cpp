/*
 * Searches for certificates that a polynomial is non-negative, everywhere or where given
 * constraints are. The input is converted to rational polynomials, and a small grid is sampled for
 * a negative value, which ends the search with a concrete counterexample. Without constraints the
 * search widens from diagonally dominant Gram matrices to general PSD ones and then to multiplied
 * targets; with constraints it solves a linear program over constraint products and falls back on
 * sums of squares times the constraints. A found certificate is returned through an exact
 * re-check, and the steps tried are kept in its log.
 */
#include "real/sos_decompose.hpp"

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include <map>

#include "real/lp.hpp"
#include "real/sos_gram.hpp"
#include "real/sos_psd.hpp"

namespace quorvane::real {

namespace {

constexpr size_t kMaxMultiplierBasis = 90;

// Every certificate found below leaves through here, so a mistake in a search becomes a
// VerificationFailed error instead of a wrong proof.
SosResult verified(PositivityCertificate c) {
  if (auto failure = c.verify()) return std::unexpected(sos_error(SosErrorKind::VerificationFailed, *failure));
  return c;
}

std::string point_text(const std::vector<mpq_class>& x, const std::vector<std::string>& names) {
  std::string s;
  for (size_t i = 0; i < x.size(); ++i) s += (i ? ", " : "") + names[i] + " = " + rational_text(x[i]);
  return s;
}

struct Prepared {
  PositivityCertificate cert;
  size_t n;
};

std::expected<Prepared, errors::CodedError> prepare(ExprId target, const std::vector<ExprId>& vars, ExprPool& pool) {
  if (vars.empty()) return std::unexpected(sos_error(SosErrorKind::InvalidInput, "at least one variable is required"));
  Prepared p;
  p.n = vars.size();
  p.cert.vars = vars;
  for (ExprId v : vars) p.cert.names.push_back(plain_text(pool, v));
  auto t = RatPoly::from_expr(target, vars, p.n, pool);
  if (!t) return std::unexpected(sos_error(SosErrorKind::NotPolynomial, t.error()));
  p.cert.target = std::move(*t);
  return p;
}

// p = σ₀ + Σ σᵢ·gᵢ (and σᵢⱼ·gᵢ·gⱼ from level 2 on) with every σ a non-negative
// combination of squares of monomials and of their sums and differences over
// a monomial basis, so that every term is non-negative on the constrained set.
std::optional<std::vector<CertBlock>> putinar_search(const RatPoly& p, const std::vector<RatPoly>& g,
                                                     uint32_t level) {
  const size_t n = p.nvars;
  // The multipliers start with the empty product, which carries σ₀. Two constraints at level 2
  // give {}, {0}, {1}, {0,0}, {0,1} and {1,1}; higher levels add nothing here.
  std::vector<std::vector<size_t>> mults{{}};
  for (size_t i = 0; i < g.size(); ++i) mults.push_back({i});
  if (level >= 2)
    for (size_t i = 0; i < g.size(); ++i)
      for (size_t j = i; j < g.size(); ++j) mults.push_back({i, j});
  uint32_t top = p.total_degree();
  std::vector<RatPoly> values;
  for (const auto& m : mults) {
    RatPoly v = RatPoly::constant(n, 1);
    for (size_t i : m) v = RatPoly::mul(v, g[i]);
    top = std::max(top, v.total_degree());
    values.push_back(std::move(v));
  }
  // Squares have even degree, so the bound is rounded up. With a target of degree 3 and one linear
  // constraint, top becomes 4, the plain squares use monomials up to degree 2 and those times the
  // constraint up to (4 - 1) / 2 = 1.
  top += top % 2;
  using Gen = std::vector<std::pair<size_t, int>>;
  struct Column {
    size_t mult;
    std::vector<Exponents> basis;
    Gen gen;
  };
  std::vector<Column> columns;
  for (size_t k = 0; k < mults.size(); ++k) {
    const uint32_t dm = values[k].total_degree();
    if (dm > top) continue;
    if (monomial_count(n, (top - dm) / 2) > 1500) return std::nullopt;
    const std::vector<Exponents> B = monomial_basis(n, (top - dm) / 2);
    // A basis of m monomials yields m² columns: m single squares and, for each pair, the squares
    // of the sum and the difference, whose cross terms have opposite signs. The basis {1, x} gives
    // 1, x², (1 + x)² and (1 - x)².
    for (size_t i = 0; i < B.size(); ++i) columns.push_back({k, B, {{i, 1}}});
    for (size_t i = 0; i < B.size(); ++i)
      for (size_t j = i + 1; j < B.size(); ++j) {
        columns.push_back({k, B, {{i, 1}, {j, 1}}});
        columns.push_back({k, B, {{i, 1}, {j, -1}}});
      }
    if (columns.size() > 1500) return std::nullopt;
  }
  auto square_of = [&](const Column& c) {
    RatPoly q{n, {}};
    for (const auto& [pos, coef] : c.gen) q = RatPoly::add(q, RatPoly::monomial(n, c.basis[pos], coef));
    return q;
  };
  std::vector<RatPoly> products;
  std::map<Exponents, size_t> row_of;
  // Rows cover the target's monomials as well as those of the products. A target monomial that no
  // product contains gets a row of zeros with a non-zero right side, which makes the program
  // infeasible, as it must.
  for (const auto& [e, c] : p.terms) row_of.emplace(e, 0);
  for (const Column& c : columns) {
    budget_poll();
    const RatPoly q = square_of(c);
    products.push_back(RatPoly::mul(values[c.mult], RatPoly::mul(q, q)));
    for (const auto& [e, v] : products.back().terms) row_of.emplace(e, 0);
  }
  size_t idx = 0;
  for (auto& [e, r] : row_of) r = idx++;
  LinearProgram lp = LinearProgram::with_vars(columns.size());
  lp.cost.assign(columns.size(), 1);
  lp.rows.resize(row_of.size());
  for (auto& [e, r] : row_of) {
    lp.rows[r].coefficients.assign(columns.size(), 0);
    lp.rows[r].rhs = p.coeff(e);
  }
  for (size_t j = 0; j < columns.size(); ++j)
    for (const auto& [e, v] : products[j].terms) lp.rows[row_of.at(e)].coefficients[j] = v;
  auto x = lp.solve();
  if (!x) return std::nullopt;
  std::vector<CertBlock> blocks(mults.size());
  for (size_t k = 0; k < mults.size(); ++k) blocks[k].factors = mults[k];
  // Each column's weight goes back to the block of its multiplier; zero weights are dropped on the
  // way, and blocks left without squares are then erased.
  for (size_t j = 0; j < columns.size(); ++j)
    push_weighted_square(blocks[columns[j].mult].squares, (*x)[j], square_of(columns[j]));
  std::erase_if(blocks, [](const CertBlock& b) { return b.squares.empty(); });
  return blocks;
}

}  // namespace

// Looks for a grid point that satisfies the constraints and makes p negative. An absent result
// proves nothing: the grid may have missed such a point or have been too large to search.
std::optional<std::vector<mpq_class>> grid_witness(const RatPoly& p, const std::vector<RatPoly>& constraints,
                                                   size_t n) {
  static const mpq_class values[] = {0, 1, -1, mpq_class(1, 2), mpq_class(-1, 2), 2, -2, 3, -3};
  // More variables get fewer values each: 9 for up to two, 5 for three or four, then 3. Nine
  // variables make 3^9 = 19683 points, and ten would make 59049, so from ten on nothing is
  // sampled.
  const uint64_t a = n < 3 ? 9 : n <= 4 ? 5 : 3;
  uint64_t b = 1;
  for (size_t i = 0; i < n; ++i) {
    b *= a;
    if (b > 20000) return std::nullopt;
  }
  std::vector<mpq_class> x(n);
  for (uint64_t e = 0; e < b; ++e) {
    budget_poll();
    // The counter is read as a number in base a, one digit per coordinate. With n = 2 and a = 9, e
    // = 11 has the digits 2 and 1 and gives the point (-1, 1); e = 0 is the origin.
    uint64_t r = e;
    for (size_t j = 0; j < n; ++j) {
      x[j] = values[r % a];
      r /= a;
    }
    bool inside = true;
    for (const RatPoly& g : constraints)
      if (g.eval(x) < 0) {
        inside = false;
        break;
      }
    if (inside && p.eval(x) < 0) return x;
  }
  return std::nullopt;
}

SosResult sos_decompose(ExprId target, const std::vector<ExprId>& vars, ExprPool& pool, const SosOptions& options) {
  auto prep = prepare(target, vars, pool);
  if (!prep) return std::unexpected(prep.error());
  PositivityCertificate cert = std::move(prep->cert);
  const size_t n = prep->n;
  // A reference into cert, so p must not be used once cert has been moved.
  const RatPoly& p = cert.target;
  if (auto c = p.as_constant()) {
    if (*c < 0) return std::unexpected(sos_error(SosErrorKind::Negative, "the target is the negative constant " + rational_text(*c)));
    cert.log.push_back("target is the non-negative constant " + rational_text(*c));
    // The constant c is written as c·1². For c = 0 the square is dropped and the empty block
    // expands to 0, which still matches.
    CertBlock block;
    push_weighted_square(block.squares, *c, RatPoly::constant(n, 1));
    cert.blocks.push_back(std::move(block));
    return verified(std::move(cert));
  }
  const uint32_t d = p.total_degree();
  // Sampling comes before the parity test so that a polynomial of odd degree can be refuted
  // outright: p = x is reported negative at x = -1.
  if (auto x = grid_witness(p, {}, n))
    return std::unexpected(sos_error(SosErrorKind::Negative, "p(" + point_text(*x, cert.names) + ") = " +
                                                                 rational_text(p.eval(*x)) + " < 0"));
  if (d % 2)
    return std::unexpected(sos_error(
        SosErrorKind::NoCertificate,
        "total degree " + std::to_string(d) +
            " is odd, so p cannot be a sum of squares (no witness point was found on the sampling grid, so this is a "
            "statement about the SOS question, not a claim that p is negative)"));
  const uint32_t k = options.basis_degree.value_or(d / 2);
  if (k > 12)
    return std::unexpected(sos_error(SosErrorKind::InvalidInput,
                                     "basis_degree above 12 is refused: the monomial basis (and the exact LP over it) "
                                     "grows too fast to be useful"));
  cert.log.push_back("searching the diagonally dominant cone over the degree-" + std::to_string(k) + " monomial basis");
  // A symmetric diagonally dominant matrix with non-negative diagonal is PSD, so this first search
  // covers part of the cone tried next.
  if (auto squares = dsos_search(p, k)) {
    cert.blocks.push_back(CertBlock{{}, std::move(*squares)});
    cert.degree = k;
    return verified(std::move(cert));
  }
  cert.log.push_back("diagonally dominant search failed; trying the full PSD Gram cone directly");
  if (auto squares = psd_gram_certificate(p, k)) {
    cert.log.push_back("full PSD Gram search succeeded (p is SOS but its Gram matrix is not diagonally dominant)");
    cert.blocks.push_back(CertBlock{{}, std::move(*squares)});
    cert.degree = k;
    return verified(std::move(cert));
  }
  const RatPoly s = RatPoly::sum_of_var_squares(n);
  RatPoly sigma = RatPoly::constant(n, 1);
  // The limit of 4 must agree with find_multiplier, which tries the same four powers; a
  // certificate with a higher power would fail verification.
  for (uint32_t N = 1; N <= 4; ++N) {
    sigma = RatPoly::mul(sigma, s);
    const RatPoly qp = RatPoly::mul(p, sigma);
    const uint32_t D = qp.total_degree();
    if (D % 2) continue;
    const uint32_t h = D / 2;
    const size_t m = monomial_count(n, h);
    if (m > kMaxMultiplierBasis) {
      cert.log.push_back("multiplier search: N=" + std::to_string(N) + " would need a degree-" + std::to_string(h) +
                         " basis (" + std::to_string(m) + " monomials), over the search budget (" +
                         std::to_string(kMaxMultiplierBasis) + "); stopping");
      // The basis degree rises with N, so later powers would exceed the limit too.
      break;
    }
    cert.log.push_back("multiplier search: trying σ = (Σxᵢ²)^" + std::to_string(N) +
                       ", searching the full PSD Gram cone for σ·p over the degree-" + std::to_string(h) +
                       " monomial basis (" + std::to_string(m) + " monomials)");
    if (auto squares = psd_gram_certificate(qp, h)) {
      cert.log.push_back("multiplier search succeeded at N=" + std::to_string(N));
      // These squares add up to σ·p, not p; the multiplier is not recorded, since verification
      // recovers it from the expansion.
      cert.blocks.push_back(CertBlock{{}, std::move(*squares)});
      cert.degree = h;
      return verified(std::move(cert));
    }
  }
  return std::unexpected(sos_error(
      SosErrorKind::NoCertificate,
      "undecided, not a refutation — no diagonally dominant or general PSD Gram matrix over the degree-" + std::to_string(k) +
          " monomial basis reproduces p, and no Reznick multiplier (Σxᵢ²)^N up to N=4 made σ·p SOS within the "
          "search budget either. None of this is a proof that p is not SOS (with or without a "
          "multiplier), and still less that p is not non-negative — only that no certificate of these shapes was "
          "found at this size. Raise basis_degree, or fall back to quorvane.decide"));
}

SosResult prove_nonneg(ExprId target, const std::vector<ExprId>& vars, const std::vector<ExprId>& constraints,
                       ExprPool& pool, const SosOptions& options) {
  if (constraints.empty()) return sos_decompose(target, vars, pool, options);
  if (vars.empty()) return std::unexpected(sos_error(SosErrorKind::InvalidInput, "at least one variable is required"));
  const uint32_t level = options.level;
  if (level < 1 || level > 8)
    return std::unexpected(sos_error(SosErrorKind::InvalidInput, "level must be between 1 and 8"));
  auto prep = prepare(target, vars, pool);
  if (!prep) return std::unexpected(prep.error());
  PositivityCertificate cert = std::move(prep->cert);
  const size_t n = prep->n;
  for (ExprId g : constraints) {
    auto c = RatPoly::from_expr(g, vars, n, pool);
    if (!c) return std::unexpected(sos_error(SosErrorKind::NotPolynomial, c.error()));
    cert.constraints.push_back(std::move(*c));
  }
  if (auto x = grid_witness(cert.target, cert.constraints, n))
    return std::unexpected(sos_error(SosErrorKind::Negative, "p(" + point_text(*x, cert.names) + ") = " +
                                                                 rational_text(cert.target.eval(*x)) +
                                                                 " < 0 at a point satisfying every constraint"));
  // Handelman: p = Σ c_α Π gᵢ^αᵢ over the products of total order ≤ level, c_α ≥ 0.
  const size_t r = cert.constraints.size();
  // Index lists are kept non-decreasing by extending from the last index, so a product appears
  // once: {0,1} but not {1,0}.
  std::vector<std::vector<size_t>> products{{}};
  for (uint32_t len = 1; len <= level; ++len) {
    // New lists are collected apart, as appending to products while iterating over it would
    // invalidate the iterators.
    std::vector<std::vector<size_t>> next;
    for (const auto& prod : products)
      if (prod.size() == len - 1)
        for (size_t i = prod.empty() ? 0 : prod.back(); i < r; ++i) {
          auto q = prod;
          q.push_back(i);
          next.push_back(std::move(q));
        }
    // The cap is tested before the lists are appended. Eight constraints reach 1287 products at
    // level 5 and are refused at level 6, where there would be 3003.
    if (products.size() + next.size() > 2000)
      return std::unexpected(sos_error(SosErrorKind::InvalidInput, "too many constraint products at this level"));
    products.insert(products.end(), next.begin(), next.end());
  }
  std::vector<RatPoly> values;
  std::map<Exponents, size_t> row_of;
  for (const auto& [e, c] : cert.target.terms) row_of.emplace(e, 0);
  for (const auto& prod : products) {
    budget_poll();
    RatPoly v = RatPoly::constant(n, 1);
    for (size_t i : prod) v = RatPoly::mul(v, cert.constraints[i]);
    for (const auto& [e, c] : v.terms) row_of.emplace(e, 0);
    values.push_back(std::move(v));
  }
  size_t idx = 0;
  for (auto& [e, row] : row_of) row = idx++;
  LinearProgram lp = LinearProgram::with_vars(products.size());  // zero cost: any feasible point
  lp.rows.resize(row_of.size());
  for (auto& [e, row] : row_of) {
    lp.rows[row].coefficients.assign(products.size(), 0);
    lp.rows[row].rhs = cert.target.coeff(e);
  }
  // Coefficients are equated monomial by monomial. For the target 1 - x² with constraints 1 - x
  // and 1 + x, level 2 contains the product {0,1}, which is the target itself at weight 1.
  for (size_t j = 0; j < products.size(); ++j)
    for (const auto& [e, c] : values[j].terms) lp.rows[row_of.at(e)].coefficients[j] = c;
  cert.kind = 1;
  cert.degree = level;
  cert.log.push_back("Handelman search over " + std::to_string(products.size()) + " constraint products up to level " +
                     std::to_string(level));
  auto x = lp.solve();
  if (!x) {
    cert.log.push_back("no Handelman certificate; searching sums of squares times the constraints");
    if (auto blocks = putinar_search(cert.target, cert.constraints, level)) {
      cert.blocks = std::move(*blocks);
      cert.kind = 2;
      return verified(std::move(cert));
    }
    return std::unexpected(sos_error(
        SosErrorKind::NoCertificate,
        "undecided, not a refutation — no non-negative combination of constraint products up to level " +
            std::to_string(level) +
            " reproduces the target. Raise level, or the claim may need a Putinar-style certificate with SOS (not "
            "merely non-negative constant) multipliers. Record this as unknown, not as a closed branch"));
  }
  // The solution is indexed like products. A product of constraints is non-negative wherever the
  // constraints are, so a positive weight on 1² keeps the term non-negative there.
  for (size_t j = 0; j < products.size(); ++j) {
    if ((*x)[j] <= 0) continue;
    CertBlock b{products[j], {}};
    push_weighted_square(b.squares, (*x)[j], RatPoly::constant(n, 1));
    cert.blocks.push_back(std::move(b));
  }
  return verified(std::move(cert));
}

}  // namespace quorvane::real
