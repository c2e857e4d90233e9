/*
 * Decides by Gröbner bases whether a polynomial DAE is consistent, and serves as the fallback when
 * structural index reduction fails. Equations become polynomials over a growing list of symbols,
 * where the position in the list is the exponent slot. Each round differentiates the newest
 * equations and keeps what does not already follow from the collected ones, until nothing new
 * appears, a constant turns up or the round limit is reached. Before a result leaves, its basis is
 * compared with one from a second algorithm. The driver at the end runs the structural method
 * first and translates the fallback's failures into its error type.
 */
#include "ode_systems/elimination.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "ideal/buchberger.hpp"
#include "errors/analysis_codes.hpp"
#include "ideal/convert.hpp"
#include "ideal/f5.hpp"
#include "ideal/reduction.hpp"
#include "kernel/children.hpp"
#include "ode_systems/ode.hpp"

namespace quorvane {

std::string DaeBuildError::message() const {
  if (auto* d = std::get_if<Differentiation>(&kind)) return "differentiation error: " + d->text;
  if (auto* p = std::get_if<NotPolynomial>(&kind))
    return p->text.starts_with("not a polynomial: ") ? p->text : "not a polynomial: " + p->text;
  if (std::holds_alternative<EmptySystem>(kind)) return "empty equation system";
  if (std::holds_alternative<Verification>(kind)) return coded().message;
  return "basis computation stopped";
}

// Valid only for the Verification alternative; for another one std::get throws. The error entry is
// picked by the position of the alternative in the variant, so reordering the alternatives changes
// the reported code.
errors::CodedError DaeBuildError::coded() const {
  return errors::coded(errors::kDaeEliminationErrors, kind.index(), {std::get<Verification>(kind).text});
}

namespace {

using ideal::GbPoly;
using Fail = std::unexpected<DaeBuildError>;

Fail engine(ideal::GbFailure f) { return Fail(DaeBuildError{DaeBuildError::Engine{std::move(f)}}); }

// Separates two kinds of failure: an expression that cannot be converted is reported as not
// polynomial, while a stop of the engine is passed on as it is.
std::expected<GbPoly, DaeBuildError> to_poly(ExprId e, const std::vector<ExprId>& ring, const ExprPool& pool) {
  auto p = ideal::expr_to_gbpoly(pool, e, ring);
  if (p) return std::move(*p);
  if (auto* s = std::get_if<ideal::SolveError>(&p.error()))
    return Fail(DaeBuildError{DaeBuildError::NotPolynomial{s->to_string()}});
  return engine(std::get<ideal::GbFailure>(p.error()));
}

// Pads each exponent vector with zeros for symbols appended to the ring, so (0, 1, 1) widened to
// five slots is (0, 1, 1, 0, 0). It relies on old symbols keeping their slots and on n being no
// smaller than the old size.
GbPoly widen(const GbPoly& p, size_t n) {
  GbPoly out = GbPoly::zero(n);
  for (const auto& [e, c] : p.terms) {
    ideal::Exponents w = e;
    w.resize(n, 0);
    out.terms.emplace(std::move(w), c);
  }
  return out;
}

// A nonzero constant in a Gröbner basis means that 1 = 0 follows, so there is no solution. The
// test is conclusive only for a basis: x and x - 1 contradict each other, yet neither is a
// constant.
bool has_nonzero_constant(const std::vector<GbPoly>& polys) {
  for (const GbPoly& p : polys)
    if (p.terms.size() == 1) {
      const auto& [e, c] = *p.terms.begin();
      if (sgn(c) != 0 && std::all_of(e.begin(), e.end(), [](uint32_t v) { return v == 0; })) return true;
    }
  return false;
}

// The derivative symbol of a jet: the declared one when the jet is a listed
// variable, else one fresh symbol per jet, the same on every request.
class Jets {
 public:
  // Keeps a reference to the system and extends its variable list in promote, so the Dae must
  // outlive this object. The name guard starts from every symbol root of the system, the time
  // variable included.
  Jets(Dae& dae, ExprPool& pool) : dae_(dae), pool_(pool), names_(pool, roots(dae)) {}

  ExprId derivative_of(ExprId v) {
    for (size_t k = 0; k < std::min(dae_.variables.size(), dae_.derivatives.size()); ++k)
      if (dae_.variables[k] == v) return dae_.derivatives[k];
    // Handing out a second symbol for the same derivative would make the basis treat the two as
    // unrelated unknowns and lose the relations between them.
    auto [it, fresh] = made_.try_emplace(v, ExprId{});
    if (fresh) it->second = names_.fresh(time_derivative_name(pool_, v), pool_);
    return it->second;
  }

