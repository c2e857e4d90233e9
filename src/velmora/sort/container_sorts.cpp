/*
 * Turns the arguments of a container declaration into sorts, or into the error that explains why
 * they cannot be used. A wrong shape stops the program, while an unknown or unsuitable sort goes
 * back to the caller as a TypeError.
 */
#include "velmora/sort/container_sorts.hpp"

#include "velmora/typecheck/type_info.hpp"

namespace velmora {

TypeError disallowed_sort(Symbol name, const Span& span, const char* reason) {
  TypeError e = TypeError::named(TypeError::Kind::DisallowedSort, name, span);
  e.reason = reason;
  return e;
}

std::expected<std::vector<ArcSort>, TypeError> container_argument_sorts(const TypeInfo& info, Symbol name,
                                                                        const std::vector<Expr>& args, size_t count,
                                                                        const char* malformed, const char* disallowed) {
  bool well_formed = args.size() == count;
  for (auto& a : args) well_formed = well_formed && a.kind == Expr::Kind::Var;
  if (!well_formed) {
    std::string text = malformed;
    // The trailing space asks for the arguments: two named A and B add "[A, B]". Other messages
    // are printed unchanged.
    if (text.ends_with(' ')) {
      text += "[";
      for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + expr_text(args[i]);
      text += "]";
    }
    fatal(text);
  }
  std::vector<ArcSort> out;
  for (auto& a : args) {
    ArcSort s = info.sort(a.name);
    if (!s) return std::unexpected(TypeError::named(TypeError::Kind::UndefinedSort, a.name, a.span));
    out.push_back(std::move(s));
  }
  // By now `out` and `args` have equal length and order, so index i finds the span of the refused
  // argument.
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i]->is_eq_container_sort()) return std::unexpected(disallowed_sort(name, args[i].span, disallowed));
  return out;
}

}  // namespace velmora
