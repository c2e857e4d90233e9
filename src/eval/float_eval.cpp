/*
 * Evaluates expressions to doubles at given symbol values and answers with no value, rather than
 * an error, when a needed node cannot be evaluated. One recursive template serves both sources of
 * nodes, the pool and a private snapshot. Its value and condition steps call each other: piecewise
 * nodes ask for truths, relations ask for operand values. Node values go into a memo owned by the
 * caller, so a memo must stay with one set of bindings. Each entry point builds a new walk, so the
 * nesting count restarts while the memo may carry over.
 */
#include "eval/float_eval.hpp"

#include <absl/container/inlined_vector.h>

#include <cmath>

#include "base/depth_guard.hpp"
#include "eval/root_sum.hpp"
#include "kernel/eval_const.hpp"

namespace quorvane {

const PrimitiveRegistry& evaluation_registry() {
  static const PrimitiveRegistry registry = default_registry();
  return registry;
}

// Looks at the form of the exponent, not its value: a Float 2.0 or an exponent that merely
// evaluates to 2 gives none. A null node gives none as well.
std::optional<int> small_integer_exponent(const ExprData* exp) {
  const auto* n = exp ? std::get_if<node::Integer>(exp) : nullptr;
  if (!n || !n->value.inner.fits_sint_p()) return std::nullopt;
  const long v = n->value.inner.get_si();
  if (v == -1 || v == 2 || v == 3) return int(v);
  return std::nullopt;
}

// `small` must come from small_integer_exponent: the default branch takes whatever is not -1 or 2
// to be 3.
double power_f64(double base, double exp, std::optional<int> small) {
  if (!small) return std::pow(base, exp);
  switch (*small) {
    case -1: return 1.0 / base;
    case 2: return base * base;
    default: return base * base * base;
  }
}

namespace {

// Levels of nested calls one evaluation may take. The Python entry points
// refuse expressions deeper than the depth guard; core callers get "no value"
// past this instead of running out of stack.
constexpr uint32_t kMaxEvalNesting = 2 * kDepthLimit;

// The rules shared by the pool evaluator and its snapshot twins. The snapshot
// form reads nodes from a private copy, evaluates no predicate value or root
// sum, and skips the exact decision of constant conditions.
template <bool Snapshot>
class FloatWalk {
 public:
  using Source = std::conditional_t<Snapshot, NodeSnapshot, ExprPool>;

  FloatWalk(const F64Bindings& bindings, const Source& source, F64Memo& memo)
      : bindings_(bindings), source_(source), memo_(memo) {}

  // `operand`: the snapshot's operand twin, which does not evaluate Piecewise.
  std::optional<double> value(ExprId id, bool operand) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    // The memo is consulted first, so a known value is available at any depth. A predicate read as
    // a number uses two levels, one here and one in condition().
    if (nesting_ >= kMaxEvalNesting) return std::nullopt;
    ++nesting_;
    std::optional<double> v = compute(id, operand);
    --nesting_;
    // A missing value is not remembered: it may be due to the nesting at this visit, and the same
    // node can succeed when reached by a shorter path.
    if (v) memo_.emplace(id, *v);
    return v;
  }

  // Truths are not memoised, unlike in the real evaluators; asking again repeats the decision,
  // though operand values come from the memo.
  Truth condition(ExprId id) {
    if (nesting_ >= kMaxEvalNesting) return Truth::Undecided;
    ++nesting_;
    Truth t = decide(id);
    --nesting_;
    return t;
  }

 private:
  // Null means that the snapshot lacks the id; in the pool form the result is not null.
  const ExprData* find(ExprId id) const {
    if constexpr (Snapshot) {
      auto it = source_.find(id);
      return it == source_.end() ? nullptr : &it->second;
    } else {
      return &source_.node(id);
    }
  }

  std::optional<double> compute(ExprId id, bool operand) {
    const ExprData* d = find(id);
    if (!d) return std::nullopt;
    switch (kind_of(*d)) {
      case NodeKind::Symbol: {
        auto it = bindings_.find(id);
        if (it == bindings_.end()) return std::nullopt;
        return it->second;
      }
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: return number_to_f64(*d);
      case NodeKind::Add:
      case NodeKind::Mul: {
        const bool is_add = kind_of(*d) == NodeKind::Add;
        const auto& kids = is_add ? std::get<node::Add>(*d).children : std::get<node::Mul>(*d).children;
        double acc = is_add ? 0.0 : 1.0;
        for (ExprId c : kids) {
          auto v = value(c, operand);
          if (!v) return std::nullopt;
          acc = is_add ? acc + *v : acc * *v;
        }
        return acc;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(*d);
        auto b = value(p.base, operand);
        if (!b) return std::nullopt;
        auto e = value(p.exp, operand);
        if (!e) return std::nullopt;
        // Both parts are evaluated first, even when the exponent node selects a plain product or
        // quotient, so a missing exponent value still means no value.
        return power_f64(*b, *e, small_integer_exponent(find(p.exp)));
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(*d);
        absl::InlinedVector<double, 4> args;
        for (ExprId a : f.args) {
          auto v = value(a, operand);
          if (!v) return std::nullopt;
          args.push_back(*v);
        }
        return evaluation_registry().numeric_f64_by_name(f.name, args);
      }
      case NodeKind::Piecewise: {
        // The operand flag travels down through sums, products, powers and function arguments, so
        // a Piecewise buried anywhere in a snapshot relation's operand is refused when it is
        // computed.
        if (operand) return std::nullopt;
        const auto& pw = std::get<node::Piecewise>(*d);
        for (const auto& [cond, val] : pw.branches) {
          switch (condition(cond)) {
            // The continue belongs to the loop and moves to the next branch. An undecided
            // condition ends the search without a value, since a later branch may be taken only
            // once the earlier ones are known to be false.
            case Truth::False: continue;
            case Truth::True: return value(val, false);
            case Truth::Undecided: return std::nullopt;
          }
        }
        return value(pw.default_value, false);
      }
      case NodeKind::Predicate:
        if constexpr (Snapshot) {
          return std::nullopt;
        } else {
          switch (condition(id)) {
            case Truth::True: return 1.0;
            case Truth::False: return 0.0;
            case Truth::Undecided: return std::nullopt;
          }
          return std::nullopt;
        }
      case NodeKind::RootSum:
        if constexpr (Snapshot) {
          return std::nullopt;
        } else {
          const auto& r = std::get<node::RootSum>(*d);
          return eval_root_sum_f64(r.poly, r.var, r.body, bindings_, source_);
        }
      default: return std::nullopt;  // Forall, Exists, BigO
    }
  }

