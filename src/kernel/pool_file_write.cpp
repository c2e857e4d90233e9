// Writing a pool file: every node encoded in id order, through the writer of
// files the user names (base/replace_file.hpp), which replaces only a regular
// file and leaves the target as it was on any failure.
#include <unistd.h>

#include <cerrno>

#include "base/replace_file.hpp"
#include "kernel/pool_file.hpp"
#include "kernel/pool_file_format.hpp"

namespace quorvane {

namespace {

// Collects output and writes it to a descriptor it does not own. The first failure stays in error_
// and turns later puts into no-ops, so encode() need not check each field. The destructor does not
// flush, so the caller must end with flush() or lose the tail.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd) { buf_.reserve(pool_file::kBufferSize); }
  void u8(uint8_t v) { put(reinterpret_cast<const char*>(&v), 1); }
  void u32(uint32_t v) {
    char b[4];
    // Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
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
    // A refused length has already set error_, so the record stays incomplete and checkpoint()
    // reports the failure.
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
      // write() may accept only part of the buffer; done keeps the position so that the next call
      // continues from there.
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
    // The buffer may grow past its nominal size: 8000 bytes held plus a text of 500 are written
    // out together as 8500.
    if (buf_.size() >= pool_file::kBufferSize) error_ = flush();
  }
  int fd_;
  int error_ = 0;
  std::string buf_;
};

void encode(BufferedWriter& w, const ExprData& n) {
  // The variant index is the tag, and the reader casts it back to NodeKind. Reordering the
  // alternatives of ExprData would therefore change the file format.
  w.u8(uint8_t(n.index()));
  switch (kind_of(n)) {
    case NodeKind::Symbol: {
      const auto& s = std::get<node::Symbol>(n);
      // The field order in every case must match the reader's decode(), since records carry no
      // field names and no total length.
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
      // The precision comes before the text because the reader needs it to create the number and
      // to bound the text's length.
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
      // This counts branches, not ids: two branches are stored as the count 2, four ids in
      // condition-value order, and then the default value.
      if (!w.length(pw.branches.size())) return;
      for (auto [c, v] : pw.branches) {
        w.id(c);
        w.id(v);
      }
      w.id(pw.default_value);
      return;
    }
    case NodeKind::Predicate:
      // The file has its own numbering, so the enum value must not be written directly.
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

}  // namespace

// Writes header and nodes inside the callback of replace_file, and turns its failure into an Io
// error.
std::expected<void, PoolIoError> checkpoint(const ExprPool& pool, const std::string& path) {
  auto written = replace_file(path, [&](int fd) {
    BufferedWriter w(fd);
    const uint64_t count = pool.len();  // nodes added meanwhile are not written
    for (char c : pool_file::kMagic) w.u8(uint8_t(c));
    w.u32(kPoolFileVersion);
    // The reserved header field, which the reader skips.
    w.u32(0);
    w.u64(count);
    // Nodes go out in id order without their ids: the position is the id, and the reader refuses a
    // record that interns to another one. The loop stops at the first error.
    for (uint64_t i = 0; i < count && !w.error(); ++i) encode(w, pool.node(expr_id(uint32_t(i))));
    // The tail still in the buffer must be flushed here; the result is 0 or an errno value.
    return w.error() ? w.error() : w.flush();
  });
  if (!written) return std::unexpected(PoolIoError{PoolIoError::Kind::Io, written.error().text()});
  return {};
}

}  // namespace quorvane
