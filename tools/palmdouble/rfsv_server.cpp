// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmdouble/rfsv_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace merpsion::palmdouble {

namespace fs = std::filesystem;

namespace {

// Little-endian fields of a request, read with bounds checks: a short request
// reads zeros and marks itself bad.
class Reader {
 public:
  explicit Reader(const std::string& bytes, std::size_t at = 0) : b_(bytes), at_(at) {}
  std::uint32_t u8() { return take(1); }
  std::uint32_t u16() { return take(2); }
  std::uint32_t u32() { return take(4); }
  // A counted name (u16 length, then the bytes).
  std::string counted() { return bytes(u16()); }
  // A name ending in NUL.
  std::string terminated() {
    // The search starts at the current position, so two names in a row come out in order. Without
    // a NUL the reader stays where it is and is marked bad.
    const auto end = b_.find('\0', at_);
    if (end == std::string::npos) {
      bad_ = true;
      return {};
    }
    std::string s = b_.substr(at_, end - at_);
    at_ = end + 1;
    return s;
  }
  // Gives all n bytes or none: a count larger than what remains marks the reader bad instead of
  // returning a shortened name.
  std::string bytes(std::size_t n) {
    if (at_ + n > b_.size()) {
      bad_ = true;
      return {};
    }
    std::string s = b_.substr(at_, n);
    at_ += n;
    return s;
  }
  // Takes what is left without moving on or marking the reader bad, so a write request with no
  // data after its handle is valid.
  std::string rest() { return at_ < b_.size() ? b_.substr(at_) : std::string(); }
  bool bad() const { return bad_; }

 private:
  // Lowest byte first: 34 12 reads as 0x1234. A short field moves the position to the end, so
  // later numbers fail too. The bad mark is never cleared, which lets callers read all their
  // fields and test once.
  std::uint32_t take(std::size_t n) {
    if (at_ + n > b_.size()) {
      bad_ = true;
      at_ = b_.size();
      return 0;
    }
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
      v |= std::uint32_t(static_cast<unsigned char>(b_[at_ + i])) << (8 * i);
    at_ += n;
    return v;
  }
  // A reference, so the request string must outlive the reader.
  const std::string& b_;
  std::size_t at_;
  bool bad_ = false;
};

// Only the low 16 bits are written and anything above them is dropped.
void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
// The low half goes first: 0x12345678 is sent as 78 56 34 12.
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}
// Pads by the length of the whole string, so an entry is aligned only when the string starts out
// as a whole number of 4-byte units.
void pad4(std::string& s) {
  while (s.size() % 4) s += '\0';
}

// EPOC keeps microseconds since 1 January of the year 1.
constexpr std::int64_t kEpocSecondsBefore1970 = 62168256000;
// Moves the start back to the EPOC one before scaling to microseconds: Unix time 0 becomes
// 62168256000000000.
std::uint64_t epocTime(std::int64_t unixSeconds) {
  return static_cast<std::uint64_t>(unixSeconds + kEpocSecondsBefore1970) * 1000000ull;
}
// The inverse of epocTime. The division drops fractions of a second.
std::int64_t unixTime(std::uint64_t epoc) {
  return static_cast<std::int64_t>(epoc / 1000000ull) - kEpocSecondsBefore1970;
}
// A Series 3 counts seconds from 13:00 on 1 January 1970 (one hour after
// 1970's midnight as its clients read it), in the palmtop's local time; the
// double's palmtop keeps UTC.
constexpr std::int64_t kSiboOffset = 3600;
// Unix time 3600 becomes 0. Setting a time on a Series 3 adds the same offset back.
std::uint32_t siboTime(std::int64_t unixSeconds) {
  return static_cast<std::uint32_t>(unixSeconds - kSiboOffset);
}

// The EPOC attributes of an entry, and the Series 3 ones.
constexpr std::uint32_t kEpocDirectory = 0x10, kEpocNormal = 0x80;
constexpr std::uint32_t kSiboWritable = 0x01, kSiboDirectory = 0x10, kSiboReadable = 0x100,
                        kSiboStream = 0x400;

// The Series 3's open modes: the kind in the low bits, the format above.
constexpr int kSiboOpen = 0, kSiboCreate = 1, kSiboReplace = 2, kSiboAppend = 3;
// Tested before the kind: a mode of 0x130 masks to 0x30, a directory listing, whatever its other
// bits say.
constexpr int kSiboFormatMask = 0x70, kSiboDirFormat = 0x30, kSiboDeviceFormat = 0x50;
constexpr int kSiboUpdate = 0x100;
// The Series 5's: read-write is one bit.
constexpr std::uint32_t kEpocReadWrite = 0x200;

