/*
 * Builds the ring of an integrand: its generators, and the derivative of each variable over one
 * shared denominator. A walk gathers exp arguments and log nodes; the arguments become rational
 * vectors over common atoms, and integer row reduction yields a basis whose rows define the
 * exponential generators. The order matters: ring_derivation converts derivatives through
 * expr_to_ring, which reads the variables, atoms, basis, pivots and scale, so those must be filled
 * first. Log independence is checked last, on the finished ring. A failed step returns a decline
 * instead of a partly built ring.
 */
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cstdlib>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/risch_norman/independence.hpp"
#include "integrate/risch_norman/linear_form.hpp"
#include "integrate/risch_norman/ring.hpp"
#include "integrate/risch_norman/ring_convert.hpp"
#include "kernel/children.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// x and at most six generators; at most 16 exponential atoms.
constexpr size_t kMaxRingVars = 7;
constexpr size_t kMaxAtoms = 16;

// log_nodes and log_arguments run in parallel: entry i of one is the argument of entry i of the
// other. ring_derivation relies on this to match u with its variable log(u).
struct Collector {
  absl::flat_hash_set<ExprId> walked;
  std::vector<ExprId> exp_arguments;
  std::vector<ExprId> log_nodes;
  std::vector<ExprId> log_arguments;
};

// Post-order, so a generator inside another's argument comes first; each
// distinct node once. The caller has bounded the depth.
NormanOr<void> collect_ring_generators(const ExprPool& pool, ExprId e, ExprId x, Collector& c) {
  if (!c.walked.insert(e).second) return {};
  budget_poll();
  // x is itself a symbol, so it must be exempted before symbols are refused. Logs are allowed here
  // because each one found becomes a generator.
  if (std::string why = e == x ? std::string() : ring_node_refusal(pool, e, true, "free symbol"); !why.empty())
    return std::unexpected(NormanDecline::outside(why + " is outside the exp/log ring"));
  const ExprData& n = pool.node(e);
  if (e == x || std::holds_alternative<node::Integer>(n) || std::holds_alternative<node::Rational>(n)) return {};
  if (const auto* p = std::get_if<node::Pow>(&n); p && !std::holds_alternative<node::Integer>(pool.node(p->exp)))
    return std::unexpected(NormanDecline::outside("non-integer exponent (radical or symbolic power)"));
  for (ExprId child : children(pool, e, Children::Operands))
    if (auto r = collect_ring_generators(pool, child, x, c); !r) return r;
  // Each node is walked once, so each exp argument and log node is new here.
  if (const auto* f = std::get_if<node::Func>(&n)) {
    // Nodes other than one-argument exp and log were refused above, so the else branch can only
    // see a log.
    if (pool.head(e) == Head::exp) {
      c.exp_arguments.push_back(f->args[0]);
    } else {
      c.log_nodes.push_back(e);
      c.log_arguments.push_back(f->args[0]);
    }
  }
  return {};
}

using IntMatrix = std::vector<std::vector<mpz_class>>;

// The rows r ≥ first, ascending, whose entry in column c is nonzero.
std::vector<size_t> nonzero_rows_in_column(const IntMatrix& m, size_t c, size_t first) {
  std::vector<size_t> out;
  for (size_t r = first; r < m.size(); ++r)
    if (m[r][c] != 0) out.push_back(r);
  return out;
}

// The first of the (non-empty) listed rows whose entry in column c has the
// least absolute value.
size_t min_abs_row(const IntMatrix& m, size_t c, const std::vector<size_t>& rows) {
  size_t p = rows[0];
  for (size_t r : rows)
    if (abs(m[r][c]) < abs(m[p][c])) p = r;
  return p;
}

// Euclidean row reduction: rows r ≥ r0 with a nonzero entry in column c are
// reduced against the one of least absolute value until one is left, which
// becomes the next basis row (made positive in c).
void reduce_lattice(IntMatrix m, NormanRing& ring) {
  // Column entries 6 and 4 show the reduction: 4 is the pivot, 6 becomes 2, then 2 is the pivot
  // and 4 becomes 0. Each remainder is smaller in absolute value than its pivot, so the loop ends.
  // The row operations are integral and reversible, so the rows keep spanning the same lattice.
  size_t r0 = 0;
  const size_t cols = m.empty() ? 0 : m[0].size();
  for (size_t c = 0; c < cols; ++c) {
    for (auto rows = nonzero_rows_in_column(m, c, r0); rows.size() >= 2; rows = nonzero_rows_in_column(m, c, r0)) {
      budget_poll();
      const size_t p = min_abs_row(m, c, rows);
      for (size_t r : rows) {
        if (r == p) continue;
        mpz_class q;
        mpz_tdiv_q(q.get_mpz_t(), m[r][c].get_mpz_t(), m[p][c].get_mpz_t());
        if (q == 0) continue;
        // Starting at column c is enough: rows from r0 on are already zero in the columns before
        // it.
        for (size_t j = c; j < cols; ++j) m[r][j] -= q * m[p][j];
      }
    }
    // At most one candidate row is left. Moving it to r0 takes it out of later steps, which gives
    // the echelon form with ascending pivots that lattice_coordinates depends on. A row reduced to
    // zero is never stored, so dependent arguments such as x and 2x share one generator.
    if (auto rows = nonzero_rows_in_column(m, c, r0); !rows.empty()) {
      std::swap(m[r0], m[rows[0]]);
      if (m[r0][c] < 0)
        for (auto& v : m[r0]) v = -v;
      ring.basis.push_back(m[r0]);
      ring.pivots.push_back(c);
      ++r0;
    }
  }
}

