/*
 * Builds two-pin electrical components as symbolic equations and flattens a connected set of them
 * into one DAE. Components are added first, since connect accepts just those ports that an added
 * component owns; flatten then reads both lists and changes neither. It groups ports into nodes
 * and nodes into circuits with two union-find passes, grounds each circuit once, and writes the
 * node equations. A node of m ports yields m equations, which is what the component laws lack to
 * match two unknowns per port.
 */
#include "ode_systems/acausal.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <numeric>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "ode_systems/ode.hpp"

namespace quorvane {

AcausalPort AcausalPort::make(const std::string& name, ExprPool& pool) {
  return {name, pool.symbol(name + ".v", Domain::Real), pool.symbol(name + ".i", Domain::Real)};
}

const AcausalPort* AcausalComponent::port(std::string_view port_name) const {
  for (const AcausalPort& p : ports)
    if (p.name == port_name) return &p;
  return nullptr;
}

namespace {

ExprId neg(ExprId e, ExprPool& pool) { return pool.mul({pool.integer_i32(-1), e}); }

// The pin order is a rule: ports[0] is p and ports[1] is n. The voltage and current helpers index
// by it, and flatten grounds the last pin, which is n here.
AcausalComponent two_pin(const std::string& name, ExprPool& pool) {
  AcausalComponent c{name, {AcausalPort::make(name + ".p", pool), AcausalPort::make(name + ".n", pool)}, {}, {}, {}};
  return c;
}

ExprId voltage_across(const AcausalComponent& c, ExprPool& pool) {
  return pool.add({c.ports[0].potential, neg(c.ports[1].potential, pool)});
}

void add_current_law(AcausalComponent& c, ExprPool& pool) {
  c.equations.push_back(pool.add({c.ports[0].flow, c.ports[1].flow}));
}

// Union-find over small integer ids.
struct Sets {
  std::vector<size_t> parent;
  explicit Sets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t(0)); }
  // Each step points a at its grandparent, so paths shorten while they are walked and later
  // lookups are quicker.
  size_t find(size_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  }
  // The smaller root wins, so the root of a set is its lowest id.
  void unite(size_t a, size_t b) {
    a = find(a), b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

}  // namespace

// Encodes v(p) - v(n) - R·i(p) = 0, with positive flow entering at p: R = 2 and i(p) = 3 put p 6
// above n.
AcausalComponent resistor(const std::string& name, ExprId resistance, ExprPool& pool) {
  AcausalComponent c = two_pin(name, pool);
  c.equations.push_back(pool.add({voltage_across(c, pool), neg(pool.mul({resistance, c.ports[0].flow}), pool)}));
  add_current_law(c, pool);
  return c;
}

// The voltage vc is a state of its own, so the differentiated quantity is a single symbol. The
// first law is C·vc' = i(p), and the second ties vc to the pin potentials; the extra equation pays
// for the extra unknown.
AcausalComponent capacitor(const std::string& name, ExprId capacitance, ExprPool& pool) {
  AcausalComponent c = two_pin(name, pool);
  const ExprId vc = pool.symbol(name + ".vc", Domain::Real);
  const ExprId dvc = pool.symbol(time_derivative_name(pool, vc), Domain::Real);
  c.equations.push_back(pool.add({pool.mul({capacitance, dvc}), neg(c.ports[0].flow, pool)}));
  c.equations.push_back(pool.add({vc, neg(voltage_across(c, pool), pool)}));
  add_current_law(c, pool);
  c.states.push_back(vc);
  c.state_derivatives.push_back(dvc);
  return c;
}

AcausalComponent voltage_source(const std::string& name, ExprId voltage, ExprPool& pool) {
  AcausalComponent c = two_pin(name, pool);
  c.equations.push_back(pool.add({voltage_across(c, pool), neg(voltage, pool)}));
  add_current_law(c, pool);
  return c;
}

// Compares both symbols as well as the name, so a port of another system that merely shares a name
// is refused. flatten depends on this: it looks up connected ports by potential with at(), which
// throws on a missing key.
bool AcausalSystem::owns(const AcausalPort& p) const {
  for (const AcausalComponent& c : components_)
    if (const AcausalPort* q = c.port(p.name); q && q->potential == p.potential && q->flow == p.flow) return true;
  return false;
}

std::expected<void, AcausalError> AcausalSystem::add_component(AcausalComponent c) {
  for (const AcausalComponent& d : components_)
    if (d.name == c.name) return std::unexpected(AcausalError{fmt::format("duplicate component name '{}'", c.name)});
  components_.push_back(std::move(c));
  return {};
}

std::expected<void, AcausalError> AcausalSystem::connect(const AcausalPort& a, const AcausalPort& b) {
  for (const AcausalPort* p : {&a, &b})
    if (!owns(*p))
      return std::unexpected(AcausalError{fmt::format("port '{}' belongs to no component of this system", p->name)});
  // Copies of the ports are stored, so the arguments need not outlive the call. Repeating a
  // connection adds no equation, because uniting a set with itself does nothing.
  connections_.emplace_back(a, b);
  return {};
}

Dae AcausalSystem::flatten(ExprId time_var, ExprPool& pool) const {
  Dae dae{std::nullopt, {}, {}, {}, time_var};
  // Keeps variables and derivatives parallel, entry by entry. A symbol met again is skipped, so
  // its first derivative symbol stands.
  auto add_variable = [&](ExprId v, ExprId dv) {
    if (std::find(dae.variables.begin(), dae.variables.end(), v) != dae.variables.end()) return;
    dae.variables.push_back(v);
    dae.derivatives.push_back(dv);
  };
  // Ports in component order; port_index by (potential id).
  std::vector<AcausalPort> ports;
  std::vector<size_t> first_port;  // per component
  absl::flat_hash_map<ExprId, size_t> port_of;
  for (const AcausalComponent& c : components_) {
    budget_poll();
    dae.equations.insert(dae.equations.end(), c.equations.begin(), c.equations.end());
    first_port.push_back(ports.size());
    for (const AcausalPort& p : c.ports) {
      port_of.emplace(p.potential, ports.size());
      ports.push_back(p);
      for (ExprId s : {p.potential, p.flow}) add_variable(s, pool.symbol(time_derivative_name(pool, s), Domain::Real));
    }
    for (size_t k = 0; k < std::min(c.states.size(), c.state_derivatives.size()); ++k)
      add_variable(c.states[k], c.state_derivatives[k]);
  }
  // Nodes: ports joined by connections.
  Sets nodes(ports.size());
  for (const auto& [a, b] : connections_) nodes.unite(port_of.at(a.potential), port_of.at(b.potential));
  // Circuits: nodes joined through the components.
  Sets circuits(ports.size());
  // Node membership is copied in first; the loop over components then joins the pins of each one.
  // Nodes stay separate in nodes, as pins of one component are not at equal potential.
  for (size_t i = 0; i < ports.size(); ++i) circuits.unite(i, nodes.find(i));
  for (size_t c = 0; c < components_.size(); ++c)
    for (size_t k = 1; k < components_[c].ports.size(); ++k) circuits.unite(first_port[c], first_port[c] + k);
  // One ground port per circuit, on the node of the last pin of the circuit's first component.
  std::vector<ExprId> roots;
  for (const AcausalComponent& c : components_) roots.insert(roots.end(), c.equations.begin(), c.equations.end());
  for (const AcausalPort& p : ports) {
    roots.push_back(p.potential);
    roots.push_back(p.flow);
  }
  // The guard is given the symbols already in use, so a component that happens to be called gnd1
  // does not share symbols with the ground port.
  NameGuard names(pool, roots);
  absl::flat_hash_map<size_t, AcausalPort> ground_at;  // node root -> ground port
  absl::flat_hash_set<size_t> grounded;
  size_t ground_count = 0;
  for (size_t c = 0; c < components_.size(); ++c) {
    // Without ports, first_port[c] is the index of the next component's port or one past the end,
    // so it must not be looked up.
    if (components_[c].ports.empty()) continue;
    const size_t circuit = circuits.find(first_port[c]);
    if (!grounded.insert(circuit).second) continue;
    const size_t pin = first_port[c] + components_[c].ports.size() - 1;
    const std::string base = fmt::format("gnd{}", ++ground_count);
    AcausalPort g{base, names.fresh(base + ".v", pool), names.fresh(base + ".i", pool)};
    // The ground brings two unknowns and one equation here; its membership in a node brings the
    // second. A source and a resistor in a loop give 8 + 2 unknowns against 4 laws, 1 reference
    // and 2 + 3 node equations.
    for (ExprId s : {g.potential, g.flow}) add_variable(s, names.fresh(time_derivative_name(pool, s), pool));
    dae.equations.push_back(g.potential);  // the reference potential is 0
    ground_at.emplace(nodes.find(pin), g);
  }
  // Per node, in order of its first port: equal potentials, then the flow balance.
  absl::flat_hash_set<size_t> done;
  for (size_t i = 0; i < ports.size(); ++i) {
    budget_poll();
    const size_t root = nodes.find(i);
    if (!done.insert(root).second) continue;
    std::vector<const AcausalPort*> members;
    // Starting at i loses no port: this is the first visit to the node, so no lower index belongs
    // to it.
    for (size_t j = i; j < ports.size(); ++j)
      if (nodes.find(j) == root) members.push_back(&ports[j]);
    if (auto it = ground_at.find(root); it != ground_at.end()) members.push_back(&it->second);
    std::vector<ExprId> flows;
    for (const AcausalPort* m : members) {
      if (m != members[0]) dae.equations.push_back(pool.add({members[0]->potential, neg(m->potential, pool)}));
      flows.push_back(m->flow);
    }
    // A pin connected to nothing and not grounded is alone in its node, so its own flow is set to
    // 0.
    dae.equations.push_back(flows.size() == 1 ? flows[0] : pool.add(std::move(flows)));
  }
  return dae;
}

}  // namespace quorvane
