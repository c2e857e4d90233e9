// Reading a pool file. Every count, length and precision is checked against
// the bytes the file has left and against hard limits before anything is
// allocated; every record must intern to the id of its position, with its
// children already read; number texts must be the writer's exact form.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/internal_error.hpp"
#include "kernel/pool_file.hpp"
#include "kernel/pool_file_format.hpp"

namespace quorvane {

namespace {

using Kind = PoolIoError::Kind;

// Thrown inside the decoder only; restore() turns it back into a value.
struct Refusal {
  PoolIoError error;
};
[[noreturn]] void refuse(Kind kind, std::string detail = {}) { throw Refusal{{kind, std::move(detail)}}; }

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills exactly n bytes or refuses as truncated.
  virtual void read(char* dst, size_t n) = 0;
  // Bytes left before the end of the file as it was when opened.
  virtual uint64_t remaining() const = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  void read(char* dst, size_t n) override {
    if (n > bytes_.size() - pos_) refuse(Kind::Truncated);
    std::memcpy(dst, bytes_.data() + pos_, n);
    pos_ += n;
  }
  uint64_t remaining() const override { return bytes_.size() - pos_; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Reads through an 8 KiB buffer, never past the size the file had when opened.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), left_(size) {}
  void read(char* dst, size_t n) override {
    if (n > left_) refuse(Kind::Truncated);
    while (n > 0) {
      if (pos_ == len_) fill();
      size_t take = std::min(n, len_ - pos_);
      std::memcpy(dst, buf_ + pos_, take);
      pos_ += take;
      dst += take;
      n -= take;
      left_ -= take;
    }
  }
  uint64_t remaining() const override { return left_; }

 private:
  void fill() {
    for (;;) {
      ssize_t got = ::read(fd_, buf_, sizeof buf_);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) refuse(Kind::Truncated);  // a failed read, or the file shrank
      pos_ = 0;
      len_ = size_t(got);
      return;
    }
  }
  int fd_;
  uint64_t left_;
  char buf_[pool_file::kBufferSize];
  size_t pos_ = 0, len_ = 0;
};

