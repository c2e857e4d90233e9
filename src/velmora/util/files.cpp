#include "velmora/util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace velmora {

namespace {

std::string system_error_text(int err) { return std::strerror(err); }

const char* const kNotRegular = "not a regular file";

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error a delayed write may surface only here.
  int close_now() {
    int r = close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(size_t(n));
  }
  return true;
}

std::atomic<uint64_t> g_temp_counter{0};

// `path` with `suffix` appended to its last component, which is first cut (between
// UTF-8 characters) so that the whole stays within the directory's name limit: a
// file with the longest name the directory takes can still be written.
std::string temp_sibling(const std::string& path, const std::string& suffix) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const long max = pathconf(dir.c_str(), _PC_NAME_MAX);
  const size_t limit = max > 0 ? size_t(max) : 255;
  size_t keep = path.size() - start;
  if (keep + suffix.size() > limit) {
    keep = limit > suffix.size() ? limit - suffix.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(path[start + keep]) & 0xC0) == 0x80) --keep;
  }
  return path.substr(0, start + keep) + suffix;
}

// The offset of the first byte that does not belong to a well-formed UTF-8
// sequence (overlong forms, surrogates and code points past U+10FFFF included).
std::optional<size_t> invalid_utf8_at(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else return i;
    if (i + len > s.size()) return i;
    for (size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return i;
    }
    i += len;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> read_regular_file(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegular));
  // Non-blocking, and checked again once open, in case the name changed in between.
  const int raw = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (raw < 0) return std::unexpected(system_error_text(errno));
  Fd fd(raw);
  if (fstat(fd.get(), &st) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegular));
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_error_text(errno));
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

std::expected<std::string, std::string> read_utf8_file(const std::string& path) {
  auto text = read_regular_file(path);
  if (!text) return text;
  if (auto at = invalid_utf8_at(*text)) return std::unexpected(fmt::format("invalid UTF-8 at byte {}", *at));
  return text;
}

std::expected<void, std::string> append_by_rename(const std::string& path, std::string_view text) {
  std::string old;
  struct stat st {};
  const bool exists = lstat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return std::unexpected(system_error_text(errno));
  if (exists) {
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegular));
    // Appending opens the file for writing: a file that open would refuse (a
    // read-only one, to an ordinary user) is refused here too, not replaced.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return std::unexpected(system_error_text(errno));
    auto r = read_regular_file(path);
    if (!r) return std::unexpected(r.error());
    old = std::move(*r);
  }
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = temp_sibling(path, fmt::format(".tmp-{}-{}", getpid(), g_temp_counter.fetch_add(1)));
    raw = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (raw < 0 && errno != EEXIST) return std::unexpected(system_error_text(errno));
  }
  if (raw < 0) return std::unexpected(system_error_text(EEXIST));
  Fd fd(raw);
  auto fail = [&](int err) {
    unlink(temp.c_str());
    return std::unexpected(system_error_text(err));
  };
  // The new file takes the old one's owner where the system permits, and its
  // mode, before the old contents are copied into it.
  if (exists) {
    const bool owner_kept = fchown(fd.get(), st.st_uid, st.st_gid) == 0;
    const bool group_kept = owner_kept || fchown(fd.get(), uid_t(-1), st.st_gid) == 0;
    const mode_t keep = 01777 | (owner_kept ? S_ISUID : 0) | (group_kept ? S_ISGID : 0);
    if (fchmod(fd.get(), st.st_mode & keep) != 0) return fail(errno);
  }
  if (!write_all(fd.get(), old) || !write_all(fd.get(), text)) return fail(errno);
  if (fd.close_now() != 0) return fail(errno);
  // The name may have been taken by something else while the text was written:
  // look again, so a FIFO or device put there meanwhile is not replaced.
  struct stat now {};
  if (lstat(path.c_str(), &now) == 0) {
    if (!S_ISREG(now.st_mode)) {
      unlink(temp.c_str());
      return std::unexpected(std::string(kNotRegular));
    }
  } else if (errno != ENOENT) {
    return fail(errno);
  }
  if (rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace velmora
