#pragma once
// Acausal (electrical-style) component models: components own ports carrying
// a potential and a flow; connections join ports into nodes whose potentials
// are equal and whose flows sum to zero; flattening gathers one square DAE.
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ode_systems/dae.hpp"

namespace quorvane {

struct AcausalPort {
  std::string name;  // "R1.p"
  ExprId potential;  // "R1.p.v"
  ExprId flow;       // "R1.p.i"

  static AcausalPort make(const std::string& name, ExprPool& pool);
};

struct AcausalComponent {
  std::string name;
  std::vector<AcausalPort> ports;
  std::vector<ExprId> equations;  // each e means e = 0
  std::vector<ExprId> states;
  std::vector<ExprId> state_derivatives;

  const AcausalPort* port(std::string_view port_name) const;
};

// Two-pin components: the constitutive law, then p.i + n.i = 0.
AcausalComponent resistor(const std::string& name, ExprId resistance, ExprPool& pool);
AcausalComponent capacitor(const std::string& name, ExprId capacitance, ExprPool& pool);
AcausalComponent voltage_source(const std::string& name, ExprId voltage, ExprPool& pool);

struct AcausalError {
  std::string text;
};

class AcausalSystem {
 public:
  // A second component of the same name is refused: its symbols would merge.
  std::expected<void, AcausalError> add_component(AcausalComponent c);
  // Both ports must belong to added components.
  std::expected<void, AcausalError> connect(const AcausalPort& a, const AcausalPort& b);
  // Component equations; per node the potential equalities and the flow
  // balance; each connected circuit grounded at the negative pin of its first
  // component through a ground port "gnd{k}" (potential 0, free flow). The
  // result has as many equations as variables.
  Dae flatten(ExprId time_var, ExprPool& pool) const;

  const std::vector<AcausalComponent>& components() const { return components_; }

 private:
  bool owns(const AcausalPort& p) const;

  std::vector<AcausalComponent> components_;
  std::vector<std::pair<AcausalPort, AcausalPort>> connections_;
};

}  // namespace quorvane
