#include "velmora/db/extract.hpp"

#include "velmora/engine/egraph.hpp"
#include "velmora/util/log.hpp"

namespace velmora {

Extractor::Extractor(EGraph& egraph, TermDag& dag) : egraph_(egraph) {
  for (auto& [name, f] : egraph.functions())
    if (!f.decl().unextractable) tables_.push_back(name);
  if (log_enabled(LogLevel::Debug)) {
    std::string names;
    for (Symbol t : tables_) names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", t.text());
    log_at(LogLevel::Debug, "velmora::extract", "Extracting from ctors: [{}]", names);
  }
  compute_costs(dag);
}

void Extractor::compute_costs(TermDag& dag) {
  UnionFind& uf = egraph_.union_find();
  costs_.assign(uf.size(), Entry{});
  bool changed = true;
  std::vector<TermId> children;
  while (changed) {
    changed = false;
    for (Symbol name : tables_) {
      Function& f = egraph_.function(name);
      if (!f.output_sort()->is_eq_sort()) continue;
      const Cost own = f.decl().cost.value_or(1);
      const size_t n_in = f.input_sorts().size();
      for (size_t p = 0; p < f.rows().size(); ++p) {
        const Row& row = f.rows()[p];
        if (!row.live() || row.subsumed) continue;
        Cost c = own;
        children.clear();
        bool complete = true;
        for (size_t i = 0; i < std::min(row.inputs.size(), n_in); ++i) {
          const ArcSort& s = f.input_sorts()[i];
          if (s->is_eq_sort()) {
            const Entry* e = entry(uf.find(row.inputs[i].bits));
            if (!e) {
              complete = false;
              break;
            }
            c = add_cost(c, e->cost);
            children.push_back(e->id);
            continue;
          }
          auto child = s->extract_term(egraph_, row.inputs[i], *this, dag);
          if (!child) {
            complete = false;
            break;
          }
          c = add_cost(c, child->first);
          children.push_back(dag.lookup(child->second));
        }
        if (!complete) continue;
        const uint64_t o = uf.find(f.rows()[p].output.bits);
        if (o >= costs_.size()) costs_.resize(std::max<size_t>(o + 1, uf.size()));
        Entry& old = costs_[o];
        if (old.id == kNoTerm) {
          old = Entry{c, dag.app_ids(name, children).second};
          changed = true;
          continue;
        }
        if (c > old.cost) continue;
        // Equal costs go to the smaller term in the DAG's structural order, which does
        // not depend on the order rows were stored in or on interner ids; a losing
        // candidate is never added to the DAG. The row that made the entry compares equal.
        if (c < old.cost || dag.compare_app(name, children, old.id) < 0) {
          old = Entry{c, dag.app_ids(name, children).second};
          changed = true;
        }
      }
    }
  }
}

Extractor::Entry* Extractor::entry(uint64_t root) {
  if (root >= costs_.size() || costs_[root].id == kNoTerm) return nullptr;
  return &costs_[root];
}

std::optional<std::pair<Cost, Term>> Extractor::find_best(Value v, TermDag& dag, const ArcSort& sort) {
  if (!sort->is_eq_sort()) return sort->extract_term(egraph_, v, *this, dag);
  const Entry* e = entry(egraph_.union_find().find(v.bits));
  if (!e) return std::nullopt;
  return std::pair<Cost, Term>{e->cost, dag.get(e->id)};
}

}  // namespace velmora
