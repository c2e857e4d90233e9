/*
 * Decides whether an expression with radicals is zero by turning it into a fraction of polynomials
 * and reducing that. It works in two passes: collect walks the expression, gathers the atoms and
 * the root order each generator needs, and then fixes one variable slot per atom and generator;
 * decide converts the expression over those slots and reduces first the denominator, then the
 * numerator. The orders must be final before a polynomial is built, since slots and exponents both
 * depend on them. An empty optional means undecided at each stage and is passed up unchanged.
 */
#include "matrix/radical_zero_test.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <map>
#include <numeric>
#include <vector>

#include "flint/integer_factor.hpp"
#include "kernel/children.hpp"
#include "matrix/matrix_errors.hpp"
#include "poly/rational_function.hpp"

namespace quorvane {

namespace {

using RF = RationalFunction;

// Caps that keep the stage cheap: root orders, generators, integer powers,
// expression depth (the conversion recurses), radicand size (one machine
// word is factored without a sieve) and reduction rounds (nested radicals).
constexpr uint64_t kMaxRootOrder = 1024;
// Counts primes and radicands together; atoms and i are not included.
constexpr size_t kMaxGenerators = 32;
// For a fractional exponent this bounds the absolute value of the exponent itself, not its
// numerator.
constexpr int64_t kMaxPower = 4096;
constexpr uint32_t kMaxDepth = 200;
constexpr int kMaxRounds = 8;

struct Radical {
  ExprId base;
  mpq_class exp;
};

// Reads sqrt(u) and u^(1/2) as the same radical, so both end up over one generator. A symbolic
// exponent gives nothing.
std::optional<Radical> as_power(const ExprPool& pool, ExprId id) {
  const ExprData& d = pool.node(id);
  if (const auto* p = std::get_if<node::Pow>(&d)) {
    if (const auto* i = std::get_if<node::Integer>(&pool.node(p->exp))) return Radical{p->base, mpq_class(i->value.inner)};
    if (const auto* q = std::get_if<node::Rational>(&pool.node(p->exp))) return Radical{p->base, q->value.inner};
    return std::nullopt;
  }
  if (const auto* f = std::get_if<node::Func>(&d); f && f->name == "sqrt" && f->args.size() == 1)
    return Radical{f->args[0], mpq_class(1, 2)};
  return std::nullopt;
}

std::optional<mpq_class> rational_value(const ExprPool& pool, ExprId id) {
  const ExprData& d = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&d)) return mpq_class(i->value.inner);
  if (const auto* q = std::get_if<node::Rational>(&d)) return q->value.inner;
  return std::nullopt;
}

// collect refuses symbols with these names, because polynomial rules such as x − x = 0 do not hold
// for infinities or NaN.
bool non_finite_or_constant_name(std::string_view n) {
  return n == "infinity" || n == "inf" || n == "zoo" || n == "nan" || n == "NaN" || n == "oo" || n == "\u221e";
}

// These become ordinary atoms but clear independent_: no proof is known that pi and e are
// algebraically independent, so a nonzero polynomial in them settles nothing.
bool transcendental_constant_name(std::string_view n) { return n == "pi" || n == "E" || n == "e"; }

bool is_integer(const mpq_class& q) { return q.get_den() == 1; }

// The prime powers of |v| (negative exponents for the denominator); nothing
// past one machine word.
std::optional<std::vector<std::pair<mpz_class, long>>> prime_powers(const mpq_class& v) {
  std::vector<std::pair<mpz_class, long>> out;
  const mpz_class num = abs(v.get_num()), den = v.get_den();
  if (!mpz_fits_ulong_p(num.get_mpz_t()) || !mpz_fits_ulong_p(den.get_mpz_t())) return std::nullopt;
  // 12/5 gives (2, 2), (3, 1), (5, −1). A part equal to 1 has no primes, so ±1 gives an empty
  // list.
  for (const auto& [part, sign] : {std::pair{num, 1L}, std::pair{den, -1L}}) {
    if (part == 1) continue;
    auto f = factor_integer_safely(part);
    if (!f) return std::nullopt;
    for (const auto& [p, e] : f->factors) out.push_back({p, sign * long(e)});
  }
  return out;
}

// Holds the generators of one expression and its conversion. decide may run only after collect has
// returned true, because the conversion looks up slots that collect assigns.
class RadicalField {
 public:
  explicit RadicalField(ExprPool& pool) : pool_(pool) {}

  // False when the stage does not apply.
  bool collect(ExprId root);
  std::optional<ZeroVerdict> decide(ExprId root);

