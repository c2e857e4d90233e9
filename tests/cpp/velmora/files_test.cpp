// Fact files, term files and included files named in program text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "velmora/engine/egraph.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class VelmoraFiles : public ::testing::Test {
 protected:
  // Relative names in programs resolve against the current directory: the tests
  // run inside their own temporary directory.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(cwd_);
    fs::remove_all(dir_);
  }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Runs program text as if read from a file in the test directory.
  std::expected<std::vector<std::string>, EngineError> run(EGraph& eg, const std::string& text) {
    return eg.run_program_text((dir_ / "program.vmr").string(), text);
  }
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_, cwd_;
};

TEST_F(VelmoraFiles, InputReadsTrimmedTabSeparatedRows) {
  write("rel.facts", "1\t2.5\tabc\r\n  3 \t 4.0\t x y \n-7\t1e3\t12x");  // last line without newline
  write("fun.facts", "7\t9\n8\t10\n");
  write("empty.facts", "\n");
  EGraph eg;
  auto r = run(eg, "(relation R (i64 f64 String))\n(function f (i64) i64 :no-merge)\n(relation S (String))\n"
                   "(input R \"rel.facts\")\n(input f \"fun.facts\")\n(input S \"empty.facts\")\n"
                   "(check (R 1 2.5 \"abc\"))\n(check (R 3 4.0 \"x y\"))\n(check (R -7 1000.0 \"12x\"))\n"
                   "(check (= (f 7) 9))\n(check (= (f 8) 10))\n(check (S \"\"))");
  ASSERT_TRUE(r) << r.error().text();
  // A column that reads as an integer is one: the whole file is refused before any row.
  write("typed.facts", "1\t2.5\ta\n2\t4\tb\n");
  auto bad = run(eg, "(relation T (i64 f64 String))\n(input T \"typed.facts\")");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, EngineError::Kind::TypeError);
  ASSERT_TRUE(run(eg, "(fail (check (T 1 2.5 \"a\")))"));
}

