#include "velmora/db/termdag.hpp"

namespace velmora {

bool operator==(const Term& a, const Term& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Term::Kind::Lit: return a.lit == b.lit;
    case Term::Kind::Var: return a.name == b.name;
    case Term::Kind::App: return a.name == b.name && a.children == b.children;
  }
  return false;
}

size_t TermHash::operator()(const Term& t) const {
  uint64_t h = hash_word(0, uint64_t(t.kind));
  if (t.kind == Term::Kind::Lit) return hash_word(h, t.lit.hash());
  h = hash_word(h, t.name.id());
  for (TermId c : t.children) h = hash_word(h, c);
  return h;
}

void TermDag::insert_term(const Term& t) {
  if (ids_.contains(t)) return;
  terms_.push_back(t);
  ids_.emplace(t, TermId(terms_.size() - 1));
}

TermId TermDag::lookup(const Term& t) const {
  auto it = ids_.find(t);
  if (it == ids_.end()) fatal("term is not in the term DAG");
  return it->second;
}

Term TermDag::app(Symbol head, const std::vector<Term>& children) {
  Term t;
  t.kind = Term::Kind::App;
  t.name = head;
  t.children.reserve(children.size());
  for (auto& c : children) t.children.push_back(lookup(c));
  insert_term(t);
  return t;
}

Term TermDag::lit(Literal l) {
  Term t = Term::literal(l);
  insert_term(t);
  return t;
}

// Iterative printing: shared subterms are printed once and copied afterwards.
std::string TermDag::term_text(const Term& root) const {
  struct Frame {
    TermId id;
    bool blank;
    bool leaving;
    size_t start;
  };
  std::string out;
  std::unordered_map<TermId, std::pair<size_t, size_t>> done;
  std::vector<Frame> stack{{lookup(root), false, false, 0}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.blank) out += ' ';
    if (!f.leaving) {
      auto it = done.find(f.id);
      if (it != done.end()) {
        std::string copy = out.substr(it->second.first, it->second.second - it->second.first);
        out += copy;
        continue;
      }
    }
    const Term& t = terms_.at(f.id);
    if (t.kind == Term::Kind::App) {
      if (f.leaving) {
        out += ')';
        done[f.id] = {f.start, out.size()};
        continue;
      }
      stack.push_back(Frame{f.id, false, true, out.size()});
      out += '(';
      out += t.name.text();
      for (size_t i = t.children.size(); i-- > 0;) stack.push_back(Frame{t.children[i], true, false, 0});
      continue;
    }
    size_t start = out.size();
    out += t.kind == Term::Kind::Lit ? literal_text(t.lit) : t.name.str();
    done[f.id] = {start, out.size()};
  }
  return out;
}

}  // namespace velmora
