/*
 * Infers sorts for atom terms by applying constraints to a growing assignment until a pass changes
 * nothing, then converts a failure into a TypeError. solve runs update over the list in order, and
 * update calls itself for the members of And and Xor. A sort once kept for a term is not replaced
 * by another, which is why the loop ends. A range term left without a sort is a failure too.
 */
#include "velmora/typecheck/solver.hpp"

#include <algorithm>

#include "velmora/sort/sort.hpp"

namespace velmora {

namespace {

// Sorts are compared by name, so two objects with one name count as equal; neither pointer may be
// null.
bool same(const ArcSort& a, const ArcSort& b) { return a->name() == b->name(); }

// Returns growth, or the error; on error of And the assignment is restored.
std::expected<bool, ConstraintError> update(const Constraint& c, Assignment& a) {
  using K = Constraint::Kind;
  switch (c.kind) {
    case K::Assign: {
      auto it = a.find(c.x);
      if (it == a.end()) {
        a.emplace(c.x, c.sort);
        return true;
      }
      if (same(it->second, c.sort)) return false;
      ConstraintError e;
      e.kind = ConstraintError::Kind::Inconsistent;
      e.term = c.x;
      // s1 is the sort demanded now and s2 the one found earlier; to_type_error reports them as
      // expected and actual.
      e.s1 = c.sort;
      e.s2 = it->second;
      return std::unexpected(e);
    }
    case K::Eq: {
      auto ix = a.find(c.x);
      auto iy = a.find(c.y);
      if (ix != a.end() && iy != a.end()) {
        if (same(ix->second, iy->second)) return false;
        ConstraintError e;
        e.kind = ConstraintError::Kind::Inconsistent;
        e.term = c.x;
        e.s1 = ix->second;
        e.s2 = iy->second;
        return std::unexpected(e);
      }
      if (ix != a.end()) {
        ArcSort s = ix->second;
        a.emplace(c.y, s);
        return true;
      }
      if (iy != a.end()) {
        ArcSort s = iy->second;
        a.emplace(c.x, s);
        return true;
      }
      // Neither side is known yet, which is no error: a later pass may fill one in.
      return false;
    }
    case K::And: {
      Assignment snapshot = a;
      bool grew = false;
      for (auto& m : c.list) {
        auto r = update(m, a);
        if (!r) {
          a = std::move(snapshot);
          return r;
        }
        grew = grew || *r;
      }
      return grew;
    }
    case K::Xor: {
      Assignment before = a;
      Assignment result = a;
      bool succeeded = false, grew = false;
      std::vector<ConstraintError> errors;
      for (auto& alt : c.list) {
        auto r = update(alt, a);
        if (r) {
          // A second alternative fits, so the choice is still open. The assignment is restored and
          // no growth reported; a later pass with more sorts known may decide.
          if (succeeded) {
            a = std::move(before);
            return false;
          }
          succeeded = true;
          grew = *r;
          // result starts as a copy of the assignment, so the swap is needed only if this
          // alternative added something.
          if (*r) std::swap(a, result);
          a = before;
        } else {
          errors.push_back(r.error());
          a = before;
        }
      }
      if (succeeded) {
        a = std::move(result);
        return grew;
      }
      ConstraintError e;
      e.kind = ConstraintError::Kind::NoneSatisfied;
      e.list = std::move(errors);
      return std::unexpected(e);
    }
    case K::Impossible: {
      ConstraintError e;
      e.kind = ConstraintError::Kind::Impossible;
      e.impossible = c.impossible;
      return std::unexpected(e);
    }
  }
  return false;
}

}  // namespace

void Problem::add_range(const AtomTerm& t) {
  if (in_range.insert(t).second) range.push_back(t);
}

std::expected<Assignment, ConstraintError> Problem::solve() const {
  Assignment a;
  // Repeats because a later constraint can feed an earlier one. With Eq(x, y) before Assign(x, S),
  // pass one sets x, pass two copies S to y, and pass three changes nothing and ends.
  for (;;) {
    bool changed = false;
    for (auto& c : constraints) {
      auto r = update(c, a);
      if (!r) return std::unexpected(r.error());
      changed = changed || *r;
    }
    if (!changed) break;
  }
  for (auto& t : range) {
    if (!a.contains(t)) {
      ConstraintError e;
      e.kind = ConstraintError::Kind::Unconstrained;
      e.term = t;
      return std::unexpected(e);
    }
  }
  return a;
}

Expr atom_term_expr(const AtomTerm& t) {
  if (t.kind == AtomTerm::Kind::Literal) return Expr::lit_(t.span, t.lit);
  return Expr::var_(t.span, t.name);
}

TypeError ConstraintError::to_type_error() const {
  TypeError e;
  switch (kind) {
    case Kind::Inconsistent:
      e.kind = TypeError::Kind::Mismatch;
      e.expr = atom_term_expr(term);
      e.expected = s1;
      e.actual = s2;
      break;
    case Kind::Unconstrained:
      e.kind = TypeError::Kind::InferenceFailure;
      e.expr = atom_term_expr(term);
      break;
    case Kind::NoneSatisfied:
      e.kind = TypeError::Kind::AllAlternativeFailed;
      for (auto& x : list) e.nested.push_back(x.to_type_error());
      break;
    case Kind::Impossible: {
      if (impossible.function_mismatch) {
        e.kind = TypeError::Kind::FunctionTypeMismatch;
        break;
      }
      e.kind = TypeError::Kind::Arity;
      std::vector<Expr> args;
      for (size_t i = 0; i + 1 < impossible.terms.size(); ++i) args.push_back(atom_term_expr(impossible.terms[i]));
      e.expr = Expr::call_(impossible.span, impossible.head, std::move(args));
      // terms and expected both count the output: a function of two inputs has expected 3 and is
      // reported as 2 arguments, and the loop above drops the last term.
      e.expected_count = impossible.expected - 1;
      break;
    }
  }
  return e;
}

}  // namespace velmora

