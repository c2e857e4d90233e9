/*
 * Turns an expression graph into MLIR text by a depth-first walk. Operands are lowered before the
 * operation that reads them, so a value's line stands ahead of its uses. write() is the recursive
 * entry and remembers the name given to each node; lower() and its helpers append lines and return
 * the name holding the result. A failure does not stop the walk: it leaves a mark that
 * to_stablehlo reads after the walk, before it assembles any text.
 */
#include "stablehlo/stablehlo.hpp"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "base/depth_guard.hpp"
#include "base/source_text.hpp"
#include "kernel/eval_const.hpp"

namespace quorvane {

namespace {

constexpr uint32_t kMaxLowerNesting = 2 * kDepthLimit;

// The writer of one export. Every node is lowered once: a node used twice
// reads the value it already has.
class StablehloWriter {
 public:
  StablehloWriter(const ExprPool& pool, std::span<const ExprId> inputs) : pool_(pool) {
    // An input listed twice takes the later argument: for inputs {x, x}, x reads %arg1, while the
    // signature still declares both.
    for (size_t i = 0; i < inputs.size(); ++i) values_.insert_or_assign(inputs[i], fmt::format("%arg{}", i));
  }

  // Inputs are already in the map, so an input that is itself a compound node is read as an
  // argument and its children are not visited. The nesting test comes after the lookup, so a known
  // node costs no depth. The result is returned by value because further insertions may move the
  // strings stored in the map.
  std::string write(ExprId id) {
    if (auto it = values_.find(id); it != values_.end()) return it->second;
    if (nesting_ >= kMaxLowerNesting) return fail("expression nested too deeply");
    ++nesting_;
    std::string v = lower(id);
    --nesting_;
    values_.emplace(id, v);
    return v;
  }