  // Each variable with its derivative, and each derivative with its own.
  std::vector<std::pair<ExprId, ExprId>> pairs() {
    std::vector<std::pair<ExprId, ExprId>> out;
    const size_t n = std::min(dae_.variables.size(), dae_.derivatives.size());
    for (size_t k = 0; k < n; ++k) out.emplace_back(dae_.variables[k], dae_.derivatives[k]);
    // A promoted derivative appears both here and among the variables. Both pairs name the same
    // derivative symbol, and the total derivative uses only the first pair of a symbol.
    for (size_t k = 0; k < n; ++k) out.emplace_back(dae_.derivatives[k], derivative_of(dae_.derivatives[k]));
    return out;
  }

  // A derivative that the new equation uses becomes a variable with its own jet.
  void promote(ExprId g) {
    absl::flat_hash_set<ExprId> used;
    std::vector<ExprId> stack{g};
    while (!stack.empty()) {
      budget_poll();
      const ExprId e = stack.back();
      stack.pop_back();
      if (!used.insert(e).second) continue;
      for_each_child(pool_.node(e), Children::All, [&](ExprId c) { stack.push_back(c); });
    }
    const size_t n = std::min(dae_.variables.size(), dae_.derivatives.size());
    for (size_t i = 0; i < n; ++i) {
      const ExprId d = dae_.derivatives[i];
      if (!used.contains(d)) continue;
      // An earlier equation may already have promoted this derivative, and a second entry would
      // only repeat the pair.
      if (std::find(dae_.variables.begin(), dae_.variables.end(), d) != dae_.variables.end()) continue;
      const ExprId dd = derivative_of(d);
      dae_.variables.push_back(d);
      dae_.derivatives.push_back(dd);
    }
  }

 private:
  static std::vector<ExprId> roots(const Dae& dae) {
    std::vector<ExprId> r = dae.equations;
    r.insert(r.end(), dae.variables.begin(), dae.variables.end());
    r.insert(r.end(), dae.derivatives.begin(), dae.derivatives.end());
    r.push_back(dae.time_var);
    return r;
  }

