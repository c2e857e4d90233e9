#include <gtest/gtest.h>

#include <climits>

#include "base/internal_error.hpp"
#include "kernel/pool.hpp"
#include "kernel/private_nodes.hpp"

using namespace quorvane;

namespace {

class Construct : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  const std::vector<ExprId>& kids(ExprId id) {
    const ExprData& n = p.node(id);
    return n.index() == size_t(NodeKind::Add) ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children;
  }
};

TEST_F(Construct, SumsAreFlattenedAndOrderedButNeverFolded) {
  EXPECT_EQ(p.add({y, x}), p.add({x, y}));
  EXPECT_EQ(kids(p.add({y, x})), (std::vector<ExprId>{x, y}));
  EXPECT_EQ(kids(p.add({x, p.add({y, z})})), (std::vector<ExprId>{x, y, z}));
  EXPECT_EQ(p.add({p.add({x, y}), z}), p.add({x, p.add({y, z})}));
  EXPECT_EQ(kids(p.add({x})).size(), 1u);
  EXPECT_NE(p.add({x}), x);
  EXPECT_TRUE(kids(p.add({})).empty());
  EXPECT_EQ(kids(p.add({x, x})).size(), 2u);
  EXPECT_EQ(kids(p.add({p.integer_i32(1), p.integer_i32(2)})).size(), 2u);
  // A nested empty sum disappears when spliced.
  EXPECT_EQ(kids(p.add({x, p.add({})})), (std::vector<ExprId>{x}));
}

TEST_F(Construct, NonCommutativeProductsKeepTheirOrder) {
  ExprId A = p.intern(node::Symbol{"A", Domain::Real, false});
  ExprId B = p.intern(node::Symbol{"B", Domain::Real, false});
  ExprId C = p.intern(node::Symbol{"C", Domain::Real, false});
  EXPECT_EQ(kids(p.mul({B, A})), (std::vector<ExprId>{B, A}));
  EXPECT_EQ(kids(p.mul({A, p.mul({B, C})})), (std::vector<ExprId>{A, B, C}));
  EXPECT_EQ(kids(p.mul({y, x})), (std::vector<ExprId>{x, y}));
}

TEST_F(Construct, OperandsComeOutOrderedFromAnyArrangement) {
  // Arrangements that reach every branch of the ordering: sorted, a late
  // entry below the first, late entries among the others, repeats, reversed,
  // and lists past the short-list limit.
  std::vector<ExprId> s;
  for (int i = 0; i < 40; ++i) s.push_back(p.symbol("s" + std::to_string(i), Domain::Real));
  auto pick = [&](std::initializer_list<int> idx) {
    std::vector<ExprId> out;
    for (int i : idx) out.push_back(s[size_t(i)]);
    return out;
  };
  std::vector<std::vector<ExprId>> cases = {
      pick({0, 1, 2, 3}),        pick({1, 2, 3, 0}),    pick({0, 2, 3, 1}),       pick({3, 2, 1, 0}),
      pick({2, 5, 1, 7, 0, 6}),  pick({1, 1, 0, 1}),    pick({4, 4, 4}),          pick({0, 3, 1, 2, 0}),
  };
  std::vector<ExprId> reversed(s.rbegin(), s.rend());
  cases.emplace_back(reversed.begin() + 8, reversed.end());  // 32 entries
  cases.emplace_back(reversed.begin() + 7, reversed.end());  // 33 entries
  cases.push_back(reversed);
  std::vector<ExprId> late_small(s.begin() + 1, s.end());
  late_small.push_back(s[0]);
  cases.push_back(late_small);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::vector<ExprId>& ops = cases[i];
    std::vector<ExprId> sorted = ops;
    std::ranges::sort(sorted);
    EXPECT_EQ(kids(p.add(ops)), sorted) << "case " << i;
    EXPECT_EQ(kids(p.add_of(ops)), sorted) << "case " << i;
    EXPECT_EQ(kids(p.mul_of(ops)), sorted) << "case " << i;
    EXPECT_EQ(kids(p.mul(ops)), sorted) << "case " << i;
    // The last operand spliced from a sum of its own: the list to order is built by splicing.
    if (ops.size() < 2) continue;
    const ExprId tail = p.add_of(std::span(ops).last(1));
    std::vector<ExprId> spliced(ops.begin(), ops.end() - 1);
    spliced.push_back(tail);
    EXPECT_EQ(kids(p.add_of(spliced)), sorted) << "case " << i;
  }
}