  Truth decide(ExprId id) {
    if constexpr (!Snapshot) {
      // Goes before the double comparison because rounding can flip a constant relation: 1/10 +
      // 2/10 = 3/10 holds exactly but fails in doubles.
      if (auto r = decide_const_predicate(id, source_)) return *r ? Truth::True : Truth::False;
    }
    const ExprData* d = find(id);
    const auto* pr = d ? std::get_if<node::Predicate>(d) : nullptr;
    if (!pr) return Truth::Undecided;
    switch (pr->kind) {
      // Arguments are read left to right and the first one that is not True is the answer. An
      // undecided argument therefore hides a later False; Or behaves the same way with a later
      // True.
      case PredicateKind::And:
        for (ExprId a : pr->args)
          if (Truth t = condition(a); t != Truth::True) return t;
        return Truth::True;
      case PredicateKind::Or:
        for (ExprId a : pr->args)
          if (Truth t = condition(a); t != Truth::False) return t;
        return Truth::False;
      case PredicateKind::Not: {
        // A Not without its argument is not a condition this evaluator knows.
        if (pr->args.empty()) return Truth::Undecided;
        Truth t = condition(pr->args[0]);
        if (t == Truth::Undecided) return t;
        return t == Truth::True ? Truth::False : Truth::True;
      }
      case PredicateKind::True: return Truth::True;
      case PredicateKind::False: return Truth::False;
      default: break;
    }
    if (pr->args.size() < 2) return Truth::Undecided;
    // In the snapshot form the operands are evaluated with the operand flag set, in the pool form
    // without it.
    auto a = value(pr->args[0], Snapshot);
    if (!a) return Truth::Undecided;
    auto b = value(pr->args[1], Snapshot);
    if (!b) return Truth::Undecided;
    bool r = false;
    switch (pr->kind) {
      case PredicateKind::Lt: r = *a < *b; break;
      case PredicateKind::Le: r = *a <= *b; break;
      case PredicateKind::Gt: r = *a > *b; break;
      case PredicateKind::Ge: r = *a >= *b; break;
      case PredicateKind::Eq: r = *a == *b; break;
      default: r = *a != *b; break;
    }
    return r ? Truth::True : Truth::False;
  }

  const F64Bindings& bindings_;
  const Source& source_;
  F64Memo& memo_;
  uint32_t nesting_ = 0;
};

}  // namespace

std::optional<double> eval_f64_node(ExprId expr, const F64Bindings& bindings, const ExprPool& pool, F64Memo& memo) {
  return FloatWalk<false>(bindings, pool, memo).value(expr, false);
}

std::optional<double> try_eval_f64(ExprId expr, const F64Bindings& bindings, const ExprPool& pool) {
  F64Memo memo;
  return eval_f64_node(expr, bindings, pool, memo);
}

Truth eval_condition(ExprId expr, const F64Bindings& bindings, const ExprPool& pool, F64Memo& memo) {
  return FloatWalk<false>(bindings, pool, memo).condition(expr);
}

// Only the final value is tested. An infinity inside the expression is carried on by IEEE rules,
// so the reciprocal of an infinite subterm comes back as an ordinary 0, where eval_f64 would
// report NonFinite.
std::expected<double, EvalExprError> eval_expr(ExprId expr, const F64Bindings& bindings, const ExprPool& pool) {
  std::optional<double> v = try_eval_f64(expr, bindings, pool);
  if (!v) return std::unexpected(EvalExprError::NotEvaluable);
  if (!std::isfinite(*v)) return std::unexpected(EvalExprError::NonFinite);
  return *v;
}

std::optional<double> eval_snapshot_node(ExprId expr, const F64Bindings& bindings, const NodeSnapshot& snapshot,
                                         F64Memo& memo) {
  return FloatWalk<true>(bindings, snapshot, memo).value(expr, false);
}

// Differs from eval_snapshot_node in the flag alone. The memo does not record which of the two
// stored a value.
std::optional<double> eval_snapshot_operand(ExprId expr, const F64Bindings& bindings, const NodeSnapshot& snapshot,
                                            F64Memo& memo) {
  return FloatWalk<true>(bindings, snapshot, memo).value(expr, true);
}

Truth eval_snapshot_condition(ExprId expr, const F64Bindings& bindings, const NodeSnapshot& snapshot, F64Memo& memo) {
  return FloatWalk<true>(bindings, snapshot, memo).condition(expr);
}

}  // namespace quorvane
