#pragma once
// An integrand as an element of a one-generator tower Q(x)(θ): θ = exp(η) or
// θ = log(g) with η, g in Q(x) and not constant, so θ is transcendental over
// Q(x) and the tower is certified. Exponentials whose arguments are integer
// multiples of one η are written as powers of θ = exp(η) (exp(2x) = θ² over
// θ = exp(x)); any other pair of generators is left to other strategies,
// since their independence is not checked here.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "integrate/risch/fields/ratfn.hpp"
#include "integrate/risch/fields/texpr.hpp"
#include "kernel/pool.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

// Most exponential and logarithmic calls one integrand may hold, and the
// largest total of the integer exponents of its powers (checked before any
// arithmetic, so that no conversion multiplies out a huge power).
inline constexpr size_t kMaxTowerCalls = 64;
inline constexpr int64_t kMaxRischDegree = 256;

// Σ|k| over the integer powers of x-dependent bases of f is at most
// kMaxRischDegree (each shared node counted once).
bool powers_within_risch_cap(ExprId f, ExprId x, const ExprPool& pool);

struct SimpleTower {
  enum class Kind : uint8_t { Exp, Log };
  Kind kind;
  ExprId argument;  // η of exp(η), or g of log(g)
  RatFn eta;        // the same in Q(x)
  TExpr integrand;  // f in Q(x)(θ)
};

// The tower of f, or why f is not read as one (a plain decline reason).
std::expected<SimpleTower, std::string> simple_tower(ExprId f, ExprId x, ExprPool& pool);

// Most terms the expanded integrand of a two-level tower may have.
inline constexpr size_t kMaxTowerTerms = 4096;

// θ = exp(η) over Q(x)(L), L = log(g), η and g in Q(x) and not constant (so
// both generators are transcendental and independent): f = Σ c_k·θ^k with
// each c_k in Q(x)(L), read from the expanded integrand.
struct ExpLogTower {
  ExprId eta_expr, g_expr;
  RatFn eta, g;
  std::vector<std::pair<int64_t, TExpr>> terms;  // k ascending
};
std::expected<ExpLogTower, std::string> exp_log_tower(ExprId f, ExprId x, ExprPool& pool);

// An exp or log call of the integrand whose argument depends on x.
struct TowerCall {
  bool exp;
  ExprId call, argument;
};

// Every exponential argument η_i (each in Q(x)) = k_i·η with integers k_i and
// one η: the map exp(η_i) ↦ θ^(k_i), θ a placeholder symbol, and η. Log calls
// are skipped; at least one exponential is required.
struct ExpSubstitution {
  SubsMap map;
  ExprId theta;
  RatFn eta;
};
std::expected<ExpSubstitution, std::string> exp_substitution(const std::vector<TowerCall>& calls, ExprId x,
                                                             ExprPool& pool);

// A product term as θ^k·rest (θ a placeholder symbol); none when θ occurs
// other than as an integer power factor or |k| > kMaxRischDegree.
std::optional<std::pair<int64_t, ExprId>> split_theta_power(ExprId term, ExprId theta, ExprPool& pool);

// θ^k as an expression: exp(η)^k, or log(g)^k.
ExprId theta_power(const SimpleTower& t, int64_t k, ExprPool& pool);

// An element of Q(x) as an expression of the pool.
ExprId ratfn_to_expr(const RatFn& r, ExprId x, ExprPool& pool);

// An expression as an element of Q(x); none for any other shape.
std::optional<RatFn> ratfn_from_expr(ExprId e, ExprId x, const ExprPool& pool);

}  // namespace quorvane