// The atoms, scale and reduced basis of the exponential arguments.
NormanOr<void> exponential_lattice(ExprPool& pool, const Collector& c, NormanRing& ring) {
  std::vector<LinearForm> forms;
  for (ExprId a : c.exp_arguments) {
    auto form = exponential_argument_form(pool, a);
    if (!form) return std::unexpected(form.error());
    forms.push_back(std::move(*form));
  }
  const ExprId one = pool.integer_i32(1);
  std::vector<ExprId> plain, logs;
  bool constant_column = false;
  for (const auto& form : forms)
    for (const auto& [atom, coeff] : form) {
      if (atom == one) {
        constant_column = true;
        continue;
      }
      // Logs are kept apart so that their columns follow the plain ones; the test after the
      // reduction depends on this column order.
      const bool is_log = std::find(c.log_nodes.begin(), c.log_nodes.end(), atom) != c.log_nodes.end();
      auto& list = is_log ? logs : plain;
      if (std::find(list.begin(), list.end(), atom) == list.end()) list.push_back(atom);
    }
  ring.atoms = plain;
  ring.atoms.insert(ring.atoms.end(), logs.begin(), logs.end());
  if (constant_column) ring.atoms.push_back(one);
  if (ring.atoms.size() > kMaxAtoms) return std::unexpected(NormanDecline::limit("exponential atom count"));
  // The scale makes all coefficients integral. For x/2 and x/3 it is 6, the rows are 3 and 2, and
  // they reduce to 1, so the single generator is exp(x/6).
  for (const auto& form : forms)
    for (const auto& [atom, coeff] : form) ring.scale = lcm(ring.scale, mpz_class(coeff.get_den()));
  IntMatrix m(forms.size(), std::vector<mpz_class>(ring.atoms.size()));
  for (size_t r = 0; r < forms.size(); ++r)
    for (const auto& [atom, coeff] : forms[r]) {
      // The search cannot fail, since the atoms were gathered from these same forms.
      const size_t j = size_t(std::find(ring.atoms.begin(), ring.atoms.end(), atom) - ring.atoms.begin());
      const mpq_class scaled = coeff * ring.scale;
      m[r][j] = scaled.get_num();
    }
  reduce_lattice(std::move(m), ring);
  // With the plain columns first and the rows in echelon form, a lattice vector without a plain
  // part is a combination of rows that have none either, so testing the basis rows covers the
  // whole lattice. A row with only a constant entry is declined here too.
  for (const auto& row : ring.basis)
    if (std::all_of(row.begin(), row.begin() + ptrdiff_t(plain.size()), [](const mpz_class& v) { return v == 0; }))
      return std::unexpected(
          NormanDecline::dependent("an exponential argument is a \u211a-combination of the tower's logarithms"));
  return {};
}

// θᵢ = exp(Σⱼ basis[i][j]/scale · atoms[j]), the argument simplified.
ExprId exponential_generator(ExprPool& pool, const NormanRing& ring, size_t i) {
  const ExprId one = pool.integer_i32(1);
  std::vector<ExprId> terms;
  for (size_t j = 0; j < ring.atoms.size(); ++j) {
    if (ring.basis[i][j] == 0) continue;
    mpq_class c(ring.basis[i][j], ring.scale);
    // GMP does not reduce a fraction built from two integers; without this step 6/6 would fail the
    // comparison with 1 below.
    c.canonicalize();
    const ExprId coeff = pool.from_rational(c);
    const ExprId atom = ring.atoms[j];
    if (atom == one) {
      terms.push_back(coeff);
    } else if (c == 1) {
      terms.push_back(atom);
    } else {
      terms.push_back(pool.mul({coeff, atom}));
    }
  }
  const ExprId arg = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  // Only the argument is simplified, not the exp around it: ring_derivation reads the node as a
  // function and takes its first argument.
  const ExprId simplified = simplify(arg, pool).value;
  return pool.func("exp", {simplified});
}

