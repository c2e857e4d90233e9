// Fact files (`input`) and term files (`output`).
#include <charconv>

#include <fmt/format.h>

#include "velmora/core/core.hpp"
#include "velmora/engine/egraph.hpp"
#include "velmora/typecheck/typecheck.hpp"
#include "velmora/util/files.hpp"
#include "velmora/util/log.hpp"

namespace velmora {

namespace {

std::string_view trim_blank(std::string_view s) {
  // The range 0x09 to 0x0D covers tab, newline, vertical tab, form feed and carriage return, so
  // the test does not depend on the locale.
  auto blank = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Tries an integer, then a float, then falls back to a string; a number counts only when it uses
// up the whole text. "12" becomes an int, "1.5" stops the first parse at the dot and becomes a
// float, and "12a" fails both and stays a string. An integer too large for 64 bits is out of range
// for the first parse and becomes a float. from_chars accepts no leading plus, so "+5" is a
// string.
Literal column_literal(std::string_view text) {
  int64_t i = 0;
  if (auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
      ec == std::errc() && end == text.data() + text.size() && !text.empty())
    return Literal::of_int(i);
  double f = 0;
  if (auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
      ec == std::errc() && end == text.data() + text.size() && !text.empty())
    return Literal::of_float(f);
  return Literal::of_string(Symbol(text));
}

// Lines end at "\n" (a "\r" before it is dropped); a last line without one counts.
std::vector<std::vector<Literal>> fact_rows(std::string_view text) {
  std::vector<std::vector<Literal>> rows;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<Literal> row;
    // The first pass pushes before it tests for a tab, so a row has at least one column; an empty
    // line gives one empty string. Splitting comes before trimming because trim_blank would take a
    // tab for a blank.
    for (;;) {
      size_t tab = line.find('\t');
      row.push_back(column_literal(trim_blank(line.substr(0, tab))));
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool named_one_of(const ArcSort& s, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (s->name().text() == n) return true;
  return false;
}

}  // namespace

std::expected<void, EngineError> EGraph::read_fact_file(Symbol table, const std::string& file, const Span& span) {
  const FuncType* sig = type_info_.func(table);
  if (!sig) fatal(fmt::format("Unrecognized function name {}", table.text()));
  for (const ArcSort& s : sig->input)
    if (!named_one_of(s, {"i64", "f64", "String"})) fatal(fmt::format("Unsupported type {} for input", s->name().text()));
  // A constructor's output sort is not checked, since no column of the file supplies it.
  if (sig->subtype != FunctionSubtype::Constructor && !named_one_of(sig->output, {"i64", "String", "Unit"}))
    fatal(fmt::format("Unsupported type {} for input", sig->output->name().text()));
  // The engine has no fact directory: the name is used as written.
  const std::string& path = file;
  log_at(LogLevel::Info, "velmora", "Opening file '{}'...", path);
  auto text = read_utf8_file(path);
  if (!text) fatal(text.error());
  std::vector<CoreCommand> commands;
  for (auto& row : fact_rows(*text)) {
    std::vector<Expr> columns;
    for (auto& lit : row) columns.push_back(Expr::lit_(span, lit));
    CoreCommand c;
    c.kind = CoreCommand::Kind::Action;
    c.span = span;
    Action& a = c.action;
    a.span = span;
    // A custom function's last column is its output and the ones before it are its arguments: a
    // row of three becomes a set with two arguments. back() needs a non-empty row, which fact_rows
    // guarantees. Other tables take the whole row as the arguments of a call.
    if (sig->subtype == FunctionSubtype::Custom) {
      a.kind = Action::Kind::Set;
      a.name = table;
      a.e1 = std::move(columns.back());
      columns.pop_back();
      a.args = std::move(columns);
    } else {
      a.kind = Action::Kind::Expr;
      a.e1 = Expr::call_(span, table, std::move(columns));
    }
    commands.push_back(std::move(c));
  }
  // The rows are type checked together before one of them runs, so a row of the wrong width or
  // type leaves the tables untouched. A failure while running keeps the rows already applied.
  TypeChecker checker(type_info_, parser_.fresh_names);
  auto typed = checker.typecheck_program(commands);
  if (!typed) return std::unexpected(EngineError::of_type(typed.error()));
  for (auto& c : *typed)
    if (auto r = run_command(c); !r) return r;
  log_at(LogLevel::Info, "velmora", "Read {} facts into {} from '{}'.", typed->size(), table.text(), file);
  return {};
}

std::expected<void, EngineError> EGraph::write_output_file(const Span& span, const std::string& file,
                                                           const std::vector<Expr>& exprs) {
  const std::string& path = file;
  TermDag dag;
  std::string lines;
  // Lines made before a failure are still written, then the failure is returned.
  auto write = [&]() -> std::expected<void, EngineError> {
    log_at(LogLevel::Info, "velmora", "Output to '{}'.", path);
    if (auto w = append_by_rename(path, lines); !w) {
      EngineError e;
      e.kind = EngineError::Kind::IoError;
      e.path = path;
      e.message = w.error();
      e.span = span;
      return std::unexpected(e);
    }
    return {};
  };
  for (const Expr& expr : exprs) {
    Lowerer low(type_info_, parser_.fresh_names, true);
    BindingSet env;
    std::vector<CoreAction> actions;
    Expr e = expr;
    auto result = low.lower_action_expr(e, env, actions);
    std::expected<void, EngineError> failure;
    if (!result) {
      failure = std::unexpected(EngineError::of_type(result.error()));
    } else {
      auto program = compile_actions({}, actions, *result);
      std::vector<Value> stack;
      if (auto r = run_actions(stack, {}, *program); !r) {
        failure = r;
      } else {
        // The compiled expression leaves its value on top of the stack; back() on an empty one
        // would be undefined.
        if (stack.empty()) fatal("an output expression left no value");
        auto best = extract(stack.back(), dag, term_sort(*result));
        if (best) lines += dag.term_text(best->second) + "\n";
        else failure = std::unexpected(best.error());
      }
    }
    // The first failing expression ends the loop. If writing the earlier lines fails as well, the
    // write error is the one returned.
    if (!failure) {
      if (auto w = write(); !w) return w;
      return failure;
    }
  }
  return write();
}

}  // namespace velmora