 private:
  // States that the variable in slot, raised to order, equals value or, when that is absent,
  // radicand.
  struct Relation {
    size_t slot;
    uint64_t order;
    std::optional<mpz_class> value;  // a prime or −1; absent for a radicand
    ExprId radicand;
  };

  // The rational radicand and its prime powers when the radical is written
  // over prime generators: a nonzero radicand of one machine word, negative
  // only under a square root. Other radicals get a generator of their own.
  std::optional<std::pair<mpq_class, std::vector<std::pair<mpz_class, long>>>> prime_route(const Radical& r) const;
  bool note_radical(ExprId id, const Radical& r, std::vector<ExprId>& stack);
  void add_atom(ExprId id, bool independent);
  MultiPoly monomial(const ExpVec& e, const mpz_class& c) const;
  MultiPoly one() const { return MultiPoly::from_constant(vars_, 1); }
  std::optional<RF> conv(ExprId id);
  std::optional<RF> radical(const Radical& r);
  bool needs_reduction(const MultiPoly& p) const;
  std::optional<RF> reduce(const MultiPoly& p);
  std::optional<bool> vanishes(const MultiPoly& p);

  ExprPool& pool_;
  // The root order per prime, grown by lcm as radicals are met: 2^(1/2) and 2^(1/3) together give
  // order 6, so both are powers of 2^(1/6).
  std::map<mpz_class, uint64_t> prime_order_;
  absl::flat_hash_map<ExprId, uint64_t> radicand_order_;
  std::vector<ExprId> radicands_;
  absl::flat_hash_set<ExprId> radical_nodes_;
  // A position in this list is also the atom's slot, as vars_ starts as a copy of it.
  std::vector<ExprId> atoms_;
  absl::flat_hash_map<ExprId, size_t> atom_slot_;
  bool uses_i_ = false;
  // Holds while the atoms are free symbols and the radicals reduce to primes and i; once cleared
  // it stays cleared, and NonZero can no longer be concluded.
  bool independent_ = true;

  std::vector<ExprId> vars_;
  std::vector<Relation> relations_;
  std::map<mpz_class, size_t> prime_slot_;
  absl::flat_hash_map<ExprId, size_t> radicand_slot_;
  absl::flat_hash_map<ExprId, RF> radicand_value_;
  size_t i_slot_ = 0;
  // Converted nodes, so a shared subexpression is converted once; reduce also relies on finding
  // the radicands here.
  absl::flat_hash_map<ExprId, RF> memo_;
};

void RadicalField::add_atom(ExprId id, bool independent) {
  if (atom_slot_.emplace(id, atoms_.size()).second) atoms_.push_back(id);
  independent_ = independent_ && independent;
}

std::optional<std::pair<mpq_class, std::vector<std::pair<mpz_class, long>>>> RadicalField::prime_route(
    const Radical& r) const {
  auto v = rational_value(pool_, r.base);
  if (!v || sgn(*v) == 0 || (sgn(*v) < 0 && r.exp.get_den() != 2)) return std::nullopt;
  auto powers = prime_powers(*v);
  if (!powers) return std::nullopt;
  return std::pair{std::move(*v), std::move(*powers)};
}

bool RadicalField::note_radical(ExprId id, const Radical& r, std::vector<ExprId>& stack) {
  const uint64_t m = r.exp.get_den().get_ui();
  if (!mpz_fits_slong_p(r.exp.get_num_mpz_t()) || abs(r.exp.get_num()) > kMaxPower * long(m)) return false;
  if (auto v = prime_route(r)) {
    const auto& powers = v->second;
    // New orders are gathered apart and stored only when each one is within the cap. A refused
    // radical then leaves prime_order_ untouched, which matters because collect goes on and treats
    // that node as an atom.
    std::vector<std::pair<mpz_class, uint64_t>> orders;
    for (const auto& [p, e] : powers) {
      // The denominator is taken after multiplying by the prime's power: 12^(1/6) needs only order
      // 3 for 2, as 2·1/6 = 1/3, but order 6 for 3.
      const mpq_class exponent = r.exp * e;
      const auto it = prime_order_.find(p);
      const uint64_t l = std::lcm(it == prime_order_.end() ? 1 : it->second, exponent.get_den().get_ui());
      if (l > kMaxRootOrder) return false;
      orders.push_back({p, l});
    }
    for (const auto& [p, l] : orders) prime_order_[p] = l;
    uses_i_ = uses_i_ || sgn(v->first) < 0;
  } else {
    const auto it = radicand_order_.find(r.base);
    const uint64_t l = std::lcm(it == radicand_order_.end() ? 1 : it->second, m);
    if (l > kMaxRootOrder) return false;
    if (it == radicand_order_.end()) radicands_.push_back(r.base);
    radicand_order_[r.base] = l;
    independent_ = false;
    // The radicand is walked too, so its own atoms and nested radicals have slots by the time
    // radical converts it.
    stack.push_back(r.base);
  }
  radical_nodes_.insert(id);
  return true;
}