std::string driveName(char letter) {
  return std::string(1, letter) + ":";
}

}  // namespace

// A client whose link dropped sends no close for its files, so the descriptors still in the table
// are released here.
RfsvServer::~RfsvServer() {
  for (auto& [id, h] : handles_)
    if (h.fd >= 0) ::close(h.fd);
}

// The pointer leads into the table, so it must not be used after closeHandle has erased that
// handle.
RfsvServer::Handle* RfsvServer::find(std::uint32_t handle) {
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

// Folds the host's errors into the few the palmtop's protocol knows. Pass errno straight after the
// failing call, before another call can change it. ENOTEMPTY counts as "exists", which is how
// removing a filled directory is answered.
int RfsvServer::fromErrno(int error) const {
  switch (error) {
    case ENOENT:
      return notFound();
    case EEXIST:
    case ENOTEMPTY:
      return exists();
    case ENOSPC:
    case EFBIG:
      return diskFull();
    case EACCES:
    case EPERM:
    case EISDIR:
      return accessDenied();
    case ENAMETOOLONG:
    case EINVAL:
      return badName();
    default:
      return general();
  }
}

// Takes the 4-byte head off, lets the series' own function do the work and puts a new head on its
// reply. Nothing is returned when the transfer limit was hit, which tells the caller to drop the
// link without an answer.
std::optional<std::string> RfsvServer::answer(const std::string& request, TransferLimit& limit) {
  Reader head(request);
  const std::uint16_t command = static_cast<std::uint16_t>(head.u16());
  const std::uint16_t second = static_cast<std::uint16_t>(head.u16());  // serial or length
  bool cut = false;
  std::string reply;
  // When the head was read whole there are at least four bytes, so substr cannot throw. A request
  // of exactly four bytes gives empty data.
  const std::string data = head.bad() ? std::string() : request.substr(4);
  if (series_ == Series::five) {
    if (head.bad())
      put32(reply, static_cast<std::uint32_t>(general()));
    else
      reply = answer32(command, data, limit, cut);
  } else {
    if (head.bad())
      put16(reply, static_cast<std::uint32_t>(general()) & 0xffff);
    else
      reply = answer16(command, data, limit, cut);
  }
  // The work is already done by now: a cut write has left its first bytes in the file, and only
  // the reply is thrown away.
  if (cut) return std::nullopt;
  std::string out;
  put16(out, series_ == Series::five ? 0x11 : 0x2a);
  // The second field differs by series: a Series 5 gets its request's serial back, so it can pair
  // the two, while a Series 3 gets the length of the reply, status included.
  put16(out, series_ == Series::five ? second : static_cast<std::uint32_t>(reply.size()));
  out += reply;
  return out;
}

// ---- the operations both series share

int RfsvServer::openFile(const std::string& name, int kind, bool writable, std::uint32_t& handle) {
  // Serves both series. The kinds are the Series 3's, and answer32 translates its three open
  // commands into them. The handle is set only when the status is ok.
  const auto p = drives_.resolve(name);
  if (!p || p->isRoot) return badName();
  if (!p->parentExists) return pathNotFound();
  std::error_code ec;
  const bool there = fs::exists(p->host, ec);
  // Directories are turned away here because they are read through openListing, and a plain
  // read-only open() of one would succeed.
  if (there && fs::is_directory(p->host, ec)) return accessDenied();
  int flags = writable ? O_RDWR : O_RDONLY;
  if (kind == kSiboOpen && !there) return notFound();
  if (kind == kSiboCreate) {
    if (there) return exists();
    // O_EXCL repeats the test above inside the open itself, so a file that appears in between
    // gives EEXIST and is not opened as new.
    flags = O_RDWR | O_CREAT | O_EXCL;
    writable = true;
  } else if (kind == kSiboReplace) {
    flags = O_RDWR | O_CREAT | O_TRUNC;
    writable = true;
  } else if (kind == kSiboAppend) {
    flags = O_RDWR | O_CREAT | O_APPEND;
    writable = true;
  }
  const int fd = ::open(p->host.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return fromErrno(errno);
  // Numbers rise and are not given back on close, so a client that goes on using a closed handle
  // does not land on a newer file.
  handle = nextHandle_++;
  Handle h;
  h.fd = fd;
  h.writable = writable;
  h.drive = p->drive;
  handles_[handle] = std::move(h);
  return ok();
}

// Reads the whole directory at once and keeps it in the handle. The client then collects the
// entries over several requests, and changes made in the meantime do not show.
int RfsvServer::openListing(const std::string& name, std::uint32_t& handle) {
  const auto p = drives_.resolve(name);
  if (!p) return badName();
  std::error_code ec;
  // A missing directory and a name that is a file get the same answer.
  if (!fs::is_directory(p->host, ec)) return pathNotFound();
  Handle h;
  h.listing = true;
  h.drive = p->drive;
  for (fs::directory_iterator it(p->host, ec), end; !ec && it != end; it.increment(ec)) {
    Entry e;
    e.name = it->path().filename().string();
    std::error_code statEc;
    e.directory = it->is_directory(statEc);
    if (!e.directory) e.size = it->file_size(statEc);
    struct stat st {};
    if (::stat(it->path().c_str(), &st) == 0) e.mtime = st.st_mtime;
    h.entries.push_back(e);
  }
  // The host returns entries in no fixed order; sorting by name makes listings repeatable.
  std::sort(h.entries.begin(), h.entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  handle = nextHandle_++;
  handles_[handle] = std::move(h);
  return ok();
}

// May give fewer bytes than asked. At the end of the file it gives none with status ok, and it is
// left to answer32 and answer16 how to report that.
int RfsvServer::readFile(std::uint32_t handle, std::uint32_t length, std::string& out,
                         TransferLimit& limit, bool& cut) {
  Handle* h = find(handle);
  if (!h || h->fd < 0) return badHandle();
  // The buffer is first made as large as the request for read() to fill, then shortened to what
  // arrived.
  out.resize(length);
  const ssize_t n = ::read(h->fd, out.data(), length);
  if (n < 0) {
    out.clear();
    return fromErrno(errno);
  }
  out.resize(static_cast<std::size_t>(n));
  // A negative limit means no cut is set. With 1000 bytes left, a read of exactly 1000 passes and
  // leaves 0. The next read that finds data is cut, while one at the end of the file still passes.
  if (limit.remaining >= 0 && static_cast<long long>(n) > limit.remaining) {
    limit.remaining = 0;
    limit.cut = cut = true;
    return ok();
  }
  if (limit.remaining >= 0) limit.remaining -= n;
  return ok();
}

int RfsvServer::writeFile(std::uint32_t handle, const std::string& data, TransferLimit& limit,
                          bool& cut) {
  Handle* h = find(handle);
  if (!h || h->fd < 0) return badHandle();
  if (!h->writable) return accessDenied();
  std::size_t length = data.size();
  if (limit.remaining >= 0 && static_cast<long long>(length) > limit.remaining) {
    // Keeps the part that came through before the cut: with 300 bytes left, a write of 1000 stores
    // its first 300 and then drops the link.
    length = static_cast<std::size_t>(limit.remaining);
    limit.remaining = 0;
    limit.cut = cut = true;
  } else if (limit.remaining >= 0) {
    limit.remaining -= static_cast<long long>(length);
  }
  // Room on the drive: what the write adds beyond the file's end.
  const off_t at = ::lseek(h->fd, 0, SEEK_CUR);
  struct stat st {};
  // Skipped for a cut write, whose shortened data goes straight to the file.
  if (!cut && at >= 0 && ::fstat(h->fd, &st) == 0) {
    const std::uint64_t end = static_cast<std::uint64_t>(at) + length;
    // Only growth needs room. In a file of 1000 bytes, writing 300 at position 900 ends at 1200
    // and needs 200; writing 100 at position 0 needs none.
    const std::uint64_t grows = end > static_cast<std::uint64_t>(st.st_size)
                                    ? end - static_cast<std::uint64_t>(st.st_size)
                                    : 0;
    if (grows > drives_.freeSpace(h->drive)) return diskFull();
  }
  std::size_t done = 0;
  // write() may take only part of the data, so it is called until the rest has gone. An
  // interrupted call is repeated.
  while (done < length) {
    const ssize_t n = ::write(h->fd, data.data() + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fromErrno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return ok();
}

// The offset is signed and counts from the start in mode 1, from the current position in mode 2
// and from the end in mode 3. The resulting position is handed back for the client.
int RfsvServer::seekFile(std::uint32_t handle, std::int32_t offset, std::uint32_t mode,
                         std::uint32_t& position) {
  Handle* h = find(handle);
  if (!h || h->fd < 0) return badHandle();
  struct stat st {};
  if (::fstat(h->fd, &st) != 0) return fromErrno(errno);
  const off_t current = ::lseek(h->fd, 0, SEEK_CUR);
  // Worked out in a wide type and then limited to the file. With 1000 bytes, mode 3 and offset 50
  // stays at 1000; mode 2 and offset -200 from position 100 stops at 0.
  long long target = 0;
  if (mode == 1)
    target = offset;
  else if (mode == 2)
    target = current + offset;
  else if (mode == 3)
    target = st.st_size + offset;
  else
    return general();
  // The palmtop does not seek past a file's end; its clients grow the file
  // with a change of size first.
  target = std::clamp<long long>(target, 0, st.st_size);
  const off_t at = ::lseek(h->fd, static_cast<off_t>(target), SEEK_SET);
  if (at < 0) return fromErrno(errno);
  position = static_cast<std::uint32_t>(at);
  return ok();
}

int RfsvServer::setSize(std::uint32_t handle, std::uint32_t size) {
  Handle* h = find(handle);
  if (!h || h->fd < 0) return badHandle();
  if (!h->writable) return accessDenied();
  struct stat st {};
  // Only growing is checked against the drive's room, so a file can still be shortened on a full
  // drive. The size comparison comes first because the subtraction is unsigned.
  if (::fstat(h->fd, &st) == 0 && size > st.st_size &&
      size - static_cast<std::uint64_t>(st.st_size) > drives_.freeSpace(h->drive))
    return diskFull();
  // Added bytes read as zeros, and the handle's position does not move.
  if (::ftruncate(h->fd, size) != 0) return fromErrno(errno);
  return ok();
}

int RfsvServer::closeHandle(std::uint32_t handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return badHandle();
  // Listings share this table but have no descriptor to close. The descriptor is closed before the
  // entry goes, as its number is kept nowhere else.
  if (it->second.fd >= 0) ::close(it->second.fd);
  handles_.erase(it);
  return ok();
}

int RfsvServer::remove(const std::string& name) {
  const auto p = drives_.resolve(name);
  if (!p || p->isRoot) return badName();
  if (!p->parentExists) return pathNotFound();
  std::error_code ec;
  if (!fs::exists(p->host, ec)) return notFound();
  if (fs::is_directory(p->host, ec)) return accessDenied();
  // A file this server still holds open may not be deleted. Files are compared by inode and
  // device, not by name, so one opened under another spelling or renamed since is still
  // recognised.
  for (const auto& [id, h] : handles_)
    if (h.fd >= 0) {
      struct stat a {
      }, b{};
      if (::fstat(h.fd, &a) == 0 && ::stat(p->host.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
          a.st_dev == b.st_dev)
        return inUse();
    }
  if (::unlink(p->host.c_str()) != 0) return fromErrno(errno);
  return ok();
}

int RfsvServer::rename(const std::string& from, const std::string& to) {
  const auto a = drives_.resolve(from);
  const auto b = drives_.resolve(to);
  // Both names must lie on the same drive, and a drive itself cannot be renamed.
  if (!a || !b || a->isRoot || b->isRoot || a->drive != b->drive) return badName();
  if (!a->parentExists || !b->parentExists) return pathNotFound();
  std::error_code ec;
  if (!fs::exists(a->host, ec)) return notFound();
  // A new name that differs only in letter case is the same entry.
  if (fs::exists(b->host, ec) && !fs::equivalent(a->host, b->host, ec)) return exists();
  // The last part is taken from the name as the client wrote it. When "M:\note.txt" is renamed to
  // "M:\NOTE.TXT", resolve finds the existing file and b ends in the old spelling, so using it
  // would leave the name unchanged.
  std::string last = to;
  const auto cut = last.find_last_of("\\/");
  if (cut != std::string::npos) last = last.substr(cut + 1);
  if (::rename(a->host.c_str(), (b->host.parent_path() / last).c_str()) != 0)
    return fromErrno(errno);
  return ok();
}

// With parents set the missing directories above are made too, as the Series 5 command wants.
// Without it the parent must already exist.
int RfsvServer::makeDirectory(const std::string& name, bool parents) {
  const auto p = drives_.resolve(name);
  if (!p || p->isRoot) return badName();
  std::error_code ec;
  if (fs::exists(p->host, ec)) return exists();
  if (!parents && !p->parentExists) return pathNotFound();
  // The library returns false both on failure and when the directory is already there; only the
  // error code tells the two apart.
  if (parents ? !fs::create_directories(p->host, ec) : !fs::create_directory(p->host, ec))
    return ec ? fromErrno(ec.value()) : exists();
  return ok();
}

int RfsvServer::removeDirectory(const std::string& name) {
  const auto p = drives_.resolve(name);
  if (!p || p->isRoot) return badName();
  std::error_code ec;
  if (!fs::is_directory(p->host, ec)) return pathNotFound();
  // rmdir removes only an empty directory, so the contents of a filled one are never lost.
  if (::rmdir(p->host.c_str()) != 0) return fromErrno(errno);
  return ok();
}

// Fills in the entry only when the status is ok. The name is the host's spelling, not the
// client's.
int RfsvServer::entryOf(const std::string& name, Entry& entry) {
  const auto p = drives_.resolve(name);
  if (!p) return badName();
  // A drive's root passes this test because resolve sets parentExists for it.
  if (!p->parentExists) return pathNotFound();
  struct stat st {};
  if (::stat(p->host.c_str(), &st) != 0) return notFound();
  entry.name = p->isRoot ? driveName(p->drive) : p->host.filename().string();
  entry.directory = S_ISDIR(st.st_mode);
  entry.size = entry.directory ? 0 : static_cast<std::uint64_t>(st.st_size);
  entry.mtime = st.st_mtime;
  return ok();
}

int RfsvServer::setModified(const std::string& name, std::int64_t seconds) {
  const auto p = drives_.resolve(name);
  if (!p || p->isRoot) return badName();
  struct timespec times[2];
  // Access and modification time are set alike, in whole seconds.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, p->host.c_str(), times, 0) != 0) return fromErrno(errno);
  return ok();
}

// ---- Series 5

namespace {

// Nine 32-bit fields make 36 bytes, then comes the name with padding. A 5-letter name gives 41
// bytes, padded to 44, so the next entry starts aligned.
void putEpocEntry(std::string& out, const std::string& name, bool directory, std::uint64_t size,
                  std::int64_t mtime) {
  const std::uint64_t t = epocTime(mtime);
  put32(out, 0);  // no short (8.3) name
  put32(out, directory ? kEpocDirectory : kEpocNormal);
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, static_cast<std::uint32_t>(t & 0xffffffffu));
  put32(out, static_cast<std::uint32_t>(t >> 32));
  put32(out, 0);  // the three UIDs
  put32(out, 0);
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(name.size()));
  out += name;
  pad4(out);
}

}  // namespace

// Each case reads its fields in the order they were sent, checks the reader and only then acts. It
// leaves a status and, on success, data, which are joined at the end.
std::string RfsvServer::answer32(std::uint16_t command, const std::string& in, TransferLimit& limit,
                                 bool& cut) {
  Reader r(in);
  std::string data;
  int status = ok();
  switch (command) {
    case 0x01: {  // close a handle
      const auto h = r.u32();
      // The check must come before the call: a short request reads as zeros and would otherwise
      // act on handle 0.
      status = r.bad() ? general() : closeHandle(h);
      break;
    }
    case 0x10: {  // open a directory
      // Read only to step over it; the name follows.
      r.u32();
      const std::string name = r.counted();
      std::uint32_t h = 0;
      status = r.bad() ? general() : openListing(name, h);
      if (status == ok()) put32(data, h);
      break;
    }
    case 0x12: {  // read a directory's entries
      Handle* h = find(r.u32());
      if (!h || !h->listing) {
        status = badHandle();
        break;
      }
      // Tells the client that the listing is complete. An empty directory answers this at the
      // first read.
      if (h->next >= h->entries.size()) {
        status = endOfFile();
        break;
      }
      // The size is tested before each entry, so at least one is sent and an answer may pass 1500
      // bytes by part of an entry. The handle remembers where the next answer goes on.
      while (h->next < h->entries.size() && data.size() < 1500) {
        const Entry& e = h->entries[h->next++];
        putEpocEntry(data, e.name, e.directory, e.size, e.mtime);
      }
      break;
    }
    case 0x13: {  // the drive list: a byte for each letter
      for (char c = 'A'; c <= 'Z'; ++c) data += drives_.has(c) ? '\x01' : '\0';
      break;
    }
    case 0x14: {  // a drive's information
      const auto index = r.u32();
      const char letter = static_cast<char>('A' + index);
      // Index 0 is A and 12 is M. The range is tested before the letter is used, as a larger index
      // gives a character beyond Z.
      if (r.bad() || index > 25 || !drives_.has(letter)) {
        status = notReady();
        break;
      }
      const std::uint64_t total = drives_.capacity(), room = drives_.freeSpace(letter);
      put32(data, 5);     // RAM
      put32(data, 0);     // battery
      put32(data, 0x10);  // internal
      put32(data, 0);     // media attributes
      // Adding the index gives each drive a different value: M, index 12, gets 0x12345684.
      put32(data, 0x12345678u + static_cast<std::uint32_t>(index));
      put32(data, static_cast<std::uint32_t>(total & 0xffffffffu));
      put32(data, static_cast<std::uint32_t>(total >> 32));
      put32(data, static_cast<std::uint32_t>(room & 0xffffffffu));
      put32(data, static_cast<std::uint32_t>(room >> 32));
      const std::string volume = "Internal";
      put32(data, static_cast<std::uint32_t>(volume.size()));
      data += volume;
      break;
    }
    case 0x16:    // open a file
    case 0x29:    // create one
    case 0x2a: {  // replace one
      const auto mode = r.u32();
      const std::string name = r.counted();
      if (r.bad()) {
        status = general();
        break;
      }
      // The write bit of the mode counts only for a plain open, since openFile makes created and
      // replaced files writable itself.
      const int kind = command == 0x16 ? kSiboOpen : command == 0x29 ? kSiboCreate : kSiboReplace;
      std::uint32_t h = 0;
      status = openFile(name, kind, (mode & kEpocReadWrite) != 0, h);
      if (status == ok()) put32(data, h);
      break;
    }
    case 0x18: {  // read
      const auto h = r.u32();
      // One answer carries at most 16000 bytes: a request for 20000 gets 16000, and the next read
      // goes on from there.
      const auto length = std::min<std::uint32_t>(r.u32(), 16000);
      status = r.bad() ? general() : readFile(h, length, data, limit, cut);
      break;
    }
    case 0x19: {  // write
      const auto h = r.u32();
      // The request has no count of its own; everything after the handle is file data.
      status = r.bad() ? general() : writeFile(h, r.rest(), limit, cut);
      break;
    }
    case 0x1a: {  // seek
      // The offset comes before the handle here, while the Series 3 sends the handle first.
      const auto offset = static_cast<std::int32_t>(r.u32());
      const auto h = r.u32();
      const auto mode = r.u32();
      std::uint32_t at = 0;
      status = r.bad() ? general() : seekFile(h, offset, mode, at);
      if (status == ok()) put32(data, at);
      break;
    }
    case 0x1b: {  // delete
      const std::string name = r.counted();
      status = r.bad() ? general() : remove(name);
      break;
    }
    case 0x1c: {  // an entry's details
      const std::string name = r.counted();
      Entry e;
      status = r.bad() ? general() : entryOf(name, e);
      if (status == ok()) putEpocEntry(data, e.name, e.directory, e.size, e.mtime);
      break;
    }
    case 0x1d:  // flush
      // Writes go to the host with write() as they arrive, so nothing is held back here. The
      // handle is not looked at and the status stays ok.
      break;
    case 0x1e: {  // change a file's size
      const auto h = r.u32();
      const auto size = r.u32();
      status = r.bad() ? general() : setSize(h, size);
      break;
    }
    case 0x1f: {  // rename
      const std::string from = r.counted();
      const std::string to = r.counted();
      status = r.bad() ? general() : rename(from, to);
      break;
    }
    case 0x20: {  // make a directory and those above it
      const std::string name = r.counted();
      status = r.bad() ? general() : makeDirectory(name, true);
      break;
    }
    case 0x21: {  // remove a directory
      const std::string name = r.counted();
      status = r.bad() ? general() : removeDirectory(name);
      break;
    }
    case 0x22: {  // set attributes: kept as they are
      r.u32();
      r.u32();
      const std::string name = r.counted();
      Entry e;
      // The lookup is made for its status alone, so that a missing name still fails.
      status = r.bad() ? general() : entryOf(name, e);
      break;
    }
    case 0x23: {  // attributes
      const std::string name = r.counted();
      Entry e;
      status = r.bad() ? general() : entryOf(name, e);
      if (status == ok()) put32(data, e.directory ? kEpocDirectory : kEpocNormal);
      break;
    }
    case 0x24: {  // set the time of last change
      const auto lo = r.u32();
      const auto hi = r.u32();
      const std::string name = r.counted();
      // The time arrives as two halves, low one first, and is joined into 64 bits before the
      // conversion.
      status = r.bad() ? general() : setModified(name, unixTime((std::uint64_t(hi) << 32) | lo));
      break;
    }
    case 0x25: {  // the time of last change
      const std::string name = r.counted();
      Entry e;
      status = r.bad() ? general() : entryOf(name, e);
      if (status == ok()) {
        const std::uint64_t t = epocTime(e.mtime);
        put32(data, static_cast<std::uint32_t>(t & 0xffffffffu));
        put32(data, static_cast<std::uint32_t>(t >> 32));
      }
      break;
    }
    default:
      status = notSupported();
  }
  std::string out;
  put32(out, static_cast<std::uint32_t>(status));
  // A failure is answered by its status alone.
  if (status == ok()) out += data;
  return out;
}

// ---- Series 3

std::string RfsvServer::answer16(std::uint16_t command, const std::string& in, TransferLimit& limit,
                                 bool& cut) {
  Reader r(in);
  std::string data;
  int status = ok();
  switch (command) {
    case 0: {  // open: a file, a directory or the device list
      const auto mode = static_cast<int>(r.u16());
      const std::string name = r.terminated();
      if (r.bad()) {
        status = general();
        break;
      }
      std::uint32_t h = 0;
      // The format decides what kind of handle is made. With format 0, a mode of 0x102 reaches
      // openFile as kind 2, replace, with the update bit set.
      const int format = mode & kSiboFormatMask;
      if (format == kSiboDirFormat) {
        status = openListing(name, h);
      } else if (format == kSiboDeviceFormat) {
        // The device list is kept as a listing whose entries are single drive letters; command 8
        // walks it with the same counter that directories use.
        Handle devices;
        devices.listing = true;
        for (const auto& [letter, dir] : drives_.drives()) {
          Entry e;
          e.name = std::string(1, letter);
          devices.entries.push_back(e);
        }
        h = nextHandle_++;
        handles_[h] = std::move(devices);
      } else {
        status = openFile(name, mode & 0x0f, (mode & kSiboUpdate) != 0, h);
      }
      // Handles travel in 16 bits here, against 32 on the Series 5.
      if (status == ok()) put16(data, h);
      break;
    }
    case 2: {  // close
      const auto h = r.u16();
      status = r.bad() ? general() : closeHandle(h);
      break;
    }
    case 4: {  // read
      const auto h = r.u16();
      const auto length = r.u16();
      status = r.bad() ? general() : readFile(h, length, data, limit, cut);
      // The Series 3 is told of the end of the file by a status, where answer32 sends an empty
      // read. A request for no bytes is not taken as the end.
      if (status == ok() && data.empty() && length > 0) status = endOfFile();
      break;
    }
    case 6: {  // read a directory's entries
      Handle* h = find(r.u16());
      if (!h || !h->listing) {
        status = badHandle();
        break;
      }
      if (h->next >= h->entries.size()) {
        status = endOfFile();
        break;
      }
      // Collected apart from data because their total length has to be sent ahead of them.
      std::string entries;
      while (h->next < h->entries.size() && entries.size() < 600) {
        const Entry& e = h->entries[h->next++];
        // Each entry has 16 bytes of fields, then its name and a NUL: a name of 8 letters takes 25
        // bytes.
        put16(entries, 2);
        put16(entries,
              kSiboReadable | kSiboWritable | (e.directory ? kSiboDirectory : kSiboStream));
        put32(entries, static_cast<std::uint32_t>(e.size));
        put32(entries, siboTime(e.mtime));
        put32(entries, 0);
        entries += e.name;
        entries += '\0';
      }
      put16(data, static_cast<std::uint32_t>(entries.size()));
      data += entries;
      break;
    }
    case 8: {  // the next entry of the device list
      Handle* h = find(r.u16());
      if (!h || !h->listing) {
        status = badHandle();
        break;
      }
      if (h->next >= h->entries.size()) {
        status = endOfFile();
        break;
      }
      // One device in each answer: a record of 80 bytes, zero but for its first byte and the drive
      // letter at offset 64.
      data.assign(80, '\0');
      data[0] = 2;
      data[64] = h->entries[h->next++].name[0];
      break;
    }
    case 10: {  // write
      const auto h = r.u16();
      status = r.bad() ? general() : writeFile(h, r.rest(), limit, cut);
      break;
    }
    case 12: {  // seek
      const auto h = r.u16();
      const auto offset = static_cast<std::int32_t>(r.u32());
      const auto mode = r.u16();
      std::uint32_t at = 0;
      status = r.bad() ? general() : seekFile(h, offset, mode, at);
      if (status == ok()) put32(data, at);
      break;
    }
    case 14:  // flush
      break;
    case 16: {  // change a file's size
      const auto h = r.u16();
      const auto size = r.u32();
      status = r.bad() ? general() : setSize(h, size);
      break;
    }
    case 18: {  // rename
      const std::string from = r.terminated();
      const std::string to = r.terminated();
      status = r.bad() ? general() : rename(from, to);
      break;
    }
    case 20: {  // delete a file or an empty directory
      const std::string name = r.terminated();
      if (r.bad()) {
        status = general();
        break;
      }
      const auto p = drives_.resolve(name);
      std::error_code ec;
      // One command covers both kinds here. A name that does not resolve goes to remove, which
      // answers that it is bad.
      status = p && fs::is_directory(p->host, ec) ? removeDirectory(name) : remove(name);
      break;
    }
    case 22: {  // an entry's details
      const std::string name = r.terminated();
      Entry e;
      status = r.bad() ? general() : entryOf(name, e);
      if (status == ok()) {
        // The same fields as in a listing, without the length ahead or the name behind, since the
        // client already has the name.
        put16(data, 2);
        put16(data, kSiboReadable | kSiboWritable | (e.directory ? kSiboDirectory : kSiboStream));
        put32(data, static_cast<std::uint32_t>(e.size));
        put32(data, siboTime(e.mtime));
        put32(data, 0);
      }
      break;
    }
    case 24: {  // set attributes: kept as they are
      r.u16();
      r.u16();
      const std::string name = r.terminated();
      Entry e;
      status = r.bad() ? general() : entryOf(name, e);
      break;
    }
    case 26: {  // parse a name: answers with the drive the palmtop would take
      const std::string first = r.terminated();
      // A name that starts with a served letter keeps its drive; otherwise the lowest served
      // letter is taken, or M when there are no drives.
      const char letter =
          first.size() >= 1 && drives_.has(first[0])
              ? static_cast<char>(std::toupper(static_cast<unsigned char>(first[0])))
              : (drives_.drives().empty() ? 'M' : drives_.drives().begin()->first);
      // Six zero bytes, then the full name: drive M gives "REM::M:\" and its NUL, 15 bytes in all.
      data.assign(6, '\0');
      data += std::string("REM::") + letter + ":\\";
      data += '\0';
      break;
    }
    case 28: {  // make a directory
      const std::string name = r.terminated();
      status = r.bad() ? general() : makeDirectory(name, false);
      break;
    }
    case 32: {  // a drive's status
      const std::string name = r.terminated();
      // Only the first character of the name counts. An empty name becomes letter 0, which is
      // refused below.
      const char letter = name.empty() ? 0 : name[0];
      if (r.bad() || !drives_.has(letter)) {
        status = notReady();
        break;
      }
      // has() accepts either case, but freeSpace looks the letter up as given; a small letter
      // would find no files and report the whole room as free.
      const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
      put16(data, 2);
      put16(data, 0x2000 | 4);  // internal, RAM
      put16(data, 0);           // not removable
      put32(data, static_cast<std::uint32_t>(drives_.capacity()));
      put32(data, static_cast<std::uint32_t>(drives_.freeSpace(upper)));
      data += "INTERNAL";
      data += '\0';
      break;
    }
    case 40: {  // set the time of last change
      const auto t = r.u32();
      const std::string name = r.terminated();
      // The inverse of siboTime. Widening to 64 bits before adding the offset keeps late times
      // from wrapping.
      status = r.bad() ? general() : setModified(name, std::int64_t(t) + kSiboOffset);
      break;
    }
    default:
      status = notSupported();
  }
  std::string out;
  // A negative status is cut to its low 16 bits: -1 would go out as ff ff.
  put16(out, static_cast<std::uint32_t>(status) & 0xffff);
  if (status == ok()) out += data;
  return out;
}

}  // namespace merpsion::palmdouble
