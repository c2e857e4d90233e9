#pragma once
// Sorts of first-class function values (declared as (sort F (UnstableFn (In ...) Out))).
#include <mutex>
#include <span>

#include "velmora/sort/content_store.hpp"
#include "velmora/sort/sort.hpp"

namespace velmora {

class FunctionSort : public Sort {
 public:
  FunctionSort(Symbol name, std::vector<ArcSort> inputs, ArcSort output)
      : name_(name), inputs_(std::move(inputs)), output_(std::move(output)) {}
  Symbol name() const override { return name_; }
  bool is_container_sort() const override { return true; }
  // Only the sorts still to be supplied count; captured values are not consulted.
  bool is_eq_container_sort() const override;
  bool canonicalize(Value& v, UnionFind& uf) const override;
  void register_primitives(const ArcSort& self, TypeInfo& info) const override;
  std::optional<std::pair<Cost, Term>> extract_term(EGraph& egraph, Value v, Extractor& ex,
                                                    TermDag& dag) const override;
  std::string debug() const override;

  const std::vector<ArcSort>& inputs() const { return inputs_; }
  const ArcSort& output() const { return output_; }

  struct Loaded {
    Symbol name;
    std::vector<std::pair<ArcSort, Value>> captured;
  };
  Value make(Symbol fn, const std::vector<std::pair<ArcSort, Value>>& captured) const;
  Loaded load(Value v) const;
  // Applies the function value to the arguments still to be supplied.
  Value apply(Value fn, std::span<const Value> args, EGraph& egraph) const;

 private:
  Symbol name_;
  std::vector<ArcSort> inputs_;
  ArcSort output_;
  mutable ContentStore store_;
  mutable std::mutex mu_;
  mutable SymbolMap<ArcSort> sorts_seen_;  // captured sorts by name
};

}  // namespace velmora