// Uses an explicit stack and visits each shared node once. The depth check at the start is for
// conv, which recurses over the same expression later.
bool RadicalField::collect(ExprId root) {
  if (pool_.entry(root).depth > kMaxDepth) return false;
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    const ExprData& d = pool_.node(id);
    switch (kind_of(d)) {
      case NodeKind::Integer:
      case NodeKind::Rational: break;
      case NodeKind::Symbol: {
        const std::string& name = std::get<node::Symbol>(d).name;
        if (is_imaginary_unit(pool_, id)) {
          uses_i_ = true;
          // i gets no atom slot; it is a generator with the relation i² = −1.
          break;
        }
        if (non_finite_or_constant_name(name)) return false;
        add_atom(id, !transcendental_constant_name(name));
        break;
      }
      case NodeKind::Add:
      case NodeKind::Mul: for_each_child(d, Children::Operands, [&](ExprId c) { stack.push_back(c); }); break;
      default: {
        auto r = as_power(pool_, id);
        // An integer power needs no generator, only its base does; conv later raises the converted
        // base to that power.
        if (r && is_integer(r->exp)) {
          if (abs(r->exp.get_num()) > kMaxPower) return false;
          stack.push_back(r->base);
        } else if (!r || !note_radical(id, *r, stack)) {
          if (kind_of(d) != NodeKind::Pow && kind_of(d) != NodeKind::Func) return false;
          // An unread power or function becomes an opaque variable. Two of them may be related in
          // ways the polynomials cannot show, as sin(x)² + cos(x)² = 1 is, so independence is
          // given up.
          add_atom(id, false);
        }
      }
    }
  }
  // With neither a radical nor i there is no relation to reduce by, so the stage declines.
  if (radical_nodes_.empty() && !uses_i_) return false;
  if (prime_order_.size() + radicand_order_.size() > kMaxGenerators) return false;
  // Slots: atoms, prime generators, i, radicand generators.
  vars_ = atoms_;
  for (const auto& [p, l] : prime_order_) {
    prime_slot_[p] = vars_.size();
    relations_.push_back({vars_.size(), l, p, ExprId{}});
    vars_.push_back(pool_.pow(pool_.integer(BigInt(p)), pool_.rational_from_integers(1, l)));
  }
  if (uses_i_) {
    i_slot_ = vars_.size();
    relations_.push_back({vars_.size(), 2, mpz_class(-1), ExprId{}});
    vars_.push_back(pool_.imaginary_unit());
  }
  for (ExprId u : radicands_) {
    const uint64_t l = radicand_order_.at(u);
    radicand_slot_[u] = vars_.size();
    relations_.push_back({vars_.size(), l, std::nullopt, u});
    vars_.push_back(pool_.pow(u, pool_.rational_from_integers(1, l)));
  }
  return true;
}

// Trailing zero exponents are dropped so that equal monomials have equal keys, and a zero
// coefficient gives an empty term map, the zero polynomial.
MultiPoly RadicalField::monomial(const ExpVec& e, const mpz_class& c) const {
  ExpVec v = e;
  while (!v.empty() && v.back() == 0) v.pop_back();
  TermMap t;
  if (c != 0) t.emplace(std::move(v), c);
  return MultiPoly(vars_, std::move(t));
}

