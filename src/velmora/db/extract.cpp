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

// Passes over all rows until no entry improves. A row is evaluated again only if an
// entry it reads changed since its last evaluation: otherwise its candidate is the one
// already weighed, and entries only ever improve. Rows with container arguments read
// entries through the container sorts and are always evaluated.
void Extractor::compute_costs(TermDag& dag) {
  UnionFind& uf = egraph_.union_find();
  costs_.assign(uf.size(), Entry{});
  uint64_t stamp = 0;
  std::vector<std::vector<uint64_t>> evaluated(tables_.size());  // stamp before each row's last evaluation, + 1
  bool changed = true;
  std::vector<TermId> children;
  while (changed) {
    changed = false;
    for (size_t t = 0; t < tables_.size(); ++t) {
      const Symbol name = tables_[t];
      Function& f = egraph_.function(name);
      if (!f.output_sort()->is_eq_sort()) continue;
      const Cost own = f.decl().cost.value_or(1);
      const size_t n_in = f.input_sorts().size();
      bool reads_containers = false;
      for (auto& s : f.input_sorts()) reads_containers = reads_containers || (!s->is_eq_sort() && s->is_container_sort());
      evaluated[t].resize(f.rows().size(), 0);
      for (size_t p = 0; p < f.rows().size(); ++p) {
        const Row& row = f.rows()[p];
        if (!row.live() || row.subsumed) continue;
        const size_t n = std::min(row.inputs.size(), n_in);
        if (evaluated[t][p] != 0 && !reads_containers) {
          bool stale = false;
          for (size_t i = 0; i < n && !stale; ++i) {
            if (!f.input_sorts()[i]->is_eq_sort()) continue;
            const uint64_t r = uf.find(row.inputs[i].bits);
            stale = r < costs_.size() && costs_[r].changed_at >= evaluated[t][p];
          }
          if (!stale) continue;
        }
        evaluated[t][p] = stamp + 1;
        Cost c = own;
        children.clear();
        bool complete = true;
        for (size_t i = 0; i < n; ++i) {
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
        // Equal costs go to the smaller term in the DAG's structural order, which does
        // not depend on the order rows were stored in or on interner ids; a losing
        // candidate is never added to the DAG. The row that made the entry compares equal.
        if (old.id == kNoTerm || c < old.cost || (c == old.cost && dag.compare_app(name, children, old.id) < 0)) {
          old = Entry{c, dag.app_ids(name, children).second, ++stamp};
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
