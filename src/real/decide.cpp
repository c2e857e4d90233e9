/*
 * Decides a sentence over the reals by cylindrical algebraic decomposition. decide_checked
 * normalises the formula to a quantifier prefix and a matrix, read_atoms turns the relations into
 * polynomials, and projection derives the levels from them. truth then recurses over the cells one
 * variable at a time and evaluates the matrix once the last variable is fixed. Atoms, levels and
 * the witness slots must be filled in that order before truth runs. Failures travel as CadResult
 * errors, except SignUndecided, which is thrown and becomes a refusal in decide_formula.
 */
#include "real/decide.hpp"

#include "budget/budget.hpp"
#include "real/lift.hpp"
#include "real/prenex.hpp"
#include "real/projection.hpp"
#include "real/qterms.hpp"

namespace quorvane::real {

namespace {

struct Cad {
  ExprPool& pool;
  std::vector<Quantifier> prefix;
  Formula matrix;
  std::vector<MultiPoly> atoms;
  // Keys are node addresses, so eval must walk the same nodes that read_atoms visited; an equal
  // copy of an atom would not be found.
  std::map<const FNode*, size_t> index;  // relation atom → its polynomial
  std::vector<std::vector<MultiPoly>> levels;
  size_t leading_exists = 0;
  std::vector<std::optional<mpq_class>> witness;
  size_t cells = 0;

  CadResult<void> read_atoms() {
    std::vector<ExprId> vars;
    for (const Quantifier& q : prefix) vars.push_back(q.var);
    // The walk returns nothing, so the first conversion error is parked here and the remaining
    // atoms are skipped.
    std::optional<CadError> failure;
    auto walk = [&](auto&& self, const Formula& f) -> void {
      if (failure) return;
      switch (f->kind) {
        case FKind::And:
        case FKind::Or: self(self, f->left); self(self, f->right); return;
        case FKind::Not: self(self, f->left); return;
        case FKind::Atom: {
          if (!is_relation(f->atom)) return;
          auto q = to_qterms(pool, atom_difference(f->args[0], f->args[1], pool), vars);
          if (!q) {
            failure = cad_conversion(q.error());
            return;
          }
          index.emplace(f.get(), atoms.size());
          // eval compares the sign of this polynomial with 0, so clearing denominators must not
          // flip it.
          atoms.emplace_back(vars, cleared(*q));
          return;
        }
        default: return;
      }
    };
    walk(walk, matrix);
    if (failure) return std::unexpected(*failure);
    return {};
  }

  template <class SignFn>
  bool eval(const Formula& f, SignFn& sign) {
    switch (f->kind) {
      case FKind::True: return true;
      case FKind::False: return false;
      case FKind::Not: return !eval(f->left, sign);
      case FKind::And: return eval(f->left, sign) && eval(f->right, sign);
      case FKind::Or: return eval(f->left, sign) || eval(f->right, sign);
      case FKind::Atom: {
        if (f->atom == PredicateKind::True) return true;
        if (f->atom == PredicateKind::False) return false;
        const int s = sign(index.at(f.get()));
        switch (f->atom) {
          case PredicateKind::Lt: return s < 0;
          case PredicateKind::Le: return s <= 0;
          case PredicateKind::Gt: return s > 0;
          case PredicateKind::Ge: return s >= 0;
          case PredicateKind::Eq: return s == 0;
          default: return s != 0;
        }
      }
      default: return false;  // the matrix has no quantifiers
    }
  }

  // The matrix at a point of every variable.
  bool eval_at(SamplePoint& point) {
    // Signs are computed on first use: And and Or stop early, and an atom they never reach costs
    // no algebraic sign computation. The cache is valid for this one point only.
    std::vector<std::optional<int>> cache(atoms.size());
    auto sign = [&](size_t k) {
      if (!cache[k]) cache[k] = sign_at_point(atoms[k], point);
      return *cache[k];
    };
    return eval(matrix, sign);
  }

  // The matrix at (point, β), β the root of the carrier in `root`.
  bool eval_at_root(SamplePoint& point, const FmpzPoly& carrier, const RootInterval& root) {
    std::vector<std::optional<int>> cache(atoms.size());
    const size_t n = prefix.size();
    auto sign = [&](size_t k) {
      if (!cache[k]) {
        // Below level n the sign is settled by the point alone; only the other atoms are
        // specialised and tested at β.
        if (poly_level(atoms[k]) < n)
          cache[k] = sign_at_point(atoms[k], point);
        else
          cache[k] = sign_at_root(specialize(atoms[k], point), point.gamma, carrier, root);
      }
      return *cache[k];
    };
    return eval(matrix, sign);
  }