  bool failed() const { return failure_.has_value(); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::string fresh() { return fmt::format("%v{}", next_value_++); }

  // The fresh name has no defining line; it just lets callers go on building text that is later
  // dropped. A later failure overwrites an earlier reason.
  std::string fail(std::string why) {
    failure_ = std::move(why);
    return fresh();
  }

  void op(const std::string& v, std::string_view name, std::string_view operands) {
    lines_.push_back(fmt::format("{} = stablehlo.{} {} : tensor<f64>", v, name, operands));
  }

  // Finite values in the shared float text; the others as their IEEE bit
  // pattern, the form MLIR reads for non-finite float elements.
  std::string constant(double x) {
    std::string v = fresh();
    // Positive infinity, for example, is written as 0x7FF0000000000000.
    const std::string text = std::isfinite(x) ? float_text(x) : fmt::format("0x{:016X}", std::bit_cast<uint64_t>(x));
    lines_.push_back(fmt::format("{} = stablehlo.constant dense<{}> : tensor<f64>", v, text));
    return v;
  }

  std::string lower(ExprId id) {
    const ExprData& d = pool_.node(id);
    switch (kind_of(d)) {
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: return constant(*number_to_f64(d));
      case NodeKind::Add:
      case NodeKind::Mul: {
        const bool is_add = kind_of(d) == NodeKind::Add;
        const auto& kids = is_add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
        // An empty sum or product is its neutral element, which also keeps a[0] below valid.
        if (kids.empty()) return constant(is_add ? 0.0 : 1.0);
        std::vector<std::string> a;
        for (ExprId c : kids) a.push_back(write(c));
        std::string acc = a[0];
        // Folds from the left: children x, y, z become (x + y) + z in two lines, and a single
        // child needs no line at all. Floating-point addition is not associative, so the child
        // order can affect the computed result.
        for (size_t j = 1; j < a.size(); ++j) {
          std::string v = fresh();
          op(v, is_add ? "add" : "multiply", acc + ", " + a[j]);
          acc = v;
        }
        return acc;
      }
      case NodeKind::Pow: return power(std::get<node::Pow>(d));
      case NodeKind::Func: return call(std::get<node::Func>(d));
      default: return fail("unsupported expression node");
    }
  }

  std::string power(const node::Pow& p) {
    const std::string b = write(p.base);
    // Exponents −1, 0 and 2 avoid the general power operation, and their exponent node is not
    // lowered. The base has been lowered by then, so for exponent 0 its lines stay in the text
    // although the constant 1 does not read them.
    const auto* n = std::get_if<node::Integer>(&pool_.node(p.exp));
    if (n && n->value.fits_i64()) {
      switch (n->value.to_i64()) {
        case -1: {
          const std::string one = constant(1.0);
          std::string v = fresh();
          op(v, "divide", one + ", " + b);
          return v;
        }
        case 0: return constant(1.0);
        case 2: {
          std::string v = fresh();
          op(v, "multiply", b + ", " + b);
          return v;
        }
        default: break;
      }
    }
    const std::string e = write(p.exp);
    std::string v = fresh();
    op(v, "power", b + ", " + e);
    return v;
  }

  std::string call(const node::Func& f) {
    std::vector<std::string> a;
    for (ExprId arg : f.args) a.push_back(write(arg));
    if (a.empty()) return fail("unsupported function: " + f.name);
    // The result name is drawn before those of the helper steps, so numbers need not ascend down
    // the text: if tan draws %v3 for its result, sine and cosine get %v4 and %v5, and the line
    // defining %v3 comes last. What counts is that each definition precedes its use.
    const std::string r = fresh();
    static constexpr std::pair<std::string_view, std::string_view> kDirect[] = {
        {"sin", "sine"}, {"cos", "cosine"}, {"exp", "exponential"}, {"log", "log"},
        {"abs", "abs"},  {"sqrt", "sqrt"},  {"tanh", "tanh"}};
    for (const auto& [name, stablehlo_name] : kDirect)
      if (f.name == name) {
        op(r, stablehlo_name, a[0]);
        return r;
      }
    if (f.name == "tan") {
      const std::string s = fresh();
      op(s, "sine", a[0]);
      const std::string c = fresh();
      op(c, "cosine", a[0]);
      op(r, "divide", s + ", " + c);
      return r;
    }
    // Built from exponentials: sinh x = (e^x − e^(−x))/2, and cosh x takes the sum instead.
    if (f.name == "sinh" || f.name == "cosh") {
      const std::string p = fresh();
      op(p, "exponential", a[0]);
      const std::string q = fresh();
      op(q, "negate", a[0]);
      const std::string w = fresh();
      op(w, "exponential", q);
      const std::string dv = fresh();
      op(dv, f.name == "sinh" ? "subtract" : "add", p + ", " + w);
      const std::string two = constant(2.0);
      op(r, "divide", dv + ", " + two);
      return r;
    }
    failure_ = "unsupported function: " + f.name;
    return r;
  }

  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, std::string> values_;
  std::vector<std::string> lines_;
  std::optional<std::string> failure_;
  uint64_t next_value_ = 0;
  uint32_t nesting_ = 0;
};

}  // namespace

std::expected<std::string, std::string> to_stablehlo(const ExprPool& pool, ExprId expr, std::span<const ExprId> inputs,
                                                     std::string_view fn_name) {
  if (!is_identifier(fn_name)) return std::unexpected(fmt::format("'{}' cannot be used as a function name", fn_name));
  StablehloWriter w(pool, inputs);
  const std::string root = w.write(expr);
  // An unsupported expression is an empty success value, unlike a bad function name, which is an
  // error; callers must test for both.
  if (w.failed()) return std::string();
  std::string args;
  for (size_t i = 0; i < inputs.size(); ++i) args += fmt::format("{}%arg{}: tensor<f64>", i ? ", " : "", i);
  std::string body;
  for (size_t i = 0; i < w.lines().size(); ++i) body += (i ? "\n    " : "") + w.lines()[i];
  return fmt::format("module {{\n  func.func @{}({}) -> tensor<f64> {{\n    {}\n    return {} : tensor<f64>\n  }}\n}}",
                     fn_name, args, body, root);
}

}  // namespace quorvane
