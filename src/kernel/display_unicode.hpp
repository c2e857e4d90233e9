#pragma once
// Readable Unicode text of an expression: Greek letters, superscript exponents,
// radical signs, vulgar fractions, middle dots, and parentheses only where
// precedence needs them. For people only; nothing reads it back.
//
// Like the plain printer, it runs on an explicit stack of pending pieces and
// writes through a bounded sink: deep nesting cannot overflow the native stack
// and a heavily shared DAG cannot produce an unbounded text.
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/display_plain.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Text of one node and the precedence its parent reads to decide on parentheses.
struct Rendering {
  std::string text;
  int32_t prec;
};

inline constexpr int32_t kPrecSum = 10;  // sums and every predicate
inline constexpr int32_t kPrecProduct = 20;
inline constexpr int32_t kPrecPower = 30;
inline constexpr int32_t kPrecAtom = 100;

// The precedence of a node depends on its kind only.
int32_t display_precedence(NodeKind k);

// Exact coefficient of a product, its sign pulled out, and its other factors in order.
struct ProductCoefficient {
  mpz_class num;  // >= 0
  mpz_class den;  // >= 1
  int32_t sign;
  std::vector<ExprId> symbolic;
  bool is_one() const { return num == 1 && den == 1; }
};
ProductCoefficient product_coefficient(const ExprPool& pool, std::span<const ExprId> factors);

// Sign of a term of a sum as both printers pull it out (0 counts as +1).
int32_t term_sign(const ExprPool& pool, ExprId id);

// The exponent k when the node is a power whose exponent is an Integer that
// fits in int64 and is negative: such a factor goes below the fraction bar.
std::optional<int64_t> denominator_exponent(const ExprPool& pool, ExprId id);
// The value of an Integer node that fits in int64.
std::optional<int64_t> integer_node_i64(const ExprPool& pool, ExprId id);

// A negative number written as the base of a power is parenthesised ((-2)², not -2²).
bool is_negative_number(const ExprPool& pool, ExprId id);
bool power_base_needs_wrap(const ExprPool& pool, ExprId id);

// The full text of a node when that text comes from a single chain of
// one-child nodes ending in a number or symbol (2, -x, a lone-term sum ...);
// none otherwise. Every other node's text contains a blank, a bracket, an
// operator or a fraction, so callers use this to decide, without printing,
// whether a text can be superscripted (Unicode) or is one byte long (LaTeX).
enum class ChainStyle { Unicode, Latex };
std::optional<std::string> chain_text(const ExprPool& pool, ExprId id, ChainStyle style);

std::string unicode_symbol(std::string_view name);
std::optional<std::string> superscript_digits(std::string_view text);
std::string unicode_fraction(const mpz_class& n, const mpz_class& d);

// Streams the text into the sink; false when the sink refused a write.
bool unicode_print(const ExprPool& pool, ExprId id, TextSink& sink);
// Text cut at kPlainTextLimit bytes (ending in "…" when cut).
Rendering unicode_print(const ExprPool& pool, ExprId id);
std::string display_unicode(const ExprPool& pool, ExprId id);
std::vector<std::string> unicode_texts(const ExprPool& pool, std::span<const ExprId> ids);

}  // namespace quorvane
