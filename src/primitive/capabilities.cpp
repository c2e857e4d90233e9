/*
 * Finds out what a primitive can do by calling its operations on sample arguments and setting a
 * bit for each one that answers. A set bit thus means that some sample worked, not that all
 * arguments will. probe_capabilities covers the operations tried directly, and capability_bits
 * adds to stored bits the Taylor rule, looked up by name, and ball evaluation, probed once and
 * then remembered. The report prints such bits as a table.
 */
#include "primitive/capabilities.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

#include <array>
#include <mutex>
#include <shared_mutex>

#include "validated/taylor/tm_rules.hpp"

namespace quorvane {

namespace {

// One to three arguments are tried, first at whole numbers and then inside (0, 1), for functions
// undefined at the former. A primitive can be called with the wrong number of arguments here and
// has to decline by an empty result.
const std::vector<std::vector<double>>& float_samples() {
  static const std::vector<std::vector<double>> kSamples = {{1.0}, {1.0, 2.0}, {1.0, 2.0, 3.0},
                                                            {0.5}, {0.5, 0.3}, {0.2, 0.3, 0.4}};
  return kSamples;
}

// Answers are keyed by name alone, so primitives sharing a name share the first answer stored.
struct BallMemo {
  std::shared_mutex lock;
  absl::flat_hash_map<std::string, bool> answers;
};

BallMemo& ball_memo() {
  static BallMemo memo;
  return memo;
}

bool probe_ball(const Primitive& primitive) {
  for (const std::vector<double>& sample : float_samples()) {
    std::vector<ArbBall> balls;
    for (double v : sample) balls.push_back(ArbBall::exact(128, v));
    if (primitive.numeric_ball(balls)) return true;
  }
  return false;
}

}  // namespace

uint32_t probe_capabilities(const Primitive& primitive) {
  uint32_t bits = 0;
  for (const std::vector<double>& sample : float_samples())
    if (primitive.numeric_f64(sample)) {
      bits |= cap::kNumericF64;
      break;
    }
  // A pool of its own keeps the probe symbols and results out of any other pool.
  ExprPool pool;
  ExprId p = pool.symbol("_probe", Domain::Real);
  ExprId y = pool.symbol("_probe_y", Domain::Real);
  ExprId z = pool.symbol("_probe_z", Domain::Real);
  const std::vector<ExprId> symbol_lists[] = {{p}, {p, y}, {p, y, z}};
  for (const std::vector<ExprId>& args : symbol_lists)
    if (primitive.diff_forward(args, pool)) {
      bits |= cap::kDiffForward;
      break;
    }
  for (const std::vector<ExprId>& args : symbol_lists)
    if (primitive.diff_reverse(args, p, pool)) {
      bits |= cap::kDiffReverse;
      break;
    }
  // Symbols first; then small integers, where the built-in simplifications
  // (exact values at integer points) answer, so that the bit reports them.
  ExprId zero = pool.integer_i64(0);
  ExprId one = pool.integer_i64(1);
  ExprId two = pool.integer_i64(2);
  const std::vector<ExprId> arg_lists[] = {{p}, {p, y}, {p, y, z}, {zero}, {one}, {two}};
  for (const std::vector<ExprId>& args : arg_lists)
    if (primitive.simplify(args, pool)) {
      bits |= cap::kSimplify;
      break;
    }
  if (primitive.lean_theorem()) bits |= cap::kLeanTheorem;
  return bits;
}

bool taylor_supported(std::string_view name, int k) { return k == 1 && find_tm_rule(name) != nullptr; }

uint32_t capability_bits(std::string_view name, uint32_t stored, const Primitive& primitive) {
  uint32_t bits = stored;
  for (int k = 1; k <= 3; ++k)
    if (taylor_supported(name, k)) {
      bits |= cap::kTaylorModel;
      break;
    }
  BallMemo& memo = ball_memo();
  {
    std::shared_lock read(memo.lock);
    auto it = memo.answers.find(absl::string_view(name.data(), name.size()));
    if (it != memo.answers.end()) return it->second ? bits | cap::kNumericBall : bits;
  }
  // Probed without a lock held; a concurrent probe of the same name stores the same answer.
  bool answer = probe_ball(primitive);
  {
    std::unique_lock write(memo.lock);
    memo.answers.insert_or_assign(std::string(name), answer);
  }
  return answer ? bits | cap::kNumericBall : bits;
}

std::string coverage_report_markdown(const std::vector<CoverageRow>& rows) {
  std::string out =
      "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm | lean | taylor_model |\n"
      "|---|---|---|---|---|---|---|---|---|\n";
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r) out += '\n';
    out += "| ";
    out += rows[r].name;
    // Bit 0 fills the first column after the name, so the header must list the columns in the
    // order of the cap bits: the value 5 ticks simplify and diff_rev.
    for (int bit = 0; bit < 8; ++bit) out += (rows[r].bits >> bit) & 1 ? " | ✓" : " | ✗";
    out += " |";
  }
  return out;
}

}  // namespace quorvane