TEST_F(VelmoraFiles, InputRefusals) {
  const struct {
    std::string program, error;
  } cases[] = {
      {"(input nope \"rel.facts\")", "Unrecognized function name nope"},
      {"(datatype E (Num i64))\n(relation R (E))\n(input R \"rel.facts\")", "Unsupported type E for input"},
      {"(relation R (i64))\n(input R \"missing.facts\")", "No such file or directory"},
      {"(relation R (String))\n(input R \"latin1.facts\")", "invalid UTF-8 at byte 5"},
      {"(relation R (String))\n(input R \"surrogate.facts\")", "invalid UTF-8 at byte 2"},
  };
  write("latin1.facts", "abc\nd\xe9g\n");  // Latin-1 é
  write("surrogate.facts", "a\n\xed\xa0\x80\n");  // an encoded surrogate half
  for (auto& c : cases) {
    EGraph eg;
    auto r = run(eg, c.program);
    ASSERT_FALSE(r) << c.program;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST_F(VelmoraFiles, OutputAppendsExtractedTermsThroughARename) {
  EGraph eg;
  const std::string program = "(datatype E (Num i64) (Add E E))\n(union (Add (Num 1) (Num 2)) (Num 3))\n"
                              "(output \"out/../terms.txt\" (Add (Num 1) (Num 2)) (+ 40 2))\n";
  fs::create_directory(dir_ / "out");
  ASSERT_TRUE(run(eg, program));
  EXPECT_EQ(read("terms.txt"), "(Num 3)\n42\n");
  chmod((dir_ / "terms.txt").c_str(), 0640);
  ASSERT_TRUE(run(eg, "(output \"terms.txt\" \"s\")"));
  EXPECT_EQ(read("terms.txt"), "(Num 3)\n42\n\"s\"\n");
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "terms.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the rename keeps the file's mode
  EXPECT_EQ(entries(), (std::vector<std::string>{"out", "terms.txt"}));  // no temporary file left
  // A failing expression still leaves the lines before it.
  auto r = run(eg, "(output \"more.txt\" (Num 5) (Num (+ 9223372036854775807 1)) (Num 6))");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EngineError::Kind::PrimitiveError);
  EXPECT_EQ(read("more.txt"), "(Num 5)\n");
}

// The temporary file beside the target must fit the directory's name limit too:
// a name of 250 bytes, or of 127 two-byte characters, is one the directory takes.
TEST_F(VelmoraFiles, OutputToTheLongestNamesTheDirectoryTakes) {
  std::string multibyte;
  for (int i = 0; i < 127; ++i) multibyte += "\xc3\xa9";  // é
  for (const std::string& name : {std::string(250, 'n'), std::string(255, 'm'), multibyte}) {
    EGraph eg;
    ASSERT_TRUE(run(eg, "(output \"" + name + "\" \"s\")"));
    ASSERT_TRUE(run(eg, "(output \"" + name + "\" \"t\")"));
    EXPECT_EQ(read(name), "\"s\"\n\"t\"\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{name}));  // no temporary file left
    fs::remove(dir_ / name);
  }
}

// Appending opens the file for writing: what an ordinary user may not write
// is refused and left as it was; root may, and the file stays read-only.
TEST_F(VelmoraFiles, OutputToAReadOnlyFileIsRefusedUnlessTheCallerMayWriteIt) {
  write("terms.txt", "old\n");
  chmod((dir_ / "terms.txt").c_str(), 0444);
  EGraph eg;
  auto r = run(eg, "(output \"terms.txt\" \"s\")");
  if (geteuid() == 0) {
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(read("terms.txt"), "old\n\"s\"\n");
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineError::Kind::IoError);
    EXPECT_NE(r.error().text().find("Permission denied"), std::string::npos) << r.error().text();
    EXPECT_EQ(read("terms.txt"), "old\n");
  }
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "terms.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"terms.txt"}));
}

TEST_F(VelmoraFiles, SpecialFilesAreRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  const std::string pipe = "pipe";  // errors name the file as the program wrote it
  EGraph a;
  auto in = run(a, "(relation R (i64))\n(input R \"pipe\")");
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error().text(), "not a regular file");
  EGraph b;
  auto out = run(b, "(output \"pipe\" 1)");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, EngineError::Kind::IoError);
  EXPECT_NE(out.error().text().find("IO error: " + pipe + ": not a regular file"), std::string::npos);
  EGraph c;
  auto inc = run(c, "(include \"pipe\")");
  ASSERT_FALSE(inc);
  EXPECT_NE(inc.error().text().find("Failed to read file " + pipe), std::string::npos);
  EGraph d;
  auto dir = run(d, "(output \".\" 1)");
  ASSERT_FALSE(dir);
}

TEST_F(VelmoraFiles, RelativeNamesResolveAgainstTheCurrentDirectory) {
  // Not against the naming file's directory: the engine has no fact directory.
  fs::create_directory(dir_ / "lib");
  write("lib/inner.vmr", "(relation Seen (i64))\n(input Seen \"seen.facts\")\n(output \"out.txt\" 1)\n");
  write("lib/seen.facts", "5\n");
  write("seen.facts", "6\n");
  EGraph eg;
  auto r = eg.run_program_text((dir_ / "lib" / "main.vmr").string(),
                               "(include \"lib/inner.vmr\")\n(check (Seen 6))\n(fail (check (Seen 5)))");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(read("out.txt"), "1\n");
  EXPECT_FALSE(fs::exists(dir_ / "lib" / "out.txt"));
  write("bad.vmr", "(relation B (i64))\n; \xff\n");
  EGraph bad;
  auto b = run(bad, "(include \"bad.vmr\")");
  ASSERT_FALSE(b);
  EXPECT_NE(b.error().text().find("Failed to read file bad.vmr"), std::string::npos);
}

}  // namespace
}  // namespace velmora
