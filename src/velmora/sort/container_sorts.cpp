#include "velmora/sort/container_sorts.hpp"

#include "velmora/typecheck/type_info.hpp"

namespace velmora {

std::expected<std::vector<ArcSort>, TypeError> container_argument_sorts(const TypeInfo& info, Symbol name,
                                                                        const std::vector<Expr>& args, size_t count,
                                                                        const char* malformed) {
  bool well_formed = args.size() == count;
  for (auto& a : args) well_formed = well_formed && a.kind == Expr::Kind::Var;
  if (!well_formed) {
    std::string list = "[";
    for (size_t i = 0; i < args.size(); ++i) list += (i ? ", " : "") + expr_text(args[i]);
    fatal(malformed + list + "]");
  }
  std::vector<ArcSort> out;
  for (auto& a : args) {
    ArcSort s = info.sort(a.name);
    if (!s) return std::unexpected(TypeError::named(TypeError::Kind::UndefinedSort, a.name, a.span));
    if (s->is_eq_container_sort()) {
      TypeError e = TypeError::named(TypeError::Kind::DisallowedSort, name, a.span);
      e.reason = "a container of e-class ids cannot be held by another container";
      return std::unexpected(e);
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace velmora