// v′ for every variable, then one common denominator.
NormanOr<void> ring_derivation(ExprPool& pool, ExprId x, const std::vector<ExprId>& log_arguments, NormanRing& ring) {
  // Filled in the order of ring.vars (x, exponentials, logs), so that derivative_numerators ends
  // up with the same indices.
  std::vector<RationalFunction> derivs;
  derivs.push_back(ring_one(ring.vars));
  for (size_t i = 0; i < ring.exp_count(); ++i) {
    const ExprId arg = std::get<node::Func>(pool.node(ring.vars[i + 1])).args[0];
    auto da = ring_derivative(ring, arg, x, pool);
    if (!da) return std::unexpected(da.error());
    // Variable i + 1 to the first power: x holds index 0. The product below is the chain rule, θ′
    // = a′·θ for θ = exp(a).
    std::vector<uint32_t> e(i + 2, 0);
    e.back() = 1;
    auto theta = ring_from_poly(ring.vars, ring_monomial(ring.vars, std::move(e)));
    if (!theta) return std::unexpected(theta.error());
    auto d = RationalFunction::mul(std::move(*theta), std::move(*da));
    if (!d) return std::unexpected(NormanDecline::arithmetic());
    derivs.push_back(std::move(*d));
  }
  // log(u)′ = u′/u, with u converted into the ring as well. A u that converts to zero is declined
  // before the division.
  for (ExprId u : log_arguments) {
    auto du = ring_derivative(ring, u, x, pool);
    if (!du) return std::unexpected(du.error());
    auto U = expr_to_ring(ring, u, pool);
    if (!U) return std::unexpected(U.error());
    if (U->numer.is_zero()) return std::unexpected(NormanDecline::arithmetic());
    auto d = RationalFunction::div(std::move(*du), std::move(*U));
    if (!d) return std::unexpected(NormanDecline::arithmetic());
    derivs.push_back(std::move(*d));
  }
  // D is the least common multiple of the denominators, and each numerator is multiplied by the
  // cofactor D/denom. For the variables x and log(x) the derivatives are 1 and 1/x, so D = x and
  // the numerators are x and 1.
  MultiPoly D = MultiPoly::from_constant(ring.vars, 1);
  for (const auto& d : derivs) {
    auto l = MultiPoly::lcm(D, d.denom);
    if (!l) return std::unexpected(NormanDecline::arithmetic());
    D = std::move(*l);
  }
  for (const auto& d : derivs) {
    auto q = MultiPoly::exact_div(D, d.denom);
    if (!q) return std::unexpected(NormanDecline::arithmetic());
    ring.derivative_numerators.push_back(MultiPoly::mul(d.numer, std::move(*q)));
  }
  ring.denominator = std::move(D);
  return {};
}

}  // namespace

NormanOr<RationalFunction> ring_derivative(const NormanRing& ring, ExprId e, ExprId x, ExprPool& pool) {
  auto d = diff(e, x, pool);
  if (!d) return std::unexpected(NormanDecline::arithmetic());
  return expr_to_ring(ring, simplify(d->value, pool).value, pool);
}

NormanOr<NormanRing> build_norman_ring(ExprPool& pool, ExprId f, ExprId x) {
  // The walk below recurses once per level, so the depth has to be bounded before it starts.
  if (deeper_than_ring_cap(pool, f)) return std::unexpected(NormanDecline::limit("expression nesting depth"));
  Collector c;
  if (auto r = collect_ring_generators(pool, f, x, c); !r) return std::unexpected(r.error());
  NormanRing ring;
  if (auto r = exponential_lattice(pool, c, ring); !r) return std::unexpected(r.error());
  ring.vars.push_back(x);
  for (size_t i = 0; i < ring.exp_count(); ++i) ring.vars.push_back(exponential_generator(pool, ring, i));
  ring.vars.insert(ring.vars.end(), c.log_nodes.begin(), c.log_nodes.end());
  ring.kinds.assign(ring.exp_count(), kExpGenerator);
  // x has no kind, hence one entry fewer than vars; the resize marks the places after the
  // exponentials as logs.
  ring.kinds.resize(ring.vars.size() - 1, kLogGenerator);
  if (ring.vars.size() > kMaxRingVars) return std::unexpected(NormanDecline::limit("generator count"));
  // convert_node identifies a variable by the first equal node in vars, so a repeated entry could
  // never be reached and its powers would be credited to the earlier one.
  for (size_t i = 0; i < ring.vars.size(); ++i)
    if (std::find(ring.vars.begin() + ptrdiff_t(i) + 1, ring.vars.end(), ring.vars[i]) != ring.vars.end())
      return std::unexpected(NormanDecline::dependent("two tower generators are the same expression"));
  if (auto r = ring_derivation(pool, x, c.log_arguments, ring); !r) return std::unexpected(r.error());
  if (auto r = check_log_independence(ring, c.log_arguments, pool); !r) return std::unexpected(r.error());
  return ring;
}

}  // namespace quorvane