TEST_F(Construct, FlatteningLimitIsExact) {
  std::vector<ExprId> many;
  for (int i = 0; i < int(kFlattenLimit) - 1; ++i) many.push_back(p.integer_i32(i));
  ExprId big = p.add(many);
  EXPECT_EQ(kids(p.add({big, x})).size(), kFlattenLimit);  // exactly at the limit: spliced
  EXPECT_EQ(kids(p.add({big, x, y})).size(), 3u);          // one past: left unflattened
}

TEST_F(Construct, RationalsAndIntegers) {
  mpq_class six_thirds(6, 3);
  EXPECT_EQ(p.from_rational_owned(mpq_class(6, 3)), p.integer_i32(2));
  EXPECT_EQ(p.rational_i32(6, 3), p.rational_from_integers(2, 1));
  EXPECT_EQ(std::get<node::Rational>(p.node(p.rational_i32(1, -2))).value.text(), "-1/2");
  EXPECT_THROW(p.rational_i32(1, 0), InternalError);
  EXPECT_THROW(p.float_(0, 1.0), InternalError);
  EXPECT_EQ(std::get<node::Integer>(p.node(p.integer_i64(INT64_MIN))).value.decimal(), "-9223372036854775808");
  EXPECT_EQ(std::get<node::Integer>(p.node(p.integer_i64(INT64_MIN))).value.to_i64(), INT64_MIN);
}

TEST(ConstructRationals, WordSizedPartsMakeTheNodeOfTheirBigParts) {
  // rational_i32 reduces, hashes and compares in machine words: it must
  // reach the node that rational_from_integers reaches, finding it or making
  // it as a new node at the same moment, across signs, reductions, a zero
  // numerator and the parts whose negation leaves 32 bits.
  const std::pair<int32_t, int32_t> cases[] = {
      {1, 2},        {-1, 2},       {1, -2},      {-3, -6},     {6, 3},       {0, 5},      {0, -7},
      {INT32_MIN, 1}, {INT32_MIN, -1}, {1, INT32_MIN}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN},
      {INT32_MIN, 6}, {-12, INT32_MAX}};
  for (const auto& [n, d] : cases) {
    ExprPool p;
    const ExprId x = p.symbol("x", Domain::Real);
    const ExprId made = p.rational_i32(n, d);
    EXPECT_EQ(raw(made), raw(x) + 1) << n << "/" << d;
    EXPECT_EQ(p.rational_from_integers(n, d), made) << n << "/" << d;
    EXPECT_EQ(p.rational_i32(n, d), made) << n << "/" << d;
    mpq_class value{mpz_class(n), mpz_class(d)};
    value.canonicalize();
    EXPECT_EQ(std::get<node::Rational>(p.node(made)).value.inner, value) << n << "/" << d;
    // Stored from the big parts first, the node is found from the words.
    ExprPool q;
    const ExprId big = q.rational_from_integers(n, d);
    EXPECT_EQ(q.rational_i32(n, d), big) << n << "/" << d;
    EXPECT_EQ(q.len(), 1u) << n << "/" << d;
  }
}

TEST(ConstructIntegers, EveryRouteToAnIntegerMakesTheSameNodeAtTheSameMoment) {
  // Small integers take a table of known ids, the others the intern map: the
  // node, and the id a new one gets, must not depend on the route.
  const mpz_class big = mpz_class(1) << 64;
  for (const mpz_class& v : {mpz_class(0), mpz_class(1), mpz_class(-1), mpz_class(64), mpz_class(-64), mpz_class(65),
                             mpz_class(-65), mpz_class(big + 5), mpz_class(-(big + 5)), mpz_class(big - 1)}) {
    using Route = ExprId (*)(ExprPool&, const mpz_class&);
    const Route routes[] = {
        [](ExprPool& p, const mpz_class& n) { return p.integer(BigInt(n)); },
        [](ExprPool& p, const mpz_class& n) { return p.from_rational(mpq_class(n)); },
        [](ExprPool& p, const mpz_class& n) { return p.from_rational_owned(mpq_class(n * 3, 3)); },
    };
    for (Route first : routes) {
      ExprPool p;
      const ExprId x = p.symbol("x", Domain::Real);
      const ExprId made = first(p, v);
      EXPECT_EQ(raw(made), raw(x) + 1) << v.get_str();
      for (Route again : routes) EXPECT_EQ(again(p, v), made) << v.get_str();
      if (v.fits_slong_p()) { EXPECT_EQ(p.integer_i64(v.get_si()), made) << v.get_str(); }
      EXPECT_EQ(std::get<node::Integer>(p.node(made)).value.inner, v);
    }
  }
}

