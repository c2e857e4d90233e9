#pragma once
// Limits at +infinity by comparing most rapidly varying subexpressions: find
// the set of subexpressions exp(a) (or the variable itself) that grow fastest,
// rewrite the whole expression in one of them, w -> 0+, keeping every factor
// of slower growth as a coefficient, and read the limit off the leading term
// of the series in w. Signs that cannot be decided stop the computation
// instead of being guessed.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <optional>
#include <vector>

#include "calculus/coef.hpp"

namespace quorvane {

struct LimitValue {
  enum class Kind { Finite, PosInf, NegInf } kind = Kind::Finite;
  ExprId value{};  // the finite value
};

// Why a limit at infinity could not be established.
struct GruntzFail {
  enum class Kind { NotComputable, DepthExceeded, Diff } kind;
  std::string detail;
};

// Whether e is small enough, without large integer powers, for cancellation
// (which expands products) to stay cheap.
bool cheap_to_cancel(const ExprPool& pool, ExprId e);

class Gruntz {
 public:
  // `x` must be a symbol of domain Positive standing for the variable that
  // tends to +infinity.
  Gruntz(ExprPool& pool, ExprId x, uint64_t node_ceiling) : pool_(pool), x_(x), ceiling_(node_ceiling) {}

  // Throws GruntzFail, BudgetExhausted or SeriesCeilingHit.
  LimitValue limit_at_infinity(ExprId e);
  // The eventual sign of e at +infinity, when it can be decided.
  std::optional<int> sign_at_infinity(ExprId e);
  // What was left undecided on the way: a coefficient's zero test where an
  // expansion stopped, a constant's realness; a refused limit names the reason.
  struct Undecided {
    bool zero = false;
    bool realness = false;
  };
  const Undecided& undecided() const { return undecided_; }

 private:
  struct Leading {
    ExprId coefficient;
    mpq_class exponent;
  };
  struct Monomial {
    ExprId coefficient;
    ExprId exponent;  // a constant
  };
  struct DepthScope {
    explicit DepthScope(Gruntz& g);
    ~DepthScope() { --g.depth_; }
    Gruntz& g;
  };
  // Marks a limit in progress: the parts of a product lead back to the product
  // up to a constant factor (1/(3 + c x) → −1·(−3 − c x)^−1 → …), and a
  // limit met again inside itself is refused, not followed down to the depth cap.
  struct ActiveScope {
    ActiveScope(Gruntz& g, ExprId e);
    ~ActiveScope() { g.active_.erase(e); }
    Gruntz& g;
    ExprId e;
  };

  ExprId prepare(ExprId e);
  bool tends_to_pos_infinity(ExprId e);
  // +1 or -1 when e tends to +-infinity, 0 otherwise (or when undecided).
  int infinity_sign(ExprId e);
  ExprId erfc_asymptotic(ExprId a);
  ExprId ei_asymptotic(ExprId a);
  ExprId stirling_log_gamma(ExprId a);
  std::optional<LimitValue> classical_limit(ExprId e);
  std::optional<LimitValue> limit_of_parts(ExprId e);
  std::vector<ExprId> mrv(ExprId e);
  bool argument_grows(ExprId a);
  bool constant_times_infinite(ExprId a, const GruntzFail& fail);
  std::vector<ExprId> mrv_max(std::vector<ExprId> a, std::vector<ExprId> b);
  int compare(ExprId a, ExprId b);  // -1: a slower, 0: same class, +1: faster
  ExprId log_of(ExprId g);
  ExprId moveup(ExprId e);
  std::pair<ExprId, std::vector<ExprId>> rapid_set(ExprId e);
  Leading leading_term(ExprId e, const std::vector<ExprId>& omega);
  Monomial real_leading_term(ExprId e, ExprId w, ExprId sw);
  bool has_symbolic_power_of(ExprId e, ExprId w);
  std::optional<std::pair<ExprId, ExprId>> split_symbolic_degree(ExprId e, unsigned depth);
  std::optional<LimitValue> limit_of_homogeneous(ExprId e);
  bool depends(ExprId e);
  ExprId simp(ExprId e);
  ExprId normal(ExprId e);
  bool expands_to_zero(ExprId e);
  void poll();

  ExprPool& pool_;
  ExprId x_;
  uint64_t ceiling_;
  unsigned depth_ = 0;
  bool splitting_degrees_ = false;  // inside the limit of a split-off G (limit_of_homogeneous)
  Undecided undecided_;
  absl::flat_hash_map<ExprId, LimitValue> limits_;
  absl::flat_hash_set<ExprId> active_;  // limits in progress
  absl::flat_hash_map<ExprId, std::vector<ExprId>> mrvs_;
  absl::flat_hash_map<ExprId, ExprId> simplified_;
  absl::flat_hash_map<ExprId, ExprId> normals_;
  absl::flat_hash_map<ExprId, bool> free_of_x_;  // is_free_of_rec's memo for x_
};

}  // namespace quorvane
