#pragma once
// The top node of an integrand as the basic rules of the elementary table see
// it: one of seven cases, with the parts a rule needs.
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

struct IntegrandShape {
  enum class Tag : uint8_t { Variable = 0, Leaf, Sum, Product, Power, Call, Unsupported };
  Tag tag;
  std::vector<ExprId> operands;  // Sum, Product
  ExprId base{}, exponent{};     // Power
  std::string name;              // Call
  ExprId argument{};             // Call
};

// Variable: x itself; Leaf: any other symbol or number; Call: a function of
// exactly one argument; Unsupported: every other call and every node that is
// not arithmetic (piecewise, predicates, quantifiers, orders, root sums).
IntegrandShape integrand_shape(ExprId f, ExprId x, const ExprPool& pool);

// Why no rule of the elementary table integrates f, from its shape.
std::string basic_rule_decline(ExprId f, ExprId x, const ExprPool& pool);

}  // namespace quorvane