TEST(ConstructOperands, SpansMakeTheNodeListsMakeAtTheSameMoment) {
  // add_of and mul_of find or build from the caller's operands: the node, its
  // id, and the facts interning records must be those of add and mul, and
  // those of the same node stored as it is (intern).
  struct Leaves {
    ExprId x, y, z, A, B, inf, zero, one, two, xy, sum, nested, i, half, i_cubed, counted, w;
    explicit Leaves(ExprPool& p)
        : x(p.symbol("x", Domain::Real)),
          y(p.symbol("y", Domain::Positive)),
          z(p.symbol("z", Domain::Real)),
          A(p.intern(node::Symbol{"A", Domain::Real, false})),
          B(p.intern(node::Symbol{"B", Domain::Real, false})),
          inf(p.pos_infinity()),
          zero(p.integer_i64(0)),
          one(p.integer_i64(1)),
          two(p.integer_i64(2)),
          xy(p.intern(node::Mul{{y, x}})),           // unsorted, as a rule may leave it
          sum(p.intern(node::Add{{x, z}})),
          nested(p.intern(node::Mul{{z, p.intern(node::Mul{{x, y}})}})),
          i(p.imaginary_unit()),
          half(p.rational_i32(1, 2)),
          i_cubed(p.pow(i, p.integer_i64(3))),
          counted(p.intern(node::Mul{{x, two}})),
          w(p.symbol("w", Domain::Complex)) {}
  };
  using Ops = std::vector<ExprId> (*)(const Leaves&);
  const Ops cases[] = {
      [](const Leaves& l) { return std::vector<ExprId>{l.x, l.y}; },
      [](const Leaves& l) { return std::vector<ExprId>{l.y, l.x, l.two}; },           // to be sorted
      [](const Leaves& l) { return std::vector<ExprId>{}; },
      [](const Leaves& l) { return std::vector<ExprId>{l.x}; },
      [](const Leaves& l) { return std::vector<ExprId>{l.zero, l.one, l.inf}; },      // flags, unbounded
      [](const Leaves& l) { return std::vector<ExprId>{l.i, l.x, l.half}; },          // I, one number
      [](const Leaves& l) { return std::vector<ExprId>{l.w, l.x}; },                  // complex, not I
      [](const Leaves& l) { return std::vector<ExprId>{l.two, l.i_cubed, l.counted}; },  // numbers spliced
      [](const Leaves& l) { return std::vector<ExprId>{l.z, l.xy, l.one}; },          // one level spliced
      [](const Leaves& l) { return std::vector<ExprId>{l.two, l.nested}; },           // two levels
      [](const Leaves& l) { return std::vector<ExprId>{l.sum, l.x, l.sum}; },
      [](const Leaves& l) { return std::vector<ExprId>{l.B, l.A, l.x}; },             // non-commuting: kept in order
      [](const Leaves& l) { return std::vector<ExprId>{l.B, l.A, l.xy}; },
  };
  for (bool sum : {true, false}) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      ExprPool lists, spans;
      const Leaves ll(lists), ls(spans);
      const std::vector<ExprId> ops = cases[i](ll);
      ASSERT_EQ(ops, cases[i](ls));
      for (int round = 0; round < 2; ++round) {  // new, then found
        const ExprId a = sum ? lists.add(ops) : lists.mul(ops);
        const ExprId b = sum ? spans.add_of(ops) : spans.mul_of(ops);
        ASSERT_EQ(a, b) << "case " << i << (sum ? " sum" : " product");
        const PoolEntry& ea = lists.entry(a);
        const PoolEntry& eb = spans.entry(b);
        EXPECT_TRUE(node_equal(ea.node, eb.node)) << "case " << i;
        EXPECT_EQ(ea.depth, eb.depth) << "case " << i;
        EXPECT_EQ(ea.commutative, eb.commutative) << "case " << i;
        EXPECT_EQ(ea.unbounded, eb.unbounded) << "case " << i;
        EXPECT_EQ(ea.domain_facts, eb.domain_facts) << "case " << i;
        EXPECT_EQ(ea.operands, eb.operands) << "case " << i;
        EXPECT_EQ(lists.len(), spans.len()) << "case " << i;
        // The same operands stored without the constructors, in a third pool with the same history.
        ExprPool stored;
        const Leaves ld(stored);
        const auto& flat = sum ? std::get<node::Add>(ea.node).children : std::get<node::Mul>(ea.node).children;
        const ExprId c = sum ? stored.intern(node::Add{flat}) : stored.intern(node::Mul{flat});
        EXPECT_EQ(stored.entry(c).operands, ea.operands) << "case " << i;
        EXPECT_EQ(stored.entry(c).depth, ea.depth) << "case " << i;
      }
    }
  }
}

