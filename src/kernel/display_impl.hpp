#pragma once
// Printer internals: the one piece-stack engine of every printer, the skeleton
// the Unicode and LaTeX printers share (they differ in token tables and in how
// products, powers and calls are laid out), and the helpers behind their
// precedence and sign decisions. Only the printers and their tests include it.
#include <absl/container/node_hash_map.h>
#include <gmpxx.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/display.hpp"

namespace quorvane::display_detail {

// ---- The engine -------------------------------------------------------------

// A node expands into pieces (texts, nodes, sum terms) in reading order; the
// pieces are reversed on the stack so they pop in reading order. Nothing recurses.
struct Piece {
  enum class Op : uint8_t { Text, Node, Term };
  static constexpr uint32_t kNoText = UINT32_MAX;
  Op op;
  uint32_t owned = kNoText;  // index of a text made while printing, else `view` is the text
  ExprId id{};
  std::string_view view;  // a text that outlives printing (a literal or a name in the pool)
};

// Derived supplies expand_node(id) (and expand_term(id) when it uses term()).
template <class Derived>
class StackPrinter {
 public:
  StackPrinter(const ExprPool& pool, TextSink& sink) : pool_(pool), sink_(sink) {}

  bool run(ExprId root) {
    stack_.push_back({Piece::Op::Node, Piece::kNoText, root, {}});
    while (!stack_.empty()) {
      const Piece p = stack_.back();
      stack_.pop_back();
      if (p.op == Piece::Op::Text) {
        if (!write(p)) return false;
        continue;
      }
      // A shared DAG prints as its whole tree, up to the text limit: long
      // enough to honour the budget and the cancel flag.
      budget_poll();
      // The node's pieces are appended in reading order, then reversed in place to pop in that order.
      base_ = stack_.size();
      auto& self = static_cast<Derived&>(*this);
      if constexpr (requires { self.expand_term(p.id); }) {
        if (p.op == Piece::Op::Term) self.expand_term(p.id);
        else self.expand_node(p.id);
      } else {
        self.expand_node(p.id);
      }
      if (failed_) return false;
      std::reverse(stack_.begin() + std::ptrdiff_t(base_), stack_.end());
    }
    return true;
  }

 protected:
  // `t` must outlive printing: a literal, or a string stored in the pool.
  // A text before any other piece of the node comes next in reading order: it is written at once.
  void text(std::string_view t) {
    if (t.empty()) return;
    if (stack_.size() == base_)
      put(t);
    else
      stack_.push_back({Piece::Op::Text, Piece::kNoText, {}, t});
  }
  void text(const char* t) { text(std::string_view(t)); }
  void text(std::string&&) = delete;  // a temporary would dangle: use owned()
  void owned(std::string t) {
    if (t.empty()) return;
    if (stack_.size() == base_) return put(t);
    uint32_t k;
    if (free_texts_.empty()) {
      k = uint32_t(texts_.size());
      texts_.push_back(std::move(t));
    } else {
      k = free_texts_.back();
      free_texts_.pop_back();
      texts_[k] = std::move(t);
    }
    stack_.push_back({Piece::Op::Text, k, {}, {}});
  }
  void node(ExprId id) { stack_.push_back({Piece::Op::Node, Piece::kNoText, id, {}}); }
  // The node as a term of a sum; Derived's expand_term writes it without its sign.
  void term(ExprId id) { stack_.push_back({Piece::Op::Term, Piece::kNoText, id, {}}); }
  void wrapped(ExprId id, bool wrap, std::string_view open, std::string_view close) {
    if (wrap) text(open);
    node(id);
    if (wrap) text(close);
  }
  template <class Range>
  void joined(const Range& ids, std::string_view sep) {
    bool first = true;
    for (ExprId c : ids) {
      if (!first) text(sep);
      first = false;
      node(c);
    }
  }

  const ExprPool& pool_;
  TextSink& sink_;

