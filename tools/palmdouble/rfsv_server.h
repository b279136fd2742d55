// SPDX-License-Identifier: GPL-3.0-or-later
// The palmtop double's file server: answers the remote file service requests
// that plptools' clients send through ncpd, for a Series 3 (RFSV16: requests
// [u16 command][u16 length] data, answers [0x2a][u16 length][i16 status] data)
// or a Series 5 (RFSV32: requests [u16 command][u16 serial] data, answers
// [0x11][u16 serial][i32 status] data), on the drives of a PalmDrives. All
// numbers inside are little-endian, as on the palmtop.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "palmdouble/palm_drives.h"

namespace merpsion::palmdouble {

enum class Series { three, five };

// Bytes of file data (read or written) that may still pass before the link is
// cut; negative for no limit. Once it is used up the request in flight gets no
// answer (a write keeps the part that fitted) and cut is set.
struct TransferLimit {
  long long remaining = -1;
  bool cut = false;
};

class RfsvServer {
 public:
  RfsvServer(Series series, PalmDrives& drives) : series_(series), drives_(drives) {}
  ~RfsvServer();
  RfsvServer(const RfsvServer&) = delete;
  RfsvServer& operator=(const RfsvServer&) = delete;

  // The answer to one request; nothing when the link is to be cut now.
  std::optional<std::string> answer(const std::string& request, TransferLimit& limit);

 private:
  struct Entry {
    std::string name;
    bool directory = false;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // seconds since 1970
  };
  struct Handle {
    int fd = -1;
    bool writable = false;
    bool listing = false;  // a directory (or, on a Series 3, the device list)
    std::vector<Entry> entries;
    std::size_t next = 0;
    char drive = 0;
  };

  std::string answer32(std::uint16_t command, const std::string& in, TransferLimit& limit,
                       bool& cut);
  std::string answer16(std::uint16_t command, const std::string& in, TransferLimit& limit,
                       bool& cut);

  // Shared by both series; each returns a status of the series and fills out.
  int openFile(const std::string& name, int kind, bool writable, std::uint32_t& handle);
  int openListing(const std::string& name, std::uint32_t& handle);
  int readFile(std::uint32_t handle, std::uint32_t length, std::string& out, TransferLimit& limit,
               bool& cut);
  int writeFile(std::uint32_t handle, const std::string& data, TransferLimit& limit, bool& cut);
  int seekFile(std::uint32_t handle, std::int32_t offset, std::uint32_t mode,
               std::uint32_t& position);
  int setSize(std::uint32_t handle, std::uint32_t size);
  int closeHandle(std::uint32_t handle);
  int remove(const std::string& name);
  int rename(const std::string& from, const std::string& to);
  int makeDirectory(const std::string& name, bool parents);
  int removeDirectory(const std::string& name);
  int entryOf(const std::string& name, Entry& entry);
  int setModified(const std::string& name, std::int64_t seconds);

  // The series' status for each outcome.
  int ok() const { return 0; }
  int notFound() const { return series_ == Series::five ? -1 : -33; }
  int pathNotFound() const { return series_ == Series::five ? -12 : -42; }
  int exists() const { return series_ == Series::five ? -11 : -32; }
  int badName() const { return series_ == Series::five ? -28 : -38; }
  int accessDenied() const { return series_ == Series::five ? -21 : -39; }
  int inUse() const { return series_ == Series::five ? -14 : -9; }
  int diskFull() const { return series_ == Series::five ? -26 : -37; }
  int endOfFile() const { return series_ == Series::five ? -25 : -36; }
  int badHandle() const { return series_ == Series::five ? -8 : -2; }
  int general() const { return series_ == Series::five ? -2 : -1; }
  int notSupported() const { return series_ == Series::five ? -5 : -4; }
  int notReady() const { return series_ == Series::five ? -18 : -62; }
  int fromErrno(int error) const;

  Handle* find(std::uint32_t handle);

  Series series_;
  PalmDrives& drives_;
  std::map<std::uint32_t, Handle> handles_;
  std::uint32_t nextHandle_ = 1;
};

}  // namespace merpsion::palmdouble