  Dae& dae_;
  ExprPool& pool_;
  NameGuard names_;
  absl::flat_hash_map<ExprId, ExprId> made_;
};

Fail unverified(std::string text) { return Fail(DaeBuildError{DaeBuildError::Verification{std::move(text)}}); }

// Every polynomial of `a` reduces to zero modulo the basis `b`.
std::expected<bool, DaeBuildError> all_reduce_to_zero(const std::vector<GbPoly>& a, const std::vector<GbPoly>& b,
                                                      ideal::MonomialOrder order) {
  // Remainder zero is equivalent to membership in the ideal only because b is a Gröbner basis. An
  // empty list a passes.
  for (const GbPoly& p : a) {
    budget_poll();
    auto r = ideal::normal_form(p, b, order);
    if (!r) return engine(r.error());
    if (!r->is_zero()) return false;
  }
  return true;
}

// The verdict against the signature-based engine, which shares no pair
// machinery with Buchberger's: the same unit-ideal answer, the same ideal
// (each basis reduces the other to zero), and every equation of the working
// system (prolongations included) in it.
std::expected<void, DaeBuildError> verify_elimination(const RosenfeldGroebnerResult& out,
                                                      const std::vector<GbPoly>& polys,
                                                      const std::vector<GbPoly>& basis, ideal::MonomialOrder order,
                                                      const ExprPool& pool) {
  // Starts from the same polynomials as the basis under test, so a difference between the two
  // results comes from the computation and not from the input. out.consistent and out.variables
  // must be set before the call.
  auto f5 = ideal::f5_basis(polys, order);
  if (!f5) return engine(f5.error());
  if (has_nonzero_constant(*f5) != !out.consistent)
    return unverified(out.consistent ? "an independent basis proves the equations inconsistent"
                                     : "an independent basis does not reach the unit ideal");
  // Both engines found the unit ideal, which contains every polynomial, so there is no membership
  // left to test.
  if (!out.consistent) return {};
  using Pair = std::pair<const std::vector<GbPoly>*, const std::vector<GbPoly>*>;
  // Each direction proves only that one ideal lies within the other; both together prove them
  // equal.
  for (auto [a, b] : {Pair{&basis, &*f5}, Pair{&*f5, &basis}}) {
    auto same = all_reduce_to_zero(*a, *b, order);
    if (!same) return std::unexpected(same.error());
    if (!*same) return unverified("the basis and an independent basis describe different ideals");
  }
  std::vector<GbPoly> equations;
  // Tests the full equations rather than the stored polynomials, since later rounds keep only
  // remainders and drop those that are zero. This shows that the reduction lost no equation.
  for (ExprId e : out.working_dae.equations) {
    auto p = to_poly(e, out.variables, pool);
    if (!p) return Fail(p.error());
    equations.push_back(widen(*p, out.variables.size()));
  }
  auto in_ideal = all_reduce_to_zero(equations, basis, order);
  if (!in_ideal) return std::unexpected(in_ideal.error());
  if (!*in_ideal) return unverified("an equation of the working system does not reduce to zero");
  return {};
}

}  // namespace

// The order of the result fixes the exponent slots. Declared variables and derivatives get a slot
// even if no equation contains them, and the visited set is shared by all equations, so common
// subexpressions are walked once.
std::vector<ExprId> collect_ring_variables(const Dae& dae, const std::vector<ExprId>& equations,
                                           const ExprPool& pool) {
  std::vector<ExprId> out;
  absl::flat_hash_set<ExprId> seen;
  auto add = [&](ExprId v) {
    if (seen.insert(v).second) out.push_back(v);
  };
  add(dae.time_var);
  for (size_t k = 0; k < dae.variables.size(); ++k) {
    add(dae.variables[k]);
    if (k < dae.derivatives.size()) add(dae.derivatives[k]);
  }
  absl::flat_hash_set<ExprId> visited;
  for (ExprId root : equations) {
    std::vector<ExprId> stack{root};
    while (!stack.empty()) {
      budget_poll();
      const ExprId e = stack.back();
      stack.pop_back();
      if (!visited.insert(e).second) continue;
      if (kind_of(pool.node(e)) == NodeKind::Symbol) add(e);
      const ChildList kids = children(pool, e, Children::All);
      // Children are pushed last to first, so the first child is popped first and symbols come out
      // in reading order.
      for (size_t i = kids.size(); i-- > 0;) stack.push_back(kids[i]);
    }
  }
  return out;
}

std::expected<RosenfeldGroebnerResult, DaeBuildError> rosenfeld_groebner(const Dae& dae, ExprPool& pool,
                                                                         ideal::MonomialOrder order,
                                                                         uint64_t max_rounds) {
  if (dae.equations.empty()) return Fail(DaeBuildError{DaeBuildError::EmptySystem{}});
  RosenfeldGroebnerResult out;
  out.working_dae = dae;
  Dae& work = out.working_dae;
  out.variables = collect_ring_variables(work, work.equations, pool);
  std::vector<GbPoly> polys;
  for (ExprId e : work.equations) {
    auto p = to_poly(e, out.variables, pool);
    if (!p) return Fail(p.error());
    polys.push_back(std::move(*p));
  }
  // Ends the run with a basis of all the polynomials collected. The consistency flag is set before
  // the check, which reads it, and the basis is moved into the result only after the check. The
  // result itself is moved out, so this can be called just once and must be returned at once.
  auto finish = [&](bool truncated, uint64_t rounds) -> std::expected<RosenfeldGroebnerResult, DaeBuildError> {
    auto g = ideal::buchberger(polys, order);
    if (!g) return engine(g.error());
    out.consistent = !has_nonzero_constant(*g);
    out.truncated = truncated;
    out.prolongation_rounds = rounds;
    if (auto v = verify_elimination(out, polys, *g, order, pool); !v) return Fail(v.error());
    if (out.consistent) out.final_basis = ideal::GroebnerBasis{std::move(*g), order};
    return std::move(out);
  };
  // With no rounds allowed, the basis covers the given equations alone. The result counts as
  // truncated because nothing showed that their derivatives add nothing new.
  if (max_rounds == 0) return finish(true, 0);

  Jets jets(work, pool);
  std::vector<ExprId> frontier = work.equations;
  // The frontier holds the equations not yet differentiated, at first the input and then the
  // derivatives of the last round. Older equations are not differentiated again.
  for (uint64_t rounds = 0;;) {
    budget_poll();
    auto g = ideal::buchberger(polys, order);
    if (!g) return engine(g.error());
    // A contradiction ends the run early, since further equations cannot make the system solvable
    // again. The result then carries no basis.
    if (has_nonzero_constant(*g)) {
      out.consistent = false;
      out.prolongation_rounds = rounds;
      if (auto v = verify_elimination(out, polys, *g, order, pool); !v) return Fail(v.error());
      return out;
    }
    std::vector<ExprId> fresh;
    for (ExprId e : frontier) {
      auto d = dae_total_derivative(e, jets.pairs(), work.time_var, pool);
      // The total derivative fails with this alternative only, so std::get holds here. A new kind
      // of failure there would need handling here too.
      if (!d) return Fail(DaeBuildError{DaeBuildError::Differentiation{std::get<DaeError::Differentiation>(d.error().kind).text}});
      jets.promote(*d);
      fresh.push_back(*d);
    }
    work.equations.insert(work.equations.end(), fresh.begin(), fresh.end());
    // New symbols go to the end instead of taking the collected order. With slots t, x, x', p for
    // a parameter p, promoting x' makes a new collection put x'' before p. Adopting that order
    // would move p and change the meaning of every stored exponent vector.
    for (ExprId v : collect_ring_variables(work, work.equations, pool))
      if (std::find(out.variables.begin(), out.variables.end(), v) == out.variables.end()) out.variables.push_back(v);
    for (GbPoly& p : polys) p = widen(p, out.variables.size());
    // The earlier basis g has exponent vectors of the old length. This one generates the same
    // ideal in the widened ring, so the new equations can be reduced by it.
    auto reducer = ideal::buchberger(polys, order);
    if (!reducer) return engine(reducer.error());
    std::vector<GbPoly> added;
    for (ExprId e : fresh) {
      auto p = to_poly(e, out.variables, pool);
      if (!p) return Fail(p.error());
      // A zero remainder means the derivative already follows from the collected equations.
      // Otherwise the remainder is enough, because it differs from the derivative by a member of
      // the ideal.
      auto r = ideal::normal_form(*p, *reducer, order);
      if (!r) return engine(r.error());
      if (!r->is_zero()) added.push_back(std::move(*r));
    }
    // The whole round brought nothing new, so it is not counted and the result is not marked as
    // truncated.
    if (added.empty()) return finish(false, rounds);
    polys.insert(polys.end(), added.begin(), added.end());
    // For x - 1 = 0 and a limit of 2, round one adds x' and round two adds x''. The run then stops
    // as truncated with 2 rounds, and the last additions are still covered by the final basis.
    if (++rounds == max_rounds) return finish(true, max_rounds);
    frontier = std::move(fresh);
  }
}

std::expected<DaeIndexReduction, DaeError> dae_index_reduce(const Dae& dae, ExprPool& pool,
                                                           ideal::MonomialOrder order) {
  auto p = pantelides(dae, pool);
  if (p) return DaeIndexReduction{std::move(*p)};
  // The elimination differentiates with the same function, so this failure is returned without
  // trying it. The other failures are dropped in favour of the elimination's own outcome.
  if (std::holds_alternative<DaeError::Differentiation>(p.error().kind)) return std::unexpected(p.error());
  auto rg = rosenfeld_groebner(dae, pool, order, kDefaultProlongRounds);
  // An inconsistent system also arrives here as a success, so callers must read the consistent
  // flag of the result.
  if (rg) return DaeIndexReduction{std::move(*rg)};
  const auto& k = rg.error().kind;
  if (std::holds_alternative<DaeBuildError::EmptySystem>(k))
    return std::unexpected(DaeError{DaeError::StructurallyInconsistent{"the system has no equations"}});
  if (std::holds_alternative<DaeBuildError::Verification>(k))
    return std::unexpected(DaeError{DaeError::Verification{rg.error().coded()}});
  if (auto* e = std::get_if<DaeBuildError::Engine>(&k)) {
    // An exhausted budget is thrown and not returned, so that it is not mistaken for a property of
    // the equations.
    if (auto* b = std::get_if<BudgetError>(&e->failure.kind)) throw BudgetExhausted(*b);
    return std::unexpected(DaeError{DaeError::Differentiation{std::string(std::get<ideal::IdealError>(e->failure.kind).message)}});
  }
  // The cases above leave just two alternatives, a failed differentiation and a non-polynomial
  // equation. Both are reported as a differentiation error with their text.
  const std::string text = std::holds_alternative<DaeBuildError::Differentiation>(k)
                               ? std::get<DaeBuildError::Differentiation>(k).text
                               : std::get<DaeBuildError::NotPolynomial>(k).text;
  return std::unexpected(DaeError{DaeError::Differentiation{text}});
}

}  // namespace quorvane
