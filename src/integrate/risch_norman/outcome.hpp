#pragma once
// What the Risch–Norman integrator answers: a verified antiderivative, or a
// decline with its reason. A decline never says that no elementary
// antiderivative exists: the heuristic only failed.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "kernel/expr.hpp"

namespace quorvane {

struct NormanDecline {
  enum class Kind : uint8_t {
    OutsideRing,
    NotIndependent,
    AnsatzDidNotClose,
    SolverGaveUp,
    Limit,
    RingArithmetic,
    GateFailed,
  };
  Kind kind;
  // The stage's reason (OutsideRing, NotIndependent) or the cap's name (Limit).
  std::string detail;

  static NormanDecline outside(std::string why) { return {Kind::OutsideRing, std::move(why)}; }
  static NormanDecline dependent(std::string why) { return {Kind::NotIndependent, std::move(why)}; }
  static NormanDecline limit(std::string cap) { return {Kind::Limit, std::move(cap)}; }
  static NormanDecline arithmetic() { return {Kind::RingArithmetic, {}}; }

  std::string text() const;
};

struct NormanSolved {
  ExprId antiderivative;
  uint8_t verification;  // 0 exact, 1 numeric
};

using NormanResult = std::variant<NormanSolved, NormanDecline>;

template <class T>
using NormanOr = std::expected<T, NormanDecline>;

}  // namespace quorvane