  // The truth of Q_{k+1} x_{k+1} … Q_n x_n matrix at a point of k coordinates.
  CadResult<bool> truth(SamplePoint& point, size_t k) {
    const size_t n = prefix.size();
    if (k == n) return eval_at(point);
    const bool forall = prefix[k].forall;
    // With k coordinates fixed, the next variable is x_{k+1}, hence the index k + 1.
    auto cyl = lift_over(point, levels[k + 1], k + 1 < n);
    if (!cyl) return std::unexpected(cyl.error());
    // Sectors first: rational samples are cheap and give witnesses.
    for (bool sections : {false, true}) {
      for (const Cell& cell : cyl->cells) {
        if (cell.section != sections) continue;
        budget_poll();
        // The counter is shared by the whole recursion, so the cap bounds the total number of
        // cells visited, not those of one cylinder.
        if (++cells > kMaxCells) return std::unexpected(cad_refusal("the decomposition has more than 200000 cells"));
        bool v;
        if (!cell.section) {
          SamplePoint next = with_rational(point, cell.sample);
          auto r = truth(next, k + 1);
          if (!r) return r;
          v = *r;
        } else if (k + 1 == n) {
          // At the last variable the matrix is evaluated at the root directly, which avoids
          // extending the point by another algebraic coordinate.
          v = eval_at_root(point, cyl->carrier, cell.root);
        } else {
          auto next = with_root(point, cyl->carrier, cell.root);
          if (!next) return std::unexpected(next.error());
          auto r = truth(*next, k + 1);
          if (!r) return r;
          v = *r;
        }
        // One false cell settles a forall and one true cell an exists, so the remaining cells are
        // not visited.
        if (forall && !v) return false;
        if (!forall && v) {
          // Within the leading exists block a true result passes straight up through the outer
          // levels, so the stored values all belong to one point. A section whose root interval
          // has lo < hi stores nothing: ∃x x^2 = 2 is true but yields no rational witness.
          if (k < leading_exists) {
            if (!cell.section)
              witness[k] = cell.sample;
            else if (cell.root.lo == cell.root.hi)
              witness[k] = cell.root.lo;
          }
          return true;
        }
      }
    }
    // No cell settled the quantifier: forall holds and exists fails.
    return forall;
  }
};

CadResult<CadDecision> decide_checked(const Formula& f, ExprPool& pool) {
  const Formula g = fold_constants(negation_normal_form(f));
  const bool quantified = has_quantifier(g);
  auto p = prenex_form(g, pool);
  if (!p) return std::unexpected(p.error());
  std::set<ExprId> free = formula_symbols(p->matrix, pool);
  // Whatever remains after removing the bound variables is a free symbol, for which the sentence
  // has no single truth value.
  for (const Quantifier& q : p->prefix) free.erase(q.var);
  if (!free.empty())
    return std::unexpected(cad_refusal(quantified ? "quantifier-free body may only reference the bound variables (constants allowed)"
                                                  : "closed formula unexpectedly contains free symbols"));
  if (p->prefix.size() > kMaxCadVariables)
    return std::unexpected(cad_refusal("the sentence has more than 6 bound variables"));
  if (auto polys = formula_polynomials(p->matrix, pool); !polys) return std::unexpected(polys.error());
  Cad cad{pool, p->prefix, p->matrix, {}, {}, {}, 0, {}, 0};
  if (auto r = cad.read_atoms(); !r) return std::unexpected(r.error());
  const size_t n = cad.prefix.size();
  auto levels = projection_levels(cad.atoms, n);
  if (!levels) return std::unexpected(levels.error());
  cad.levels = std::move(*levels);
  while (cad.leading_exists < n && !cad.prefix[cad.leading_exists].forall) ++cad.leading_exists;
  // truth writes witness[k] for each k below leading_exists, so the slots must exist first. For ∃x
  // ∃y ∀z there are two.
  cad.witness.resize(cad.leading_exists);
  SamplePoint origin;
  auto t = cad.truth(origin, 0);
  if (!t) return std::unexpected(t.error());
  CadDecision out{*t, std::nullopt};
  // A false sentence, one starting with forall, or one whose first value is not known as a
  // rational is returned without a witness.
  if (!*t || cad.leading_exists == 0 || !cad.witness[0]) return out;
  std::map<ExprId, mpq_class> w;
  // Collection stops at the first coordinate without a value: with slots 1, unset, 3 only the
  // first is kept. Renamed variables are left out but do not stop it.
  for (size_t i = 0; i < cad.leading_exists && cad.witness[i]; ++i)
    if (!p->renamed.contains(cad.prefix[i].var)) w.emplace(cad.prefix[i].var, *cad.witness[i]);
  // A complete witness of a purely existential sentence is re-checked exactly.
  if (cad.leading_exists == n && w.size() == n) {
    SubsMap assignment;
    for (const auto& [x, v] : w) assignment.emplace(x, pool.from_rational(v));
    // The check requires a definite true; an evaluation that gives no answer is refused just like
    // a false one.
    if (eval_under(p->matrix, pool, assignment) != std::optional<bool>(true))
      return std::unexpected(cad_refusal("a witness failed its exact re-check"));
  }
  out.witness = std::move(w);
  return out;
}

}  // namespace

CadResult<CadDecision> decide_formula(const Formula& f, ExprPool& pool) {
  // Sign tests deep in the recursion have no error return for this case, so the exception is
  // caught here, where both entry points pass.
  try {
    return decide_checked(f, pool);
  } catch (const SignUndecided&) {
    return std::unexpected(cad_refusal("an exact sign at an algebraic sample point was not separated within the refinement cap"));
  }
}

CadResult<CadDecision> decide(ExprId expr, ExprPool& pool) {
  auto f = formula_from_expr(expr, pool);
  if (!f) return std::unexpected(f.error());
  return decide_formula(*f, pool);
}

}  // namespace quorvane::real
