// Debugging runner: velmora_run [--plans] file.vmr prints the program's outputs or its
// error; with --plans it then prints the join program of every rule.
#include <fstream>
#include <iostream>
#include <sstream>

#include "velmora/engine/egraph.hpp"

int main(int argc, char** argv) {
  const bool plans = argc == 3 && std::string(argv[1]) == "--plans";
  if (argc != 2 && !plans) {
    std::cerr << "usage: velmora_run [--plans] <program file>\n";
    return 2;
  }
  const char* path = argv[argc - 1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    return 2;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  velmora::EGraph egraph;
  auto result = egraph.run_program_text(std::string(path), ss.str());
  if (!result) {
    std::cerr << result.error().text() << "\n";
    return 1;
  }
  for (auto& line : *result) std::cout << line << "\n";
  if (plans) std::cout << egraph.rule_plans_text();
  return 0;
}
