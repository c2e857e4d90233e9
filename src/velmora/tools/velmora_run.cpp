// Debugging runner: velmora_run file.egg prints the program's outputs or its error.
#include <fstream>
#include <iostream>
#include <sstream>

#include "velmora/engine/egraph.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velmora_run <program file>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  velmora::EGraph egraph;
  auto result = egraph.run_program_text(std::string(argv[1]), ss.str());
  if (!result) {
    std::cerr << result.error().text() << "\n";
    return 1;
  }
  for (auto& line : *result) std::cout << line << "\n";
  return 0;
}
