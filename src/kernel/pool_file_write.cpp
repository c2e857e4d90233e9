// Writing a pool file: encode every node in id order into a fresh exclusive
// temporary file beside the target, sync it, rename it over the target and
// sync the directory. A failure removes the temporary file and leaves the
// target as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "kernel/pool_file.hpp"
#include "kernel/pool_file_format.hpp"

namespace quorvane {

namespace {

PoolIoError os_error(int err) {
  return {PoolIoError::Kind::Io, fmt::format("{} (os error {})", std::strerror(err), err)};
}

// An open file descriptor, closed with the object.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error close may carry (delayed write failures).
  int close_checked() {
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Removes the temporary file unless the rename consumed it.
struct TempFileGuard {
  std::string path;
  bool keep = false;
  ~TempFileGuard() {
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd) { buf_.reserve(pool_file::kBufferSize); }
  void u8(uint8_t v) { put(reinterpret_cast<const char*>(&v), 1); }
  void u32(uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (8 * i));
    put(b, 4);
  }
  void u64(uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = char(v >> (8 * i));
    put(b, 8);
  }
  void id(ExprId v) { u32(raw(v)); }
  void text(std::string_view s) {
    if (!length(s.size())) return;
    put(s.data(), s.size());
  }
  void ids(const std::vector<ExprId>& v) {
    if (!length(v.size())) return;
    for (ExprId c : v) id(c);
  }
  // 0 on success, else the errno of the failed write.
  int flush() {
    size_t done = 0;
    while (done < buf_.size()) {
      ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += size_t(n);
    }
    buf_.clear();
    return 0;
  }
  int error() const { return error_; }

  // A length field is 32 bits wide; a longer text or list cannot be written.
  bool length(size_t n) {
    if (n > UINT32_MAX) {
      if (!error_) error_ = EFBIG;
      return false;
    }
    u32(uint32_t(n));
    return true;
  }

 private:
  void put(const char* p, size_t n) {
    if (error_) return;
    buf_.append(p, n);
    if (buf_.size() >= pool_file::kBufferSize) error_ = flush();
  }
  int fd_;
  int error_ = 0;
  std::string buf_;
};

void encode(BufferedWriter& w, const ExprData& n) {
  w.u8(uint8_t(n.index()));
  switch (kind_of(n)) {
    case NodeKind::Symbol: {
      const auto& s = std::get<node::Symbol>(n);
      w.u8(uint8_t(s.domain));
      w.u8(s.commutative ? 1 : 0);
      w.text(s.name);
      return;
    }
    case NodeKind::Integer: w.text(std::get<node::Integer>(n).value.decimal()); return;
    case NodeKind::Rational: {
      const mpq_class& q = std::get<node::Rational>(n).value.inner;
      w.text(q.get_num().get_str(10));
      w.text(q.get_den().get_str(10));
      return;
    }
    case NodeKind::Float: {
      const auto& f = std::get<node::Float>(n).value;
      w.u32(f.prec);
      w.text(float_hex_text(f.inner.get()));
      return;
    }
    case NodeKind::Add: w.ids(std::get<node::Add>(n).children); return;
    case NodeKind::Mul: w.ids(std::get<node::Mul>(n).children); return;
    case NodeKind::Pow:
      w.id(std::get<node::Pow>(n).base);
      w.id(std::get<node::Pow>(n).exp);
      return;
    case NodeKind::Func:
      w.text(std::get<node::Func>(n).name);
      w.ids(std::get<node::Func>(n).args);
      return;
    case NodeKind::Piecewise: {
      const auto& pw = std::get<node::Piecewise>(n);
      if (!w.length(pw.branches.size())) return;
      for (auto [c, v] : pw.branches) {
        w.id(c);
        w.id(v);
      }
      w.id(pw.default_value);
      return;
    }
    case NodeKind::Predicate:
      w.u8(pool_file::predicate_file_code(std::get<node::Predicate>(n).kind));
      w.ids(std::get<node::Predicate>(n).args);
      return;
    case NodeKind::Forall:
      w.id(std::get<node::Forall>(n).var);
      w.id(std::get<node::Forall>(n).body);
      return;
    case NodeKind::Exists:
      w.id(std::get<node::Exists>(n).var);
      w.id(std::get<node::Exists>(n).body);
      return;
    case NodeKind::BigO: w.id(std::get<node::BigO>(n).arg); return;
    case NodeKind::RootSum: {
      const auto& r = std::get<node::RootSum>(n);
      w.id(r.poly);
      w.id(r.var);
      w.id(r.body);
      return;
    }
  }
}

struct SplitPath {
  std::string dir;   // "" means the current directory
  std::string name;  // final component, "pool" when the path has none
};

SplitPath split(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    dir = path.empty() ? "" : path + (path.back() == '/' ? "" : "/");
    name = "pool";
  }
  return {dir, name};
}

// Creates "<dir><name>.tmp.<random>" exclusively, refusing to follow a symlink.
std::expected<std::pair<int, std::string>, PoolIoError> create_temp(const SplitPath& target) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  int last_error = EEXIST;
  for (int attempt = 0; attempt < 16 && last_error == EEXIST; ++attempt) {
    std::string tmp = fmt::format("{}{}.tmp.{:016x}", target.dir, target.name, rng());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, tmp};
    last_error = errno;
  }
  return std::unexpected(os_error(last_error));
}

int sync_directory(const std::string& dir) {
  Fd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() < 0) return errno;
  if (::fsync(d.get()) != 0 && errno != EINVAL) return errno;  // some file systems cannot sync directories
  return 0;
}

}  // namespace

std::expected<void, PoolIoError> checkpoint(const ExprPool& pool, const std::string& path) {
  const SplitPath target = split(path);
  auto created = create_temp(target);
  if (!created) return std::unexpected(created.error());
  Fd fd(created->first);
  TempFileGuard guard{created->second};

  BufferedWriter w(fd.get());
  const uint64_t count = pool.len();  // nodes added meanwhile are not written
  for (char c : pool_file::kMagic) w.u8(uint8_t(c));
  w.u32(kPoolFileVersion);
  w.u32(0);
  w.u64(count);
  for (uint64_t i = 0; i < count && !w.error(); ++i) encode(w, pool.node(expr_id(uint32_t(i))));
  if (int err = w.error() ? w.error() : w.flush()) return std::unexpected(os_error(err));
  if (::fsync(fd.get()) != 0) return std::unexpected(os_error(errno));
  if (int err = fd.close_checked()) return std::unexpected(os_error(err));
  if (::rename(guard.path.c_str(), path.c_str()) != 0) return std::unexpected(os_error(errno));
  guard.keep = true;
  if (int err = sync_directory(target.dir)) return std::unexpected(os_error(err));
  return {};
}

}  // namespace quorvane