 private:
  // After a refused write nothing more is written; run() stops after the current node.
  void put(std::string_view t) {
    if (!failed_ && !sink_.write(t)) failed_ = true;
  }
  bool write(const Piece& p) {
    if (p.owned == Piece::kNoText) return sink_.write(p.view);
    free_texts_.push_back(p.owned);  // written once: its slot serves the next made text
    return sink_.write(texts_[p.owned]);
  }

  std::vector<Piece> stack_;
  // Texts made while printing live here until written; the stack holds their indexes.
  std::vector<std::string> texts_;
  std::vector<uint32_t> free_texts_;
  size_t base_ = 0;  // where the pieces of the node being expanded begin
  bool failed_ = false;
};

// A printer's whole text, cut (ending in "…") past kPlainTextLimit bytes.
using PrintFn = bool (*)(const ExprPool&, ExprId, TextSink&);
std::string bounded_text(PrintFn print, const ExprPool& pool, ExprId id, size_t limit = kPlainTextLimit);
std::vector<std::string> bounded_texts(PrintFn print, const ExprPool& pool, std::span<const ExprId> ids);

// ---- Precedence, signs and coefficients of the typeset printers ---------------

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
  std::string text;  // of num/den as the printer writes it, when not one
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
// Γ(1/2): the engines write √π so, since "pi" is a symbol that sampling and
// evaluation read as a free parameter; a person reads it as √π.
bool is_gamma_of_one_half(const ExprPool& pool, const node::Func& f);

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

// ---- Format helpers ---------------------------------------------------------

std::string unicode_symbol(std::string_view name);
std::optional<std::string> superscript_digits(std::string_view text);
std::string unicode_fraction(const mpz_class& n, const mpz_class& d);

// The command of a name that is one of the Greek letter names (or inf/oo);
// capitals without a command of their own are upright Latin letters.
std::optional<std::string> latex_greek(std::string_view name);
// Text of a symbol: Greek command, subscripts after "_" or trailing digits, escaping.
std::string latex_symbol(std::string_view name);
// A name as literal math-mode text: _ $ # % & { } \ ^ ~ are escaped.
std::string latex_escape(std::string_view name);

// ---- The typeset skeleton ---------------------------------------------------

// What the Unicode and LaTeX printers write for the same structure.
struct Tokens {
  std::string_view open, close;  // grouping parentheses
  std::string_view forall, exists, binder_dot;
  std::string_view big_o_open, big_o_close;
  std::string_view root_sum_open, root_sum_colon, root_sum_close;
  std::string_view cases_open, branch_if, branch_end, otherwise;
  std::string_view top, bottom, negation;
  std::string_view relations[8];  // Lt, Le, Gt, Ge, Eq, Ne, And, Or
};

// Everything laid out alike in both formats. Derived supplies kTokens,
// symbol(name), fraction(num, den), product(coefficient), power(pow) and call(func).
template <class Derived>
class TypesetPrinter : public StackPrinter<Derived> {
 public:
  using StackPrinter<Derived>::StackPrinter;

