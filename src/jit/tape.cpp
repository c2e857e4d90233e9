/*
 * Flattens an expression into steps, so that one loop computes its value at a point. build appends
 * a step for each node in post_order, and a step's position is the index under which its parents
 * find its value. run fills `values` in the same order, so an operand is computed before it is
 * read and the root's value comes last. Concurrent runs of one Tape need separate `values`.
 */
#include "jit/tape.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <limits>

#include "base/depth_guard.hpp"
#include "kernel/children.hpp"
#include "kernel/eval_const.hpp"

namespace quorvane {

// For a sum stored as [x, x^2] the steps are x, 2, x^2 and the sum, and operands_ is [0, 1, 0, 2]:
// the power has first 0 and count 2, the sum first 2 and count 2.
std::optional<Tape> Tape::build(ExprId root, std::span<const ExprId> inputs, NodeLookup node) {
  absl::flat_hash_map<ExprId, uint32_t> slot;  // a later position of the same input wins
  for (size_t i = 0; i < inputs.size(); ++i) slot.insert_or_assign(inputs[i], uint32_t(i));
  Tape t;
  absl::flat_hash_map<ExprId, uint32_t> index;  // node -> its step
  absl::flat_hash_map<ExprId, uint32_t> height;
  for (ExprId id : post_order(root, node)) {
    const ExprData& d = node(id);
    Step s{};
    uint32_t h = 0;
    auto take = [&](ExprId c) {
      t.operands_.push_back(index.at(c));
      h = std::max(h, height.at(c) + 1);
    };
    switch (kind_of(d)) {
      case NodeKind::Symbol:
        if (auto it = slot.find(id); it != slot.end()) {
          s.op = Op::Input;
          s.first = it->second;
        } else {
          // The step stays as a placeholder and the walk goes on, since a later node may still
          // make build return none.
          t.no_value_ = true;
          s.op = Op::Constant;
        }
        break;
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: {
        s.op = Op::Constant;
        const auto v = number_to_f64(d);
        if (!v) t.no_value_ = true;
        s.constant = v.value_or(0.0);
        break;
      }
      case NodeKind::Add:
      case NodeKind::Mul: {
        const bool is_add = kind_of(d) == NodeKind::Add;
        s.op = is_add ? Op::Add : Op::Mul;
        // Read before the operands are appended, so that they fill first up to first + count
        // without a break.
        s.first = uint32_t(t.operands_.size());
        for (ExprId c : is_add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children) take(c);
        break;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(d);
        s.op = Op::Pow;
        s.first = uint32_t(t.operands_.size());
        take(p.base);
        take(p.exp);
        s.small = small_integer_exponent(&node(p.exp));
        break;
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(d);
        s.op = Op::Func;
        s.first = uint32_t(t.operands_.size());
        for (ExprId a : f.args) take(a);
        const PrimitiveEntry* e = evaluation_registry().lookup(f.name);
        if (!e) t.no_value_ = true;
        // Not owned: the registry's primitive must outlive the tape. A null is never called, as
        // no_value_ makes run return first.
        s.fn = e ? e->primitive.get() : nullptr;
        break;
      }
      default: return std::nullopt;
    }
    s.count = uint32_t(t.operands_.size()) - s.first;
    // An Input's first is a slot, not an offset into operands_, so the difference above means
    // nothing for it.
    if (s.op == Op::Input || s.op == Op::Constant) s.count = 0;
    // The evaluator stops at its nesting limit; far shallower expressions only.
    if (h >= kDepthLimit) return std::nullopt;
    height.emplace(id, h);
    index.emplace(id, uint32_t(t.steps_.size()));
    t.steps_.push_back(s);
  }
  return t;
}

double Tape::run(const double* inputs, size_t stride, std::vector<double>& values) const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (no_value_) return kNaN;
  // Also trims scratch left by a longer tape, so that back() below is the root's value.
  values.resize(steps_.size());
  for (size_t k = 0; k < steps_.size(); ++k) {
    const Step& s = steps_[k];
    const uint32_t* args = operands_.data() + s.first;
    double v = 0;
    switch (s.op) {
      // In variable-major data of 100 points, point 7 is read with `inputs` advanced by 7 and
      // stride 100: input 2 is then at 2 * 100 + 7.
      case Op::Input: v = inputs[s.first * stride]; break;
      case Op::Constant: v = s.constant; break;
      case Op::Add:
        v = 0.0;
        for (uint32_t i = 0; i < s.count; ++i) v = v + values[args[i]];
        break;
      case Op::Mul:
        v = 1.0;
        for (uint32_t i = 0; i < s.count; ++i) v = v * values[args[i]];
        break;
      case Op::Pow: v = power_f64(values[args[0]], values[args[1]], s.small); break;
      case Op::Func: {
        absl::InlinedVector<double, 4> a;
        for (uint32_t i = 0; i < s.count; ++i) a.push_back(values[args[i]]);
        const std::optional<double> r = s.fn->numeric_f64(a);
        if (!r) return kNaN;  // no value here, and so none at the root
        v = *r;
        break;
      }
    }
    values[k] = v;
  }
  return values.back();
}

}  // namespace quorvane
