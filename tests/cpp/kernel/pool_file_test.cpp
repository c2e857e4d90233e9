/*
 * Writes expression pools to disk and loads them back, checking the bytes, the ids and the errors.
 * Each test works in a temporary folder that is deleted when the test ends. every_kind supplies a
 * varied pool for the round trip and also the seed bytes for the fuzz loop. restore has three
 * outcomes that the tests keep apart: an error, a success holding a pool, and a success holding
 * null for a path that does not exist, so has_value is checked before the pointer inside.
 */
#include "kernel/pool_file.hpp"

#include "kernel/display.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qrvp-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs the writable buffer of tmpl and
    // not a constant string.
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A pool holding every node kind.
std::unique_ptr<ExprPool> every_kind() {
  auto p = std::make_unique<ExprPool>();
  ExprId x = p->symbol("x", Domain::Positive);
  ExprId a = p->intern(node::Symbol{"A", Domain::Complex, false});
  ExprId big = p->integer(BigInt(mpz_class("-123456789012345678901234567890")));
  ExprId r = p->rational_i32(-3, 4);
  ExprId f53 = p->float_(53, 0.1);
  ExprId f200 = p->float_(200, 1e300);
  // No other node refers to these three floats; they are here so that NaN, an infinity and a
  // negative zero go through the file too.
  p->float_(53, NAN);
  p->float_(53, -INFINITY);
  p->float_(7, -0.0);
  ExprId sum = p->add({x, big, r});
  ExprId prod = p->mul({a, x, f53});
  ExprId pw = p->pow(sum, prod);
  ExprId fn = p->func("f\u00e9", {pw, f200});
  std::vector<ExprId> preds;
  for (int k = 0; k < kPredicateKindCount; ++k) {
    auto kind = PredicateKind(k);
    // Not takes one argument, True and False take none, and the rest get two. Looping up to
    // kPredicateKindCount brings in a newly added kind by itself, but one with another argument
    // count needs a case here.
    size_t n = kind == PredicateKind::Not ? 1 : (kind == PredicateKind::True || kind == PredicateKind::False) ? 0 : 2;
    std::vector<ExprId> args(n, x);
    if (n == 2) args[1] = fn;
    preds.push_back(p->predicate(kind, args));
  }
  ExprId piece = p->piecewise({{preds[0], x}, {preds[1], fn}}, big);
  ExprId all = p->forall(x, piece);
  p->exists(a, all);
  ExprId o = p->big_o(x);
  p->intern(node::RootSum{o, x, fn});
  return p;
}

TEST(PoolFile, RoundTripKeepsIdsAndStructure) {
  TempDir dir;
  auto original = every_kind();
  const std::string path = (dir.path / "pool.bin").string();
  ASSERT_TRUE(checkpoint(*original, path).has_value());
  const std::string bytes = read_all(path);
  EXPECT_EQ(bytes.substr(0, 4), "QRVP");
  // The byte after the four letters must be 5. The fuzz test builds the same opening bytes by
  // hand, so both places have to change together.
  EXPECT_EQ(bytes[4], 5);
  auto loaded = restore(path);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_TRUE(*loaded);
  ASSERT_EQ((*loaded)->len(), original->len());
  for (uint32_t i = 0; i < original->len(); ++i)
    EXPECT_TRUE(node_equal(original->node(expr_id(i)), (*loaded)->node(expr_id(i)))) << i;
  // Nothing but the target is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(PoolFile, EmptyPoolIsTheHeaderAlone) {
  TempDir dir;
  ExprPool empty;
  const std::string path = (dir.path / "e").string();
  ASSERT_TRUE(checkpoint(empty, path).has_value());
  // The fuzz test relies on this size as well: it aims its 0xff bytes at offset 20 and beyond,
  // past the header.
  EXPECT_EQ(read_all(path).size(), 20u);
  auto loaded = restore(path);
  ASSERT_TRUE(loaded.has_value() && *loaded);
  EXPECT_EQ((*loaded)->len(), 0u);
}

TEST(PoolFile, FloatTextsMatchTheFormat) {
  auto text = [](uint32_t prec, double v) { return float_hex_text(BigFloat::from_double(prec, v).inner.get()); };
  // The digits are hexadecimal and the number after @ is a power of 16. So 1.8 is 1 + 8/16 = 1.5,
  // and 2^100 = 16^25 gives @25. Thirteen digits after the point carry the 52 fraction bits of a
  // 53-bit value.
  EXPECT_EQ(text(53, 1.5), "1.8000000000000");
  EXPECT_EQ(text(53, 0.1), "1.999999999999a@-1");
  EXPECT_EQ(text(53, std::ldexp(1.0, 100)), "1.0000000000000@25");
  EXPECT_EQ(text(53, -0.0), "-0");
  EXPECT_EQ(text(53, -INFINITY), "-@inf@");
}

TEST(PoolFile, MissingPathIsNotFoundAndWriteFailuresAreIoErrors) {
  TempDir dir;
  auto missing = restore((dir.path / "nope").string());
  ASSERT_TRUE(missing.has_value());
  // The outer result is a success and the pointer inside is null, which lets a caller tell "no
  // file yet" from a file that cannot be read.
  EXPECT_FALSE(*missing);
  ExprPool p;
  auto bad = checkpoint(p, (dir.path / "no" / "such" / "dir").string());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, PoolIoError::Kind::Io);
  // The parent folders do not exist, so the system reports error 2, no such file or directory.
  EXPECT_NE(bad.error().message().find("(os error 2)"), std::string::npos);
}