// Writes the radical as a rational or radicand factor times generator powers below their orders.
// The slots and orders must already cover it, since they are read with at().
std::optional<RF> RadicalField::radical(const Radical& r) {
  const mpz_class k = r.exp.get_num();
  const mpz_class m = r.exp.get_den();
  ExpVec e(vars_.size(), 0);
  if (auto v = prime_route(r)) {
    mpq_class c = 1;
    for (const auto& [p, a] : v->second) {
      const uint64_t l = prime_order_.at(p);
      const mpq_class t = r.exp * a * l;  // an integer: l is a multiple of the denominator
      mpz_class fl, rem;
      // Floor division keeps the generator's exponent nonnegative. For 12^(1/2) with orders 2,
      // prime 2 has t = 2, giving a factor 2 and no generator, and prime 3 has t = 1, giving
      // 3^(1/2). For 2^(−1/2), t = −1 splits into floor −1 and remainder 1, that is 2^(1/2)/2.
      mpz_fdiv_qr_ui(fl.get_mpz_t(), rem.get_mpz_t(), t.get_num_mpz_t(), l);
      e[prime_slot_.at(p)] = uint32_t(rem.get_ui());
      mpz_class pw;
      mpz_pow_ui(pw.get_mpz_t(), p.get_mpz_t(), mpz_class(abs(fl)).get_ui());
      c *= sgn(fl) < 0 ? mpq_class(1, pw) : mpq_class(pw);
    }
    c.canonicalize();
    if (sgn(v->first) < 0) {
      // (−a)^(k/2) = a^(k/2)·i^k for a > 0 on the principal branch.
      const unsigned long k4 = mpz_fdiv_ui(k.get_mpz_t(), 4);
      e[i_slot_] = uint32_t(k4 % 2);
      if (k4 >= 2) c = -c;
    }
    auto out = RF::make(monomial(e, c.get_num()), MultiPoly::from_integer(vars_, c.get_den()));
    if (!out) return std::nullopt;
    return std::move(*out);
  }
  // u^(k/m) = u^f·(u^(1/l))^j with f + j/l = k/m, f an integer, 0 ≤ j < l.
  const uint64_t l = radicand_order_.at(r.base);
  // The division is exact because l is a multiple of m. For u^(−1/2) with l = 6, t = −3 splits
  // into floor −1 and remainder 3, so the result is u^(−1)·(u^(1/6))³.
  const mpz_class t = k * (l / m.get_ui());
  mpz_class fl, rem;
  mpz_fdiv_qr_ui(fl.get_mpz_t(), rem.get_mpz_t(), t.get_mpz_t(), l);
  e[radicand_slot_.at(r.base)] = uint32_t(rem.get_ui());
  auto u = conv(r.base);
  if (!u) return std::nullopt;
  auto uf = RF::pow(*u, fl.get_si());
  if (!uf) return std::nullopt;
  auto out = RF::mul(std::move(*uf), RF{monomial(e, 1), one()});
  if (!out) return std::nullopt;
  return std::move(*out);
}

// Returns the expression as a fraction over vars_, or nothing when the budget ends or a fraction
// operation fails. The memo is checked before the budget, so a converted node stays available.
std::optional<RF> RadicalField::conv(ExprId id) {
  if (auto it = memo_.find(id); it != memo_.end()) return it->second;
  if (budget_step()) return std::nullopt;
  const ExprData& d = pool_.node(id);
  std::optional<RF> out;
  auto slot_var = [&](size_t slot) {
    ExpVec e(slot + 1, 0);
    e[slot] = 1;
    return RF{monomial(e, 1), one()};
  };
  if (auto v = rational_value(pool_, id)) {
    auto r = RF::make(MultiPoly::from_integer(vars_, v->get_num()), MultiPoly::from_integer(vars_, v->get_den()));
    if (r) out = std::move(*r);
  } else if (is_imaginary_unit(pool_, id)) {
    out = slot_var(i_slot_);
  } else if (auto a = atom_slot_.find(id); a != atom_slot_.end()) {
    // Looked up before the power case below, so a radical that note_radical refused stays a single
    // variable instead of being taken apart.
    out = slot_var(a->second);
  } else if (const auto* s = std::get_if<node::Add>(&d)) {
    out = RF{MultiPoly::from_constant(vars_, 0), one()};
    for (ExprId c : s->children) {
      auto t = conv(c);
      if (!t) return std::nullopt;
      auto r = RF::add(std::move(*out), std::move(*t));
      if (!r) return std::nullopt;
      out = std::move(*r);
    }
  } else if (const auto* p = std::get_if<node::Mul>(&d)) {
    out = RF{one(), one()};
    for (ExprId c : p->children) {
      auto t = conv(c);
      if (!t) return std::nullopt;
      auto r = RF::mul(std::move(*out), std::move(*t));
      if (!r) return std::nullopt;
      out = std::move(*r);
    }
  } else if (auto r = as_power(pool_, id)) {
    if (is_integer(r->exp)) {
      auto b = conv(r->base);
      if (!b) return std::nullopt;
      // collect has already bounded this exponent by kMaxPower, so it fits the signed type.
      auto q = RF::pow(std::move(*b), r->exp.get_num().get_si());
      if (q) out = std::move(*q);
    } else if (radical_nodes_.contains(id)) {
      out = radical(*r);
    }
  }
  if (out) memo_.emplace(id, *out);
  return out;
}