// A bounded, escaped rendering of bytes for an error message (which must be UTF-8).
std::string shown(std::string_view s) {
  constexpr size_t kMaxShown = 64;
  std::string out;
  for (size_t i = 0; i < s.size() && i < kMaxShown; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f)
      out += char(c);
    else
      out += fmt::format("\\x{:02x}", c);
  }
  if (s.size() > kMaxShown) out += "\u2026";
  return out;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp, min;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      len = 2, cp = c & 0x1f, min = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3, cp = c & 0x0f, min = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (s.size() - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

// "0", or an optional "-" and digits without a leading zero.
bool canonical_integer_text(std::string_view s) {
  if (s == "0") return true;
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty() || s[0] < '1' || s[0] > '9') return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

class Decoder {
 public:
  Decoder(ByteSource& in, uint64_t file_size) : in_(in), float_bits_left_(kFloatBitsFloor + 8 * file_size) {}

  std::unique_ptr<ExprPool> run() {
    char magic[4];
    in_.read(magic, 4);
    if (std::string_view(magic, 4) != pool_file::kMagic) refuse(Kind::BadMagic);
    version_ = u32();
    if (version_ < 1 || version_ > kPoolFileVersion) refuse(Kind::UnsupportedVersion, std::to_string(version_));
    (void)u32();  // reserved
    const uint64_t count = u64();
    if (count > in_.remaining() / pool_file::kMinRecordSize || count > uint64_t(UINT32_MAX) + 1)
      refuse(Kind::Truncated);
    pool_ = std::make_unique<ExprPool>();
    for (uint64_t i = 0; i < count; ++i) record(uint32_t(i));
    return std::move(pool_);
  }

 private:
  // Float precision a file may ask for in total: a floor for a few wide
  // special values, plus what the file's own bytes could spell out.
  static constexpr uint64_t kFloatBitsFloor = uint64_t(1) << 27;

  uint8_t u8() {
    char b;
    in_.read(&b, 1);
    return uint8_t(b);
  }
  uint32_t u32() {
    unsigned char b[4];
    in_.read(reinterpret_cast<char*>(b), 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  uint64_t u64() {
    uint64_t lo = u32();
    return lo | uint64_t(u32()) << 32;
  }
  std::string bytes() {
    const uint32_t n = u32();
    if (n > in_.remaining()) refuse(Kind::Truncated);
    std::string s(n, '\0');
    in_.read(s.data(), n);
    return s;
  }
  std::string utf8_text() {
    std::string s = bytes();
    if (!valid_utf8(s)) refuse(Kind::InvalidUtf8);
    return s;
  }
  // A child must be a node read before the current record.
  ExprId child(uint32_t current) {
    const uint32_t v = u32();
    if (v >= current) refuse(Kind::Truncated);
    return expr_id(v);
  }
  std::vector<ExprId> children(uint32_t current) {
    const uint32_t n = u32();
    if (n > in_.remaining() / 4) refuse(Kind::Truncated);
    std::vector<ExprId> out;
    out.reserve(n);
    for (uint32_t k = 0; k < n; ++k) out.push_back(child(current));
    return out;
  }
  mpz_class integer(std::string_view label) {
    const std::string s = bytes();
    if (!canonical_integer_text(s)) refuse(Kind::InvalidNumeric, fmt::format("{}: {}", label, shown(s)));
    return mpz_class(s, 10);
  }

  node::Float float_node() {
    const uint32_t prec = u32();
    const std::string s = bytes();
    auto invalid = [&] { refuse(Kind::InvalidNumeric, "float: " + shown(s)); };
    if (prec < 1 || prec > kMaxFloatPrec || prec > float_bits_left_) {
      refuse(Kind::InvalidNumeric, fmt::format("float: precision {}", prec));
    }
    float_bits_left_ -= prec;
    Mpfr value(prec);
    const bool negative = !s.empty() && s[0] == '-';
    const std::string_view body = std::string_view(s).substr(negative ? 1 : 0);
    if (body == "@NaN@") {
      mpfr_set_nan(value.get());
      mpfr_setsign(value.get(), value.get(), negative, MPFR_RNDN);
    } else if (body == "@inf@") {
      mpfr_set_inf(value.get(), negative ? -1 : 1);
    } else if (body == "0") {
      mpfr_set_zero(value.get(), negative ? -1 : 1);
    } else {
      // The writer's text never exceeds sign, digits, point, "@" and a decimal exponent.
      const size_t digits = 1 + (size_t(prec) - 1 + 3) / 4;
      if (body.empty() || s.size() > digits + 24) invalid();
      for (char c : body)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '.' || c == '@' || c == '-')) invalid();
      if (mpfr_set_str(value.get(), s.c_str(), 16, MPFR_RNDN) != 0) invalid();
      // Canonical means: exactly the text the writer produces for this value.
      if (float_hex_text(value.get()) != s) invalid();
    }
    return node::Float{BigFloat(std::move(value), prec)};
  }

  static bool arity_fits(PredicateKind k, size_t n) {
    switch (k) {
      case PredicateKind::And:
      case PredicateKind::Or: return true;
      case PredicateKind::Not: return n == 1;
      case PredicateKind::True:
      case PredicateKind::False: return n == 0;
      default: return n == 2;
    }
  }

  ExprData decode(uint32_t index) {
    const uint8_t tag = u8();
    if (tag > pool_file::kMaxTag || pool_file::first_version_of_tag(tag) > version_)
      refuse(Kind::UnknownNodeTag, std::to_string(tag));
    switch (NodeKind(tag)) {
      case NodeKind::Symbol: {
        const uint8_t domain = u8();
        if (domain >= kDomainCount) refuse(Kind::UnknownDomainTag, std::to_string(domain));
        const bool commutative = version_ >= pool_file::kCommutativeByteVersion ? u8() != 0 : true;
        return node::Symbol{utf8_text(), Domain(domain), commutative};
      }
      case NodeKind::Integer: return node::Integer{BigInt(integer("integer"))};
      case NodeKind::Rational: {
        mpz_class num = integer("numer");
        mpz_class den = integer("denom");
        if (den == 0) refuse(Kind::InvalidNumeric, "denom: 0");
        return node::Rational{BigRat::from_parts(std::move(num), std::move(den))};
      }
      case NodeKind::Float: return float_node();
      case NodeKind::Add: return node::Add{children(index)};
      case NodeKind::Mul: return node::Mul{children(index)};
      case NodeKind::Pow: {
        const ExprId base = child(index);
        return node::Pow{base, child(index)};
      }
      case NodeKind::Func: {
        std::string name = utf8_text();
        return node::Func{std::move(name), children(index)};
      }
      case NodeKind::Piecewise: {
        const uint32_t n = u32();
        if (n > in_.remaining() / 8) refuse(Kind::Truncated);
        std::vector<std::pair<ExprId, ExprId>> branches;
        branches.reserve(n);
        for (uint32_t k = 0; k < n; ++k) {
          const ExprId cond = child(index);
          branches.emplace_back(cond, child(index));
        }
        return node::Piecewise{std::move(branches), child(index)};
      }
      case NodeKind::Predicate: {
        const uint8_t code = u8();
        auto kind = pool_file::predicate_from_file_code(code);
        if (!kind) refuse(Kind::UnknownPredicateKind, std::to_string(code));
        std::vector<ExprId> args = children(index);
        if (!arity_fits(*kind, args.size())) refuse(Kind::Truncated);
        return node::Predicate{*kind, std::move(args)};
      }
      case NodeKind::Forall: {
        const ExprId var = child(index);
        return node::Forall{var, child(index)};
      }
      case NodeKind::Exists: {
        const ExprId var = child(index);
        return node::Exists{var, child(index)};
      }
      case NodeKind::BigO: return node::BigO{child(index)};
      case NodeKind::RootSum: {
        const ExprId poly = child(index);
        const ExprId var = child(index);
        return node::RootSum{poly, var, child(index)};
      }
    }
    refuse(Kind::UnknownNodeTag, std::to_string(tag));
  }

  void record(uint32_t index) {
    const ExprId id = pool_->intern(decode(index));
    // A record equal to an earlier one would alias its id and shift every later id.
    if (raw(id) != index) refuse(Kind::Truncated);
    if (pool_->entry(id).depth > kMaxPoolFileDepth) refuse(Kind::Truncated);
  }

  ByteSource& in_;
  uint64_t float_bits_left_;
  uint32_t version_ = 0;
  std::unique_ptr<ExprPool> pool_;
};

std::expected<std::unique_ptr<ExprPool>, PoolIoError> decode_all(ByteSource& in, uint64_t size) {
  try {
    return Decoder(in, size).run();
  } catch (const Refusal& r) {
    return std::unexpected(r.error);
  }
}

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  ~FdCloser() { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

std::expected<std::unique_ptr<ExprPool>, PoolIoError> restore_from_bytes(std::string_view bytes) {
  MemorySource in(bytes);
  return decode_all(in, bytes.size());
}

std::expected<std::unique_ptr<ExprPool>, PoolIoError> restore(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unique_ptr<ExprPool>();
  // Directories, pipes and devices are never opened: a FIFO would block the reader.
  // Whatever such a path holds, it is not a pool file.
  if (!S_ISREG(st.st_mode)) return std::unexpected(PoolIoError{Kind::BadMagic, {}});
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return std::unexpected(PoolIoError{Kind::Io, fmt::format("{} (os error {})", std::strerror(err), err)});
  }
  FdCloser closer(fd);
  // The path may have been replaced between stat and open: check what was opened.
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    return std::unexpected(PoolIoError{Kind::Io, fmt::format("{} (os error {})", std::strerror(err), err)});
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(PoolIoError{Kind::BadMagic, {}});
  FileSource in(fd, uint64_t(st.st_size));
  return decode_all(in, uint64_t(st.st_size));
}

}  // namespace quorvane