TEST(ConstructCalls, PowersAndCallsFoundFromTheirFieldsAreTheNodesInternStores) {
  // pow, func and func_of hash and compare a node's fields without building
  // it: they must find what intern stored and store what intern would, with
  // the same id and the same recorded facts (the head of a call, ∞ below).
  struct Leaves {
    ExprId x, y, zero, minus_one, i, two;
    explicit Leaves(ExprPool& p)
        : x(p.symbol("x", Domain::Real)),
          y(p.symbol("y", Domain::Positive)),
          zero(p.integer_i64(0)),
          minus_one(p.integer_i64(-1)),
          i(p.imaginary_unit()),
          two(p.integer_i64(2)) {}
  };
  // Names around the hash's eight-byte words and the string's inline buffer,
  // and neighbours that differ in one field only.
  const std::string long_name = "a name longer than any inline buffer";
  using Node = ExprData (*)(const Leaves&, const std::string&);
  const Node nodes[] = {
      [](const Leaves& l, const std::string&) -> ExprData { return node::Func{"tan", {l.x}}; },
      [](const Leaves& l, const std::string&) -> ExprData { return node::Func{"tanh", {l.x}}; },
      [](const Leaves& l, const std::string&) -> ExprData { return node::Func{"tan", {l.y}}; },
      [](const Leaves& l, const std::string&) -> ExprData { return node::Func{"f", {l.x, l.y}}; },
      [](const Leaves& l, const std::string&) -> ExprData { return node::Func{"f", {l.y, l.x}}; },
      [](const Leaves& l, const std::string&) -> ExprData { return node::Func{"f", {l.x, l.y, l.x}}; },
      [](const Leaves&, const std::string&) -> ExprData { return node::Func{"f", {}}; },
      [](const Leaves& l, const std::string&) -> ExprData { return node::Func{"", {l.x}}; },
      [](const Leaves& l, const std::string&) -> ExprData { return node::Func{"eightchr", {l.x}}; },
      [](const Leaves& l, const std::string&) -> ExprData { return node::Func{"ninechars", {l.x}}; },
      [](const Leaves& l, const std::string&) -> ExprData { return node::Func{"ninecharz", {l.x}}; },
      [](const Leaves& l, const std::string& n) -> ExprData { return node::Func{n, {l.x}}; },
      [](const Leaves& l, const std::string&) -> ExprData { return node::Func{"log", {l.zero}}; },  // unbounded
      [](const Leaves& l, const std::string&) -> ExprData { return node::Pow{l.x, l.two}; },
      [](const Leaves& l, const std::string&) -> ExprData { return node::Pow{l.two, l.x}; },
      [](const Leaves& l, const std::string&) -> ExprData { return node::Pow{l.zero, l.minus_one}; },  // unbounded
      [](const Leaves& l, const std::string&) -> ExprData { return node::Pow{l.i, l.two}; },  // a power of I
  };
  enum class Route { Vector, Braced, Span };
  // The constructor the route names, on the fields of `d` (a power has one constructor).
  auto make = [](ExprPool& p, const ExprData& d, Route route) {
    if (const auto* pw = std::get_if<node::Pow>(&d)) return p.pow(pw->base, pw->exp);
    const auto& f = std::get<node::Func>(d);
    switch (route) {
      case Route::Vector: return p.func(f.name, f.args);
      case Route::Span: return p.func_of(f.name, f.args);
      case Route::Braced:
        switch (f.args.size()) {
          case 0: return p.func(f.name, {});
          case 1: return p.func(f.name, {f.args[0]});
          case 2: return p.func(f.name, {f.args[0], f.args[1]});
          default: return p.func(f.name, {f.args[0], f.args[1], f.args[2]});
        }
    }
    return ExprId{};
  };
  for (Route route : {Route::Vector, Route::Braced, Route::Span}) {
    ExprPool stored, built;
    const Leaves ls(stored), lb(built);
    for (size_t k = 0; k < std::size(nodes); ++k) {
      const ExprData d = nodes[k](ls, long_name);
      const ExprId a = stored.intern(d);
      const size_t len = stored.len();
      // Found from the fields in the pool intern filled: nothing new is made.
      EXPECT_EQ(make(stored, d, route), a) << "node " << k;
      EXPECT_EQ(stored.len(), len) << "node " << k;
      // Made from the fields in a pool with the same history: the same id and facts.
      const ExprId b = make(built, nodes[k](lb, long_name), route);
      ASSERT_EQ(b, a) << "node " << k;
      EXPECT_EQ(built.len(), len) << "node " << k;
      EXPECT_EQ(built.intern(d), b) << "node " << k;
      const PoolEntry &ea = stored.entry(a), &eb = built.entry(b);
      EXPECT_TRUE(node_equal(ea.node, eb.node)) << "node " << k;
      EXPECT_EQ(ea.depth, eb.depth) << "node " << k;
      EXPECT_EQ(ea.unbounded, eb.unbounded) << "node " << k;
      EXPECT_EQ(ea.domain_facts, eb.domain_facts) << "node " << k;
      EXPECT_EQ(ea.operands, eb.operands) << "node " << k;
    }
  }
}