TEST(PoolFile, FailedRenameRemovesTheTemporary) {
  TempDir dir;
  ExprPool p;
  p.symbol("x", Domain::Real);
  // A rename onto a directory fails after the temporary was written: it must be removed.
  fs::create_directory(dir.path / "target");
  { std::ofstream(dir.path / "target" / "inside") << "x"; }
  auto r = checkpoint(p, (dir.path / "target").string());
  ASSERT_FALSE(r.has_value());
  for (auto& e : fs::directory_iterator(dir.path))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// The FIFO, the folder and (where the system lets the test make one) a
// character device, all inside the test's own folder.
std::vector<std::string> non_regular_files(const TempDir& dir) {
  std::vector<std::string> paths{(dir.path / "fifo").string(), (dir.path / "folder").string()};
  EXPECT_EQ(::mkfifo(paths[0].c_str(), 0600), 0);
  fs::create_directory(paths[1]);
  const std::string zero = (dir.path / "zero").string();
  // Making a device node usually needs extra privileges. Without them the list has just the FIFO
  // and the folder, and the tests still pass.
  if (::mknod(zero.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) paths.push_back(zero);
  return paths;
}

// A plain open of a FIFO for reading waits until a writer appears. No writer ever comes here, so a
// restore that opened it that way would hang the test.
TEST(PoolFile, NonRegularFilesAreRefusedWithoutBlocking) {
  TempDir dir;
  for (const std::string& path : non_regular_files(dir)) {
    // Not a pool file is the first thing wrong with a pipe, a directory or a device.
    auto d = restore(path);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().kind, PoolIoError::Kind::BadMagic) << path;
  }
}

TEST(PoolFile, NonRegularFilesAreNeverReplaced) {
  TempDir dir;
  ExprPool p;
  p.symbol("x", Domain::Real);
  for (const std::string& path : non_regular_files(dir)) {
    struct stat before {};
    // lstat describes the path itself and does not follow links, so a link put in its place would
    // show up as a changed mode.
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    auto w = checkpoint(p, path);
    ASSERT_FALSE(w.has_value()) << path;
    EXPECT_EQ(w.error().kind, PoolIoError::Kind::Io);
    // rfind with start 0 can match only at the beginning, so this is a prefix test; the rest of
    // the text may name the kind of file.
    EXPECT_EQ(w.error().detail.rfind("refusing to replace a", 0), 0u) << w.error().detail;
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    // Renaming a temporary over the path would bring that file's inode along, so an equal inode
    // and mode show that the old entry stayed.
    EXPECT_EQ(after.st_ino, before.st_ino) << path;
    EXPECT_EQ(after.st_mode, before.st_mode) << path;
  }
}

// Random bytes and mutations of a valid file never crash, and whatever loads
// is a pool whose every node reads back.
TEST(PoolFile, FuzzedInputEndsInAPoolOrAnError) {
  TempDir dir;
  auto original = every_kind();
  const std::string path = (dir.path / "seed").string();
  ASSERT_TRUE(checkpoint(*original, path).has_value());
  const std::string seed = read_all(path);
  // The fixed seed makes each run produce the same 4000 inputs, so a failure can be repeated.
  std::mt19937_64 rng(12345);
  for (int iter = 0; iter < 4000; ++iter) {
    std::string bytes = seed;
    switch (iter % 4) {
      case 0:
        // The new length runs from 0 to the full size, so an empty input and the untouched seed
        // are both possible.
        bytes.resize(rng() % (seed.size() + 1));
        break;
      case 1:
        // The bound is drawn anew before each pass: the first pass always runs and a fifth never
        // can, so one to four writes happen.
        for (int k = 0; k < 1 + int(rng() % 4); ++k) bytes[rng() % bytes.size()] = char(rng());
        break;
      case 2: {
        // The seed must be longer than 20 bytes or the modulus would be zero. The nodes from
        // every_kind guarantee that.
        size_t at = 20 + rng() % (bytes.size() - 20);
        for (int k = 0; k < 4 && at + k < bytes.size(); ++k) bytes[at + k] = char(0xff);
        break;
      }
      default:
        bytes.assign(rng() % 256, '\0');
        for (char& c : bytes) c = char(rng());
        // Half of the random inputs get a valid opening so that reading goes beyond the first
        // check. The length 8 is passed explicitly because the text contains zero bytes, where a
        // plain C string would end.
        if (iter % 8 == 3 && bytes.size() >= 8) bytes.replace(0, 8, std::string("QRVP\x05\0\0\0", 8));
    }
    auto r = restore_from_bytes(bytes);
    if (r.has_value()) {
      // Null stands for a missing path, which cannot happen with bytes in memory.
      ASSERT_TRUE(*r);
      for (uint32_t i = 0; i < (*r)->len(); ++i) EXPECT_FALSE(plain_text(**r, expr_id(i)).empty());
    } else {
      EXPECT_FALSE(r.error().message().empty());
    }
  }
}

}  // namespace
