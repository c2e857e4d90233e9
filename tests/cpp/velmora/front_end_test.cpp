// Reader, parser, spans and the command printer.
#include <gtest/gtest.h>

#include "velmora/ast/desugar.hpp"
#include "velmora/ast/parse.hpp"
#include "velmora/engine/egraph.hpp"

namespace velmora {
namespace {

// Parses with a fresh Parser, so no macro or counter carries over from one case to the next.
// Success gives "ok"; a failure gives the span's display and the message joined by " | ", so one
// string comparison pins both the place and the wording.
std::string parse_error_text(const std::string& text, std::optional<std::string> file = std::nullopt) {
  Parser p;
  auto r = parse_program_text(p, std::move(file), text);
  if (r) return "ok";
  return r.error().span.display() + " | " + r.error().message;
}

TEST(VelmoraSpan, DisplayCountsLinesAndCharacters) {
  auto file = std::make_shared<const SourceFile>(SourceFile{std::nullopt, "(run 3)\n(foo"});
  EXPECT_EQ(Span::source(file, 9, 12).display(), "In 2:2-4: foo");
  // An empty span at the end of the text has no last character to name, so start and end columns
  // are the same, one past the final "o" in column 4.
  EXPECT_EQ(Span::source(file, 12, 12).display(), "In 2:5-5: ");
  EXPECT_EQ(Span::source(file, 0, 1).display(), "In 1:1-1: (");
  auto two_lines = std::make_shared<const SourceFile>(SourceFile{std::string("f.vmr"), "(a\n)"});
  // The end's line number is written only when it differs from the start's: 1:1-2:1 here, against
  // 2:2-4 above.
  EXPECT_EQ(Span::source(two_lines, 0, 4).display(), "In 1:1-2:1 of f.vmr: (a\n)");
  // Columns count characters: "é" is two bytes.
  auto utf8 = std::make_shared<const SourceFile>(SourceFile{std::nullopt, "(é)"});
  EXPECT_EQ(Span::source(utf8, 1, 3).display(), "In 1:2-2: é");
  // An internal span carries no source text, so it prints a bare position, starting with "At"
  // instead of "In".
  EXPECT_EQ(Span::internal("x.cpp", 3, 4).display(), "At 3:4 of x.cpp");
}

// The program text and the full string parse_error_text must give for it. The cases are parsed
// without a file name, so no expected span has an "of" part.
struct ErrorCase {
  const char* text;
  const char* expected;
};

// The span is the smallest piece at fault. In (rule () () :name r) it is just the r in column 19,
// while options that do not fit together take the whole command. Reader errors point into the
// text: the bad escape covers columns 4 to 6, from the opening quote through the backslash, and an
// unclosed list gives an empty span just past the last character.
TEST(VelmoraParser, ErrorsCarryTheInnermostSpanAndExactMessage) {
  const ErrorCase cases[] = {
      {"(a b", "In 1:5-5:  | unexpected end of file"},
      {")", "In 1:1-1: ) | unexpected `)`"},
      {"(f \"ab", "In 1:4-6: \"ab | string is missing end quote"},
      {"(f \"a\\qb\")", "In 1:4-6: \"a\\ | unrecognized escape character q"},
      {"(check (= 1 1))\n(bogus-form) (foo", "In 2:18-18:  | unexpected end of file"},
      {"x", "In 1:1-1: x | expected command"},
      {"5", "In 1:1-1: 5 | expected command"},
      {"((f) x)", "In 1:1-7: ((f) x) | expected command"},
      {"(f ((g) x))", "In 1:4-10: ((g) x) | expected call expression"},
      {"(run r)", "In 1:6-6: r | expected number of iterations to be a nonnegative integer literal"},
      {"(push 2 3)", "In 1:1-10: (push 2 3) | usage: (push <uint>?)"},
      {"(constructor C (E) E :cost 3 :unextractable)",
       "In 1:1-44: (constructor C (E) E :cost 3 :unextractable) | could not parse constructor options"},
      {"(function f (E) E)", "In 1:1-18: (function f (E) E) | functions are required to specify merge behaviour"},
      {"(function f (E) E :merge)", "In 1:1-25: (function f (E) E :merge) | could not parse function options"},
      {"(rule () () :name r)", "In 1:19-19: r | expected rule name to be a string literal"},
      {"(birewrite a b :subsume)", "In 1:1-24: (birewrite a b :subsume) | could not parse birewrite options"},
      {"(query-extract x e)", "In 1:16-16: x | option key must start with ':'"},
      {"(check (= a))", "In 1:8-12: (= a) | usage: (= <expr> <expr>)"},
      {"(check (= a b c))", "In 1:8-16: (= a b c) | usage: (= <expr> <expr>)"},
      {"(check ())", "In 1:8-9: () | expected fact"},
      {"(rule () (()))", "In 1:11-12: () | expected action"},
      {"(run-schedule ())", "In 1:15-16: () | expected schedule"},
      {"(run-schedule (repeat))", "In 1:15-22: (repeat) | usage: (repeat <number of iterations> <schedule>*)"},
      {"(run-schedule (repeat -1 r))",
       "In 1:23-24: -1 | expected number of iterations to be a nonnegative integer literal"},
      {"(run-schedule (run r :foo))", "In 1:15-26: (run r :foo) | could not parse run options"},
      {"(run-schedule (loop r))", "In 1:15-22: (loop r) | expected either saturate, seq, repeat, or run"},
      {"(datatype* (sort S))", "In 1:12-19: (sort S) | usage: (sort <name> (<container sort> <argument sort>*))"},
      {"(let x)", "In 1:1-7: (let x) | usage: (let <name> <expr>)"},
      {"(sort)", "In 1:1-6: (sort) | usages:\n(sort <name>)\n(sort <name> (<container sort> <argument sort>*))"},
  };
  // Expectations rather than assertions, so one wrong message does not hide the rest; the streamed
  // text tells which case failed.
  for (const auto& c : cases) EXPECT_EQ(parse_error_text(c.text), c.expected) << c.text;
}

TEST(VelmoraParser, NamedFileAppearsInSpans) {
  EXPECT_EQ(parse_error_text("(a", "prog.vmr"), "In 1:3-3 of prog.vmr:  | unexpected end of file");
}

// kDefaultNesting + 1 open lists are refused and kDefaultNesting - 1 are read.
TEST(VelmoraReader, NestingIsCappedWithAParseError) {
  std::string deep(kDefaultNesting + 1, '(');
  // This text would fail even without a cap, since a list headed by a list is not a command. The
  // test therefore looks for the nesting message instead of settling for any error.
  std::string msg = parse_error_text(deep + "x" + std::string(kDefaultNesting + 1, ')'));
  EXPECT_NE(msg.find("nested deeper than"), std::string::npos) << msg;
  std::string ok;
  // Writing the bound as i + 1 < kDefaultNesting makes kDefaultNesting - 1 passes, which matches
  // the number of closing parentheses below. Each level is a call of f, so the whole text is a
  // valid command.
  for (size_t i = 0; i + 1 < kDefaultNesting; ++i) ok += "(f ";
  EXPECT_EQ(parse_error_text(ok + "x" + std::string(kDefaultNesting - 1, ')')), "ok");
}

// Each argument of the call is one atom, read as an integer if it fits in 64 bits, else as a float
// if it is a finite number or an infinity, else as a name. The expectations below go by position,
// so a new atom in the middle shifts those after it.
TEST(VelmoraReader, AtomClassification) {
  Parser p;
  auto r = parse_program_text(p, std::nullopt,
                              "(f +7 007 -9223372036854775808 9223372036854775808 1e400 1. .5 - true nan inf -inf "
                              "\"a\\\"b\" x;comment\n y\"s\")");
  ASSERT_TRUE(r) << r.error().message;
  // A call whose head is not a command keyword parses as an expression action, which keeps the
  // call in e1.
  const auto& args = r->at(0).action.e1.args;
  ASSERT_EQ(args.size(), 15u);
  EXPECT_EQ(args[0].lit.i, 7);
  EXPECT_EQ(args[1].lit.i, 7);
  EXPECT_EQ(args[2].lit.i, INT64_MIN);
  EXPECT_EQ(args[3].lit.kind, Literal::Kind::Float);
  // One more than INT64_MAX does not fit an integer, so the same digits become the float 2^63. The
  // negative value above still fits, because INT64_MIN is one further from zero.
  EXPECT_EQ(args[3].lit.f, 9.223372036854776e18);
  EXPECT_EQ(args[4].kind, Expr::Kind::Var);  // overflows: a name
  EXPECT_EQ(args[5].lit.f, 1.0);
  EXPECT_EQ(args[6].lit.f, 0.5);
  // A lone minus sign has no digits and stays a name, so it can head a call.
  EXPECT_EQ(args[7].kind, Expr::Kind::Var);
  EXPECT_EQ(args[8].lit.kind, Literal::Kind::Bool);
  EXPECT_EQ(args[9].kind, Expr::Kind::Var);  // only "NaN" is a float
  EXPECT_TRUE(std::isinf(args[10].lit.f));
  EXPECT_TRUE(std::isinf(args[11].lit.f) && args[11].lit.f < 0);
  EXPECT_EQ(args[12].lit.s.text(), "a\"b");
  // The semicolon right after x ends the atom and starts a comment that runs to the newline, which
  // is why y"s" is the next argument.
  EXPECT_EQ(args[13].name.text(), "x");
  EXPECT_EQ(args[14].name.text(), "y\"s\"");  // a quote inside an atom belongs to it
}

TEST(VelmoraParser, ShapesOfCommands) {
  Parser p;
  auto r = parse_program_text(p, std::nullopt,
                              "(run 5 :until (= a b))\n(push)\n(query-extract e)\n(datatype D (Leaf :cost) (Add D D :cost 2))"
                              "\n(rewrite a b :when ((= a 1)) :subsume)\n(rule ((f x)) () :name \"n\" :ruleset s)");
  ASSERT_TRUE(r) << r.error().message;
  // The top-level run has no node of its own: it becomes a repeat with the count, holding one run
  // item that carries the ruleset and the :until facts. With no ruleset written, the item's name
  // is empty.
  const auto& run = (*r)[0].schedule;
  EXPECT_EQ(run.kind, Schedule::Kind::Repeat);
  EXPECT_EQ(run.count, 5u);
  EXPECT_TRUE(run.items[0].ruleset.empty_text());
  EXPECT_EQ(run.items[0].until->size(), 1u);
  // A push without a number means one level, while a query-extract without :variants keeps the
  // count 0.
  EXPECT_EQ((*r)[1].count, 1u);
  EXPECT_EQ((*r)[2].count, 0u);
  const auto& dt = (*r)[3];
  // An option word counts as an option only with its value after it. In (Leaf :cost) nothing
  // follows, so :cost is taken as the name of an argument type; in (Add D D :cost 2) it sets the
  // cost.
  EXPECT_EQ(dt.variants[0].types.size(), 1u);
  EXPECT_EQ(dt.variants[0].types[0].text(), ":cost");
  EXPECT_EQ(*dt.variants[1].cost, 2u);
  EXPECT_TRUE((*r)[4].subsume);
  EXPECT_EQ((*r)[4].rewrite.conditions.size(), 1u);
  EXPECT_EQ((*r)[5].name.text(), "n");
  EXPECT_EQ((*r)[5].ruleset.text(), "s");
}

// Printing a parsed command and parsing the text again gives the same text.
TEST(VelmoraPrinter, RoundTripsCommands) {
  // A raw string, so the \n inside the panic message reaches the reader as a two-character escape
  // rather than a line break.
  const char* program = R"((set-option interactive_mode 1)
(sort S)
(sort V (Vec i64))
(datatype Math (Num i64) (Add Math Math :cost 2) (Nil))
(datatype* (Tree (Leaf) (Node Tree Tree)) (sort Forest (Vec Tree)))
(constructor C (i64 String) Math :cost 3)
(constructor U () Math :unextractable)
(relation edge (i64 i64))
(function best (Math) i64 :merge (min old new))
(function nm (Math) Math :no-merge)
(ruleset rs)
(unstable-combined-ruleset both rs other)
(rule ((= e (Add a b)) (edge 1 2)) ((union e (Add b a)) (set (best e) 3) (delete (edge 1 2)) (subsume (Num 1)) (extract e 2) (panic "x\ny")) :ruleset rs :name "r1")
(rewrite (Add a b) (Add b a) :when ((= a (Num 1))) :ruleset rs :subsume)
(birewrite (Add a b) (Add b a))
(run rs 4 :until (= a b))
(run-schedule (saturate (run rs) (repeat 2 rs)) (seq (run :until (edge 1 2))))
(print-stats)
(simplify (run rs) (Num 1))
(query-extract :variants 3 (Num 2))
(check (edge 1 2) (= 3 3))
(print-function edge 5)
(print-size)
(print-size edge)
(input edge "in.csv")
(output "o\"ut.txt" (Num 1) (Num 2))
(push 2)
(pop 3)
(fail (check (= 1 2)))
(include "file.vmr")
(let x 1.0)
(f "q\"q" () true -3 2.5)
)";
  Parser p;
  auto cmds = parse_program_text(p, std::nullopt, program);
  ASSERT_TRUE(cmds) << cmds.error().message;
  for (const auto& c : *cmds) {
    std::string text = command_text(c);
    // Strings print unescaped, and a run prints inside run-schedule: neither reads back as itself.
    if (c.kind == Command::Kind::Action && c.action.kind == Action::Kind::Expr) continue;
    if (c.kind == Command::Kind::RunSchedule) continue;
    // A new parser reads the printed text, so the second reading depends on that text alone.
    Parser p2;
    auto again = parse_program_text(p2, std::nullopt, text);
    ASSERT_TRUE(again) << text << "\n" << again.error().message;
    ASSERT_EQ(again->size(), 1u) << text;
    // Compares the second printing with the first, not with the source, because printing changes
    // the spacing: (print-size) comes out as "(print-size )".
    EXPECT_EQ(command_text(again->at(0)), text);
  }
}

// Exact spacing matters beyond looks: a rule without a :name takes its printed text as its name,
// so a changed blank here would rename rules.
TEST(VelmoraPrinter, ExactTexts) {
  Parser p;
  auto cmds = parse_program_text(p, std::nullopt,
                                 "(rule () ())\n(rule ((= e (Add (Num a) (Num b)))) ((union e (Num (+ a b)))) "
                                 ":ruleset const-fold)\n(f)\n(let x 1.0)\n(print-size)\n(run r 3)\n"
                                 "(panic \"a\\\"b\")\n(f \"a\\\"b\" 1e21)");
  ASSERT_TRUE(cmds);
  // An absent ruleset and name still leave their separating blanks, hence the run of spaces before
  // the last parenthesis.
  EXPECT_EQ(command_text((*cmds)[0]), "(rule ()\n      ()\n         )");
  EXPECT_EQ(command_text((*cmds)[1]),
            "(rule ((= e (Add (Num a) (Num b))))\n      ((union e (Num (+ a b))))\n        :ruleset const-fold )");
  EXPECT_EQ(command_text((*cmds)[2]), "(f )");
  EXPECT_EQ(command_text((*cmds)[3]), "(let x 1.0)");
  EXPECT_EQ(command_text((*cmds)[4]), "(print-size )");
  // The count and ruleset of the short form move into a repeat around a run, the same shape the
  // parser builds.
  EXPECT_EQ(command_text((*cmds)[5]), "(run-schedule (repeat 3 (run r)))");
  EXPECT_EQ(command_text((*cmds)[6]), "(panic \"a\\\"b\")");
  // A string inside an expression prints its quote bare, whereas the panic above escapes it. The
  // large float prints in full digits with no exponent or ".0".
  EXPECT_EQ(command_text((*cmds)[7]), "(f \"a\"b\" 1000000000000000000000)");
}

TEST(VelmoraDesugar, RulesAreNamedByTheirTextAndFreshNamesCount) {
  Parser p;
  auto cmds = parse_program_text(p, std::nullopt,
                                 "(rule ((f \"s\")) ())\n(birewrite (A x) (B x))\n(query-extract (A 1))\n"
                                 "(fail (datatype T (A) (B)))\n(simplify r (A 1))");
  ASSERT_TRUE(cmds);
  auto core = desugar_program(*cmds, p, true);
  ASSERT_TRUE(core);
  using K = CoreCommand::Kind;
  // The five source commands expand unevenly, and the indexes below follow from that: the rule
  // gives 1 core command, the birewrite 2, query-extract 4, fail 3 and simplify 5. Changing one
  // expansion shifts every index after it.
  const auto& c = *core;
  // Double quotes in the text become single ones in the name.
  EXPECT_EQ(c[0].name.text(), "(rule ((f 's'))\n      ()\n         )");
  EXPECT_EQ(c[1].name.text(), "(birewrite (A x) (B x))=>");
  EXPECT_EQ(c[2].name.text(), "(birewrite (A x) (B x))<=");
  // The backward rule matches the right-hand side of the birewrite: its body binds (B x) to a
  // variable, which the forward rule would do with (A x).
  EXPECT_EQ(expr_text(c[2].rule.body[0].rhs), "(B x)");
  EXPECT_EQ(c[2].rule.body[0].lhs.name.text(), "rewrite_var__");
  // query-extract of a call: check, ruleset, rule, run.
  EXPECT_EQ(c[3].kind, K::Check);
  EXPECT_EQ(c[4].kind, K::AddRuleset);
  // Fresh names share one counter across the whole program, whatever their prefix: the ruleset
  // takes 1, the rule 2 and the later simplify 3. Drawing another fresh name earlier changes the
  // later ones.
  EXPECT_EQ(c[4].name.text(), "$desugar_qextract_ruleset1");
  EXPECT_EQ(c[5].name.text(), "$desugar_qextract_rulename2");
  EXPECT_EQ(c[6].kind, K::RunSchedule);
  // fail wraps only the last core command.
  EXPECT_EQ(c[7].kind, K::Sort);
  EXPECT_EQ(c[8].kind, K::Function);
  EXPECT_EQ(c[9].kind, K::Fail);
  EXPECT_EQ(c[9].inner[0].decl.name.text(), "B");
  // simplify: push, let, run, extract, pop.
  EXPECT_EQ(c[10].kind, K::Push);
  EXPECT_EQ(c[11].action.name.text(), "$desugar_simplify3");
  EXPECT_EQ(c[12].kind, K::RunSchedule);
  EXPECT_EQ(c[13].action.kind, Action::Kind::Extract);
  EXPECT_EQ(c[14].kind, K::Pop);
}

// Plain datatype sorts come first, then container sorts, then constructors, each in source order.
// Q can thus name P, and a constructor can take any sort of the group, even one written after it.
TEST(VelmoraDesugar, DatatypeGroupDeclaresEverySortFirst) {
  Parser p;
  auto cmds = parse_program_text(p, std::nullopt, "(datatype* (P (A)) (sort Q (Vec P)) (R (B) (C)))");
  ASSERT_TRUE(cmds);
  auto core = desugar_program(*cmds, p, true);
  ASSERT_TRUE(core);
  std::vector<std::string> names;
  // A sort keeps its name on the command itself, a function in its declaration.
  for (auto& c : *core) names.push_back(c.kind == CoreCommand::Kind::Sort ? c.name.str() : c.decl.name.str());
  EXPECT_EQ(names, (std::vector<std::string>{"P", "R", "Q", "A", "B", "C"}));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A macro that expands by a callback; the three tables share it.
template <class Expansion>
struct LambdaMacro : UserMacro<Expansion> {
  // The span of forms handed to the callback holds the arguments only, without the macro's own
  // name: for (twice C) it has one element, C.
  std::function<std::expected<Expansion, ParseError>(std::span<const SExpr>, const Span&, Parser&)> f;
  explicit LambdaMacro(decltype(f) g) : f(std::move(g)) {}
  std::expected<Expansion, ParseError> expand(std::span<const SExpr> rest, const Span& span, Parser& p) const override {
    return f(rest, span, p);
  }
};

TEST(VelmoraMacros, MacrosExpandBeforeTheBuiltInForms) {
  EGraph eg;
  // Must be a reference: run_program_text reads with this parser, so the macros have to be put
  // into its own tables before the first run.
  Parser& p = eg.parser();
  // (twice C): the command C, twice. (union3 a b c): two unions. (sq e): (Mul e e).
  p.command_macros.emplace(Symbol("twice"), std::make_shared<LambdaMacro<std::vector<Command>>>(
      [](std::span<const SExpr> rest, const Span& span, Parser& q) -> std::expected<std::vector<Command>, ParseError> {
        // This check comes before rest[0] is read, since (twice) arrives with an empty span.
        if (rest.size() != 1) return std::unexpected(ParseError{span, "usage: (twice <command>)"});
        // Parsing with the same parser lets macros nest: the sq inside the extract is expanded
        // here.
        auto once = parse_command(q, rest[0]);
        // A separate copy is grown, because inserting a vector's own range into itself is not
        // allowed.
        auto out = once;
        out.insert(out.end(), once.begin(), once.end());
        return out;
      }));
  p.action_macros.emplace(Symbol("union3"), std::make_shared<LambdaMacro<std::vector<Action>>>(
      [](std::span<const SExpr> rest, const Span& span, Parser& q) -> std::expected<std::vector<Action>, ParseError> {
        std::vector<Action> out(2);
        // Pairs neighbours: i = 0 unites a with b, i = 1 unites b with c, so a and c end up equal
        // only through b.
        for (int i = 0; i < 2; ++i) {
          out[i].kind = Action::Kind::Union;
          out[i].span = span;
          out[i].e1 = parse_expr(q, rest[i]);
          out[i].e2 = parse_expr(q, rest[i + 1]);
        }
        return out;
      }));
  p.expr_macros.emplace(Symbol("sq"), std::make_shared<LambdaMacro<Expr>>(
      [](std::span<const SExpr> rest, const Span& span, Parser& q) -> std::expected<Expr, ParseError> {
        Expr e = parse_expr(q, rest[0]);
        // The parsed argument is used twice, and the new call takes the span of the whole macro
        // form, so errors about it point at the text the user wrote.
        return Expr::call_(span, Symbol("Mul"), {e, e});
      }));
  auto r = eg.run_program_text(std::nullopt, R"((datatype E (Num i64) (Mul E E))
(twice (extract (sq (Num 2))))
(union3 (Num 1) (Num 2) (Num 3))
(check (= (Num 1) (Num 3)))
)");
  ASSERT_TRUE(r) << r.error().text();
  // One output line for each copy of the extract. Both run before the unions, while (Num 2) is
  // still alone in its class.
  EXPECT_EQ(*r, (std::vector<std::string>{"(Mul (Num 2) (Num 2))", "(Mul (Num 2) (Num 2))"}));
  auto bad = eg.run_program_text(std::nullopt, "(twice)");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text().find("usage: (twice <command>)"), std::string::npos);
  // Here the macro yields two whole commands and fail refuses them. A datatype under fail is
  // accepted, as it is one command when parsed and splits only in desugaring.
  auto fail_two = eg.run_program_text(std::nullopt, "(fail (twice (check (= 1 2))))");
  ASSERT_FALSE(fail_two);
  EXPECT_NE(fail_two.error().text().find("fail needs exactly one command to fail"), std::string::npos);
}

}  // namespace
}  // namespace velmora
