/*
 * Writes the text of an e-graph program from a configuration and a term. The prelude declares the
 * datatype and the rulesets, and the schedule binds the term, runs those rulesets in phases and
 * extracts the result. The prelude does not depend on the term, so one prepared engine can serve
 * many terms. Both parts must come from the same configuration, because disjoint_schedule decides
 * which ruleset names are declared and which are run.
 */
#include "simplify/egraph_program.hpp"

#include <fmt/format.h>

#include <array>

namespace quorvane {

namespace {

struct RewriteRule {
  std::string_view lhs, rhs;
};

// No rule here states that sums or products commute, so each identity is spelled out for both
// operand orders. A repeated ?x has to match the same term at each place. S8, S11 and S12 hold
// only for a nonzero ?x, and nothing in the patterns checks that; the caller has to account for
// it.
constexpr RewriteRule S1{"(Add ?x (Num 0))", "?x"}, S2{"(Add (Num 0) ?x)", "?x"}, S3{"(Mul ?x (Num 1))", "?x"},
    S4{"(Mul (Num 1) ?x)", "?x"}, S5{"(Mul ?x (Num 0))", "(Num 0)"}, S6{"(Mul (Num 0) ?x)", "(Num 0)"},
    S7{"(Pow ?x (Num 1))", "?x"}, S8{"(Pow ?x (Num 0))", "(Num 1)"}, S9{"(Add ?x (Mul (Num -1) ?x))", "(Num 0)"},
    S10{"(Add (Mul (Num -1) ?x) ?x)", "(Num 0)"}, S11{"(Mul ?x (Pow ?x (Num -1)))", "(Num 1)"},
    S12{"(Mul (Pow ?x (Num -1)) ?x)", "(Num 1)"},
    T1{"(Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x)))", "(Num 1)"},
    T2{"(Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x)))", "(Num 1)"},
    T3{"(Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2)))", "(Num 1)"},
    T4{"(Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2)))", "(Num 1)"},
    M1{"(Mul (Num -1) (Mul (Num -1) ?x))", "?x"};

class Writer {
 public:
  void line(std::string_view s = {}) {
    text_ += s;
    text_ += '\n';
  }
  // S1 in the shrink ruleset becomes (rewrite (Add ?x (Num 0)) ?x :ruleset shrink).
  void rules(std::string_view ruleset, std::initializer_list<RewriteRule> rules) {
    for (const RewriteRule& r : rules) line(fmt::format("(rewrite {} {} :ruleset {})", r.lhs, r.rhs, ruleset));
  }
  // "; ── title ───…" with `trailing` box-drawing characters after the title.
  void header(std::string_view title, int trailing) {
    // The box-drawing character takes several bytes in UTF-8, so it is appended as a string, not
    // as a repeated char.
    std::string s = fmt::format("; \u2500\u2500 {} ", title);
    for (int i = 0; i < trailing; ++i) s += "\u2500";
    line(s);
  }
  void run(std::string_view ruleset, uint64_t count) { line(fmt::format("(run {} {})", ruleset, count)); }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

void combined_rules(Writer& w, const EgraphConfig& c) {
  w.line();
  w.header("shrink ruleset: identity / absorption / cancellation", 21);
  w.line("(ruleset shrink)");
  w.rules("shrink", {S1, S2, S3, S4, S5, S6, S7, S8, S9, S10, S11, S12});
  w.line();
  w.header("explore ruleset: trig and log/exp identities (default: both enabled)", 6);
  w.line("(ruleset explore)");
  if (c.include_trig_rules) w.rules("explore", {T1, T2, T3, T4});
  else w.line();
  w.line();  // the place of the log/exp rules
  w.rules("explore", {M1});
}

// The same rules as in combined_rules, split by the root of the left side so that each group can
// be run on its own. The explore-trig ruleset is declared even when its rules are left out.
void disjoint_rules(Writer& w, const EgraphConfig& c) {
  w.line();
  w.header("match-disjoint shrink groups (distinct LHS root symbols)", 16);
  w.line("(ruleset shrink-add)");
  w.rules("shrink-add", {S1, S2, S9, S10});
  w.line();
  w.line("(ruleset shrink-mul)");
  w.rules("shrink-mul", {S3, S4, S5, S6, S11, S12});
  w.line();
  w.line("(ruleset shrink-pow)");
  w.rules("shrink-pow", {S7, S8});
  w.line();
  w.line("(ruleset explore-trig)");
  if (c.include_trig_rules) w.rules("explore-trig", {T1, T2, T3, T4});
  else w.line();
  w.line();
  w.line("(ruleset explore-log)");
  w.line();
  w.line();
  w.line("(ruleset explore-mul)");
  w.rules("explore-mul", {M1});
}

// A fold needs two literals as direct operands: (Add (Num 2) (Num 3)) joins the class of (Num 5),
// but (Add (Num 2) (Add ?x (Num 3))) stays as it is, since no rule regroups sums.
void const_fold_block(Writer& w) {
  w.line();
  w.header("constant folding", 58);
  w.line("(ruleset const-fold)");
  w.line("(rule ((= e (Add (Num ?a) (Num ?b))))");
  w.line("      ((union e (Num (+ ?a ?b))))");
  w.line("      :ruleset const-fold)");
  w.line("(rule ((= e (Mul (Num ?a) (Num ?b))))");
  w.line("      ((union e (Num (* ?a ?b))))");
  w.line("      :ruleset const-fold)");
  w.line("; Integer powers are folded after extraction: the engine's 64-bit ^ is exclusive or.");
}

// Shrinking runs again after exploring because exploring exposes new identities: in x·(sin²y +
// cos²y) the sum first becomes 1 through T1 to T4, and only then can S3 reduce the product to x.
// With the default configuration this writes eleven run lines, four for each shrink phase and
// three between them.
void schedule(Writer& w, const EgraphConfig& c, std::string_view term) {
  const uint64_t s = c.shrink_iters, e = c.explore_iters, k = c.const_fold_iters;
  w.line();
  w.header("phased schedule", 59);
  w.line(fmt::format("(let __expr {})", term));
  if (!c.disjoint_schedule) {
    w.run("shrink", s);
    w.run("const-fold", k);
    w.run("explore", e);
    w.run("shrink", s);
    w.run("const-fold", k);
  } else {
    auto shrink_phase = [&] {
      w.run("shrink-add", s);
      w.run("shrink-mul", s);
      w.run("shrink-pow", s);
      w.run("const-fold", k);
    };
    shrink_phase();
    if (c.include_trig_rules) w.run("explore-trig", e);
    if (c.include_log_exp_rules) w.run("explore-log", e);
    w.run("explore-mul", e);
    shrink_phase();
  }
  w.line("(extract __expr)");
}

}  // namespace

std::string egraph_program_prelude(const EgraphConfig& config) {
  Writer w;
  w.line();
  // Only iter_limit reaches the program text; node_limit is compared with the number of subterms
  // before the engine is asked.
  if (config.iter_limit) w.line(fmt::format("(set-option iteration_limit {})", *config.iter_limit));
  for (std::string_view l : {"(datatype Expr", "  (Num i64)", "  (Var String)", "  (Add Expr Expr)", "  (Mul Expr Expr)",
                             "  (Pow Expr Expr)", "  (Sin Expr)", "  (Cos Expr)", "  (Exp Expr)", "  (Log Expr)",
                             "  (Sqrt Expr)", "  (Fn String Expr))"})
    w.line(l);
  if (config.disjoint_schedule) disjoint_rules(w, config);
  else combined_rules(w, config);
  const_fold_block(w);
  return w.take();
}

// The term may refer to names bound earlier: run_engine puts the term's bindings between the
// prelude and this text.
std::string egraph_program_schedule(const EgraphConfig& config, std::string_view term) {
  Writer w;
  schedule(w, config, term);
  w.line();
  return w.take();
}

std::string egraph_program_text(const EgraphConfig& config, std::string_view term) {
  return egraph_program_prelude(config) + egraph_program_schedule(config, term);
}

}  // namespace quorvane
