#pragma once
// Node kinds of the expression pool. The variant order of ExprData is the node
// tag that pool files write, so it must never change.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/numbers.hpp"

namespace quorvane {

// Index of a node in its pool; ids are dense and grow with creation order.
enum class ExprId : uint32_t {};
constexpr uint32_t raw(ExprId id) { return static_cast<uint32_t>(id); }
constexpr ExprId expr_id(uint32_t v) { return static_cast<ExprId>(v); }

enum class Domain : uint8_t { Real = 0, Complex = 1, Integer = 2, Positive = 3, NonNegative = 4, NonZero = 5 };
inline constexpr int kDomainCount = 6;
const char* domain_name(Domain d);

enum class PredicateKind : uint8_t {
  Lt = 0, Le = 1, Gt = 2, Ge = 3, Eq = 4, Ne = 5, And = 6, Or = 7, Not = 8, True = 9, False = 10
};
inline constexpr int kPredicateKindCount = 11;
const char* predicate_kind_name(PredicateKind k);

enum class NodeKind : uint8_t {
  Symbol = 0, Integer, Rational, Float, Add, Mul, Pow, Func, Piecewise, Predicate, Forall, Exists, BigO, RootSum
};
const char* node_kind_name(NodeKind k);

namespace node {
struct Symbol { std::string name; Domain domain = Domain::Real; bool commutative = true; };
struct Integer { BigInt value; };
struct Rational { BigRat value; };
struct Float { BigFloat value; };
struct Add { std::vector<ExprId> children; };
struct Mul { std::vector<ExprId> children; };
struct Pow { ExprId base; ExprId exp; };
struct Func { std::string name; std::vector<ExprId> args; };
struct Piecewise { std::vector<std::pair<ExprId, ExprId>> branches; ExprId default_value; };
struct Predicate { PredicateKind kind; std::vector<ExprId> args; };
struct Forall { ExprId var; ExprId body; };
struct Exists { ExprId var; ExprId body; };
struct BigO { ExprId arg; };
struct RootSum { ExprId poly; ExprId var; ExprId body; };
}  // namespace node

using ExprData = std::variant<node::Symbol, node::Integer, node::Rational, node::Float, node::Add, node::Mul,
                              node::Pow, node::Func, node::Piecewise, node::Predicate, node::Forall,
                              node::Exists, node::BigO, node::RootSum>;

inline NodeKind kind_of(const ExprData& d) { return static_cast<NodeKind>(d.index()); }

// Structural equality of nodes whose children are already interned (ids compare as numbers).
bool node_equal(const ExprData& a, const ExprData& b);
// A keyed hash of everything node_equal compares; equal nodes hash alike (NaNs, ±0).
uint64_t node_hash(const ExprData& d, uint64_t key);
// node_hash of the sum or product (`kind`) of `ids`, without building the node.
uint64_t operands_hash(NodeKind kind, std::span<const ExprId> ids, uint64_t key);
// node_hash of the power base^exp and of the call name(args), without building the node.
uint64_t pow_hash(ExprId base, ExprId exp, uint64_t key);
uint64_t call_hash(std::string_view name, std::span<const ExprId> args, uint64_t key);
// node_hash of the Rational num/den (den > 0, the parts as stored), without GMP.
uint64_t word_rational_hash(int64_t num, int64_t den, uint64_t key);

// Diagnostic rendering: variant name with fields by name in braces, or the single value in parentheses.
std::string diagnostic_text(const ExprData& d);
std::string diagnostic_text(ExprId id);

}  // namespace quorvane