  void expand_node(ExprId id) {
    const Tokens& t = Derived::kTokens;
    const ExprData& n = this->pool_.node(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol: this->owned(self().symbol(std::get<node::Symbol>(n).name)); return;
      case NodeKind::Integer: this->owned(std::get<node::Integer>(n).value.decimal()); return;
      case NodeKind::Rational: {
        const mpq_class& q = std::get<node::Rational>(n).value.inner;
        this->owned((sgn(q) < 0 ? "-" : "") + self().fraction(abs(q.get_num()), q.get_den()));
        return;
      }
      case NodeKind::Float: this->owned(float_decimal_text(std::get<node::Float>(n).value.inner.get())); return;
      case NodeKind::Add: sum(std::get<node::Add>(n).children); return;
      case NodeKind::Mul: {
        const ProductCoefficient& pc = coefficient(id);
        if (pc.sign < 0) this->text("-");
        self().product(pc);
        return;
      }
      case NodeKind::Pow: self().power(std::get<node::Pow>(n)); return;
      case NodeKind::Func: self().call(std::get<node::Func>(n)); return;
      case NodeKind::Piecewise: {
        const auto& pw = std::get<node::Piecewise>(n);
        this->text(t.cases_open);
        for (const auto& [cond, value] : pw.branches) {
          this->node(value);
          this->text(t.branch_if);
          this->node(cond);
          this->text(t.branch_end);
        }
        this->node(pw.default_value);
        this->text(t.otherwise);
        return;
      }
      case NodeKind::Predicate: predicate(std::get<node::Predicate>(n)); return;
      case NodeKind::Forall: binder(t.forall, std::get<node::Forall>(n).var, std::get<node::Forall>(n).body); return;
      case NodeKind::Exists: binder(t.exists, std::get<node::Exists>(n).var, std::get<node::Exists>(n).body); return;
      case NodeKind::BigO:
        this->text(t.big_o_open);
        this->node(std::get<node::BigO>(n).arg);
        this->text(t.big_o_close);
        return;
      case NodeKind::RootSum: {
        const auto& r = std::get<node::RootSum>(n);
        this->text(t.root_sum_open);
        this->node(r.var);
        this->text(t.root_sum_colon);
        this->node(r.poly);
        this->text(t.root_sum_close);
        this->node(r.body);
        return;
      }
    }
  }

  // The text of a sum term without its sign.
  void expand_term(ExprId id) {
    const ExprData& n = this->pool_.node(id);
    if (const auto* i = std::get_if<node::Integer>(&n)) {
      this->owned(mpz_class(abs(i->value.inner)).get_str());
    } else if (const auto* r = std::get_if<node::Rational>(&n)) {
      this->owned(self().fraction(abs(r->value.inner.get_num()), r->value.inner.get_den()));
    } else if (kind_of(n) == NodeKind::Mul) {
      self().product(coefficient(id));
    } else {
      this->node(id);
    }
  }

 protected:
  // A factor of a product below a product's precedence is grouped.
  void factor(ExprId id) {
    this->wrapped(id, display_precedence(this->pool_.kind(id)) < kPrecProduct, Derived::kTokens.open,
                  Derived::kTokens.close);
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }

  // A product's coefficient with its text, made once per node: a shared
  // graph prints one product many times over, and multiplying out its numbers
  // (3 squared seventeen times is a product of 2^17 threes) and writing them
  // in decimal costs far more than copying the text.
  const ProductCoefficient& coefficient(ExprId mul) {
    auto [it, fresh] = coefficients_.try_emplace(mul);
    if (fresh) {
      it->second = product_coefficient(this->pool_, std::get<node::Mul>(this->pool_.node(mul)).children);
      ProductCoefficient& pc = it->second;
      if (!pc.is_one()) pc.text = pc.den != 1 ? Derived::fraction(pc.num, pc.den) : pc.num.get_str();
    }
    return it->second;
  }

  void sum(const std::vector<ExprId>& kids) {
    for (size_t i = 0; i < kids.size(); ++i) {
      bool neg = term_sign(this->pool_, kids[i]) < 0;
      if (i == 0)
        this->text(neg ? "-" : "");
      else
        this->text(neg ? " - " : " + ");
      this->term(kids[i]);
    }
  }

  void binder(std::string_view head, ExprId var, ExprId body) {
    this->text(head);
    this->node(var);
    this->text(Derived::kTokens.binder_dot);
    this->node(body);
  }

  void predicate(const node::Predicate& p) {
    const Tokens& t = Derived::kTokens;
    switch (p.kind) {
      case PredicateKind::True: this->text(t.top); return;
      case PredicateKind::False: this->text(t.bottom); return;
      case PredicateKind::Not:
        this->text(t.negation);
        if (!p.args.empty()) this->node(p.args[0]);
        return;
      default: this->joined(p.args, t.relations[static_cast<int>(p.kind)]);
    }
  }

  absl::node_hash_map<ExprId, ProductCoefficient> coefficients_;
};

}  // namespace quorvane::display_detail
