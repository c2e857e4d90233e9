#pragma once
// Hash-consed store of terms; children are referred to by id.
#include <absl/container/flat_hash_set.h>

#include <string>
#include <string_view>
#include <vector>

#include "velmora/ast/ast.hpp"

namespace velmora {

using TermId = uint32_t;

struct Term {
  enum class Kind { Lit, Var, App };
  Kind kind = Kind::Lit;
  Literal lit;
  Symbol name;  // variable name or application head
  std::vector<TermId> children;

  static Term literal(Literal l) { Term t; t.kind = Kind::Lit; t.lit = l; return t; }
  static Term variable(Symbol n) { Term t; t.kind = Kind::Var; t.name = n; return t; }
};
bool operator==(const Term& a, const Term& b);
struct TermHash {
  size_t operator()(const Term& t) const;
};

class TermDag {
 public:
  TermDag();
  // The id set reads the terms of this object: it stays where it was made.
  TermDag(const TermDag&) = delete;
  TermDag& operator=(const TermDag&) = delete;
  void insert_term(const Term& t);
  TermId lookup(const Term& t) const;  // fatal when absent
  // Builds and adds the application of `head` to children already in the DAG.
  Term app(Symbol head, const std::vector<Term>& children);
  // The same for children given by id; returns the term and its id.
  std::pair<Term, TermId> app_ids(Symbol head, std::vector<TermId> children);
  Term lit(Literal l);
  std::string term_text(const Term& t) const;
  // A total order on the terms of this DAG that depends only on their structure and
  // texts (never on interner ids), so choices made with it agree in every process:
  // smaller tree size first, then kind, literal / name text, arity, and the first
  // differing argument. Replacing an argument by a smaller one makes the term smaller.
  // Negative, zero or positive like a three-way comparison.
  int compare(const Term& a, const Term& b) const;
  int compare_ids(TermId a, TermId b) const;
  // compare_ids of the application of `head` to `children` (which need not be in the
  // DAG) against the term `b`.
  int compare_app(Symbol head, const std::vector<TermId>& children, TermId b) const;
  size_t size() const { return terms_.size(); }
  // Tree size of a term (saturating).
  uint64_t tree_size(TermId id) const { return sizes_.at(id); }
  const Term& get(TermId id) const { return terms_.at(id); }

 private:
  void add(const Term& t);
  // Ids hashed and compared through the terms they name, so a term is stored once.
  struct IdHash {
    using is_transparent = void;
    const std::vector<Term>* terms;
    size_t operator()(TermId id) const { return TermHash{}((*terms)[id]); }
    size_t operator()(const Term& t) const { return TermHash{}(t); }
  };
  struct IdEq {
    using is_transparent = void;
    const std::vector<Term>* terms;
    bool operator()(TermId a, TermId b) const { return a == b; }
    bool operator()(const Term& a, TermId b) const { return a == (*terms)[b]; }
    bool operator()(TermId a, const Term& b) const { return (*terms)[a] == b; }
  };
  std::vector<Term> terms_;
  std::vector<uint64_t> sizes_;  // tree size of each term, saturating
  // The text each term is ordered by (a string literal's, a name's), found once when it is
  // added: the order reads it again for every tie, and each interner lookup takes a lock.
  std::vector<std::string_view> texts_;
  absl::flat_hash_set<TermId, IdHash, IdEq> ids_;
};

}  // namespace velmora