TEST(ConstructCalls, PowersAndCallsMadeInAPrivateScopeStayThere) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId shared_call = p.func("sin", {x});
  PrivateNodes scope(p, nullptr);
  ExprId call, power;
  {
    PrivateScope in(&scope);
    EXPECT_EQ(p.func("sin", {x}), shared_call);  // shared nodes are found first
    call = p.func("cos", {x});
    power = p.pow(x, call);
    EXPECT_EQ(p.func_of("cos", std::vector<ExprId>{x}), call);
    EXPECT_EQ(p.pow(x, call), power);
  }
  EXPECT_TRUE(ExprPool::is_private(call));
  EXPECT_TRUE(ExprPool::is_private(power));
  const ExprId outside = p.func("cos", {x});
  EXPECT_FALSE(ExprPool::is_private(outside));
  EXPECT_FALSE(ExprPool::is_private(p.pow(x, outside)));
}

TEST_F(Construct, PredicatesAndFixedSymbols) {
  EXPECT_NE(p.pred_and({x, y}), p.pred_and({y, x}));
  EXPECT_NE(p.pred_eq(x, y), p.pred_eq(y, x));
  EXPECT_EQ(p.imaginary_unit(), p.imaginary_unit());
  EXPECT_TRUE(is_imaginary_unit(p, p.imaginary_unit()));
  EXPECT_FALSE(is_imaginary_unit(p, p.symbol("I", Domain::Real)));
}

TEST_F(Construct, SymbolNamesAreCollectedThroughArithmeticOnly) {
  ExprId f = p.func("f", {p.pow(x, p.symbol("n", Domain::Integer))});
  ExprId e = p.add({f, p.big_o(y), p.mul({z, x})});
  std::set<std::string> names;
  collect_symbol_names(p, e, names);
  EXPECT_EQ(names, (std::set<std::string>{"n", "x", "z"}));
}

}  // namespace