// Exponent vectors may be shorter than the slot list; a slot past the end has exponent 0.
bool RadicalField::needs_reduction(const MultiPoly& p) const {
  for (const auto& [v, c] : p.terms())
    for (const Relation& r : relations_)
      if (r.slot < v.size() && v[r.slot] >= r.order) return true;
  return false;
}

// p with every generator power past its order replaced by the relation.
std::optional<RF> RadicalField::reduce(const MultiPoly& p) {
  TermMap plain;
  std::vector<RF> others;
  for (const auto& [v, c] : p.terms()) {
    if (budget_step()) return std::nullopt;
    ExpVec w = v;
    w.resize(vars_.size(), 0);
    mpz_class coeff = c;
    std::vector<std::pair<ExprId, uint64_t>> radicand_powers;
    for (const Relation& r : relations_) {
      // For 2^(1/2) with order 2, a fifth power gives q = 2 and remainder 1: the coefficient gains
      // 2² = 4 and one generator stays. For i³, q = 1 multiplies by −1 and leaves i.
      const uint64_t q = w[r.slot] / r.order;
      if (q == 0) continue;
      w[r.slot] = uint32_t(w[r.slot] % r.order);
      if (r.value) {
        mpz_class f;
        mpz_pow_ui(f.get_mpz_t(), r.value->get_mpz_t(), q);
        coeff *= f;
      } else {
        radicand_powers.push_back({r.radicand, q});
      }
    }
    if (radicand_powers.empty()) {
      while (!w.empty() && w.back() == 0) w.pop_back();
      mpz_class& slot = plain[w];
      slot += coeff;
      // Cancelled terms are removed so that a vanishing sum ends as an empty map.
      if (slot == 0) plain.erase(w);
      continue;
    }
    RF term{monomial(w, coeff), one()};
    for (const auto& [u, q] : radicand_powers) {
      // conv answers from memo_ here: a radicand's generator enters a polynomial only through
      // radical, which has converted that radicand first. The dereference depends on this order.
      auto uq = RF::pow(*conv(u), int64_t(q));
      if (!uq) return std::nullopt;
      auto t = RF::mul(std::move(term), std::move(*uq));
      if (!t) return std::nullopt;
      term = std::move(*t);
    }
    others.push_back(std::move(term));
  }
  RF sum{MultiPoly(vars_, std::move(plain)), one()};
  for (RF& t : others) {
    auto s = RF::add(std::move(sum), std::move(t));
    if (!s) return std::nullopt;
    sum = std::move(*s);
  }
  return sum;
}

// Whether the polynomial is zero at the generators' values; nothing when the
// reduction does not finish within its rounds.
std::optional<bool> RadicalField::vanishes(const MultiPoly& p) {
  RF r{p, one()};
  // Putting in a radicand can raise other generators past their order again. With s = 2^(1/2) and
  // t = (1 + s)^(1/2), s·t² becomes s + s² in the first round and s + 2 in the second.
  for (int round = 0; round < kMaxRounds && needs_reduction(r.numer); ++round) {
    auto n = reduce(r.numer);
    if (!n) return std::nullopt;
    auto q = RF::div(std::move(*n), RF{r.denom, one()});
    if (!q) return std::nullopt;
    r = std::move(*q);
  }
  if (needs_reduction(r.numer)) return std::nullopt;
  return r.numer.is_zero();
}

std::optional<ZeroVerdict> RadicalField::decide(ExprId root) {
  auto r = conv(root);
  if (!r) return std::nullopt;
  auto den = vanishes(r->denom);
  // A denominator that vanishes or cannot be decided leaves the fraction without a usable value,
  // so the numerator is not consulted.
  if (!den || *den) return std::nullopt;
  auto num = vanishes(r->numer);
  if (!num) return std::nullopt;
  if (*num) return ZeroVerdict::Zero;
  // Reduced monomials of prime generators (and i) are linearly independent
  // over the rational functions of free symbols.
  if (independent_ && radicands_.empty()) return ZeroVerdict::NonZero;
  return std::nullopt;
}

}  // namespace

std::optional<ZeroVerdict> radical_zero_test(ExprPool& pool, ExprId id) {
  // A new field per call, since slots, orders and the memo fit one expression only.
  RadicalField field(pool);
  if (!field.collect(id)) return std::nullopt;
  return field.decide(id);
}

}  // namespace quorvane
