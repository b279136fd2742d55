// SPDX-License-Identifier: GPL-3.0-or-later
// The palmtop double against plptools' own programs: plpftp and plpfuse list,
// copy in, copy out, rename, delete and make directories on it as they would
// on a Series 3 or a Series 5, and its faults (a cut transfer, a silent
// palmtop, no palmtop on the cable, a palmtop going away, a full drive) reach
// them as a real palmtop's would.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "support/plpfuse_mount.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using namespace std::chrono_literals;
using testing::PalmDouble;
using testing::PlpfusePalmtop;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

// Writes bytes with the system calls, so that the error the mount gives is seen.
int writeThrough(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 ? 0 : errno;
}

// The errno of stat(2) on path, 0 when it succeeds.
int statError(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}

class PlptoolsDouble : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const std::string missing = testing::plptoolsMissing();
    if (!missing.empty()) GTEST_SKIP() << "Skipped, " << missing;
  }
  int series() const { return GetParam(); }
  char drive() const { return series() == 3 ? 'M' : 'C'; }
};

INSTANTIATE_TEST_SUITE_P(Series, PlptoolsDouble, ::testing::Values(3, 5),
                         [](const auto& param) { return "Series" + std::to_string(param.param); });

TEST_P(PlptoolsDouble, PlpftpListsCopiesRenamesAndDeletes) {
  TempDir dir;
  const std::string served = dir.file("drive");
  fs::create_directories(served + "/merpsion");
  writeBytes(dir.file("outside.txt"), "beside the drive, not on it");
  PalmDouble palm(series(), {{drive(), served}}, dir.path());
  ASSERT_GT(palm.port(), 0) << palm.log();
  const std::string local = dir.file("local");
  writeBytes(local + "/big.bin", pattern(10000));
  const auto ftp = [&](std::vector<std::string> words) {
    words.insert(words.begin(), {"-p", "127.0.0.1:" + std::to_string(palm.port())});
    return testing::runProcess(testing::plptoolsProgram("plpftp"), words, local);
  };

  auto r = ftp({"devs"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, std::string(1, drive()) + "  ")) << r.out;

  r = ftp({"put", "big.bin", "merpsion\\Big File.bin"});
  EXPECT_TRUE(contains(r.out, "Transfer complete")) << r.out << r.err;
  EXPECT_EQ(readBytes(served + "/merpsion/Big File.bin"), pattern(10000));

  r = ftp({"get", "MERPSION\\BIG FILE.BIN", "back.bin"});
  EXPECT_TRUE(contains(r.out, "Transfer complete")) << r.out << r.err;
  EXPECT_EQ(readBytes(local + "/back.bin"), pattern(10000));

  ftp({"ren", "merpsion\\big file.bin", "merpsion\\Renamed.bin"});
  r = ftp({"ls", "merpsion"});
  EXPECT_TRUE(contains(r.out, "10000")) << r.out;
  EXPECT_TRUE(contains(r.out, "Renamed.bin")) << r.out;
  EXPECT_EQ(testing::fileNames(served + "/merpsion"), std::vector<std::string>{"Renamed.bin"});

  ftp({"mkdir", "merpsion\\sub"});
  EXPECT_TRUE(fs::is_directory(served + "/merpsion/sub"));
  ftp({"del", "merpsion\\RENAMED.BIN"});
  EXPECT_FALSE(fs::exists(served + "/merpsion/Renamed.bin"));

  // A name that climbs out of the drive is refused.
  r = ftp({"get", "..\\outside.txt", "stolen.txt"});
  EXPECT_TRUE(contains(r.err, "Error")) << r.out << r.err;
  EXPECT_FALSE(fs::exists(local + "/stolen.txt") &&
               readBytes(local + "/stolen.txt") == "beside the drive, not on it");
}

TEST_P(PlptoolsDouble, PlpfuseShowsTheDrivesAndCarriesFiles) {
  PlpfusePalmtop p(series());
  ASSERT_TRUE(p.mount.mounted()) << p.mount.error() << p.palm.log();
  const std::string mounted = p.mounted(drive()) + "/merpsion";
  const std::string served = p.served(drive()) + "/merpsion";

  std::vector<std::string> drives;
  for (const auto& e : fs::directory_iterator(p.mount.dir()))
    drives.push_back(e.path().filename().string());
  std::sort(drives.begin(), drives.end());
  const std::vector<std::string> expected =
      series() == 3 ? std::vector<std::string>{"M:"} : std::vector<std::string>{"C:", "D:"};
  EXPECT_EQ(drives, expected);

  // Copy in, under a name with a space; read back under another letter case.
  ASSERT_EQ(writeThrough(mounted + "/Msg 1.msg", pattern(9000)), 0);
  EXPECT_EQ(readBytes(served + "/Msg 1.msg"), pattern(9000));
  EXPECT_EQ(readBytes(mounted + "/MSG 1.MSG"), pattern(9000));

  // The size is fresh at once after the file changes (no attribute cache).
  EXPECT_EQ(fs::file_size(mounted + "/Msg 1.msg"), 9000u);
  ASSERT_EQ(writeThrough(mounted + "/Msg 1.msg", pattern(120)), 0);
  EXPECT_EQ(fs::file_size(mounted + "/Msg 1.msg"), 120u);
  writeBytes(served + "/changed.lst", pattern(50));
  EXPECT_EQ(fs::file_size(mounted + "/changed.lst"), 50u);
  writeBytes(served + "/changed.lst", pattern(5000));
  EXPECT_EQ(fs::file_size(mounted + "/changed.lst"), 5000u);

  // Rename over an existing file, make a directory, delete.
  fs::rename(mounted + "/Msg 1.msg", mounted + "/changed.lst");
  EXPECT_EQ(testing::fileNames(served), std::vector<std::string>{"changed.lst"});
  EXPECT_EQ(readBytes(served + "/changed.lst"), pattern(120));
  fs::create_directory(mounted + "/sub");
  EXPECT_TRUE(fs::is_directory(served + "/sub"));
  fs::remove(mounted + "/changed.lst");
  EXPECT_FALSE(fs::exists(served + "/changed.lst"));

  // The room left is the drives' free space.
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(mounted.c_str(), &vfs), 0);
  const auto drivesServed = series() == 3 ? 1u : 2u;
  EXPECT_EQ(static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_bsize, drivesServed * (16u << 20));
}

TEST_P(PlptoolsDouble, ACutTransferLeavesAPartAndARetryCompletes) {
  PlpfusePalmtop p(series());
  ASSERT_TRUE(p.mount.mounted()) << p.mount.error() << p.palm.log();
  const std::string mounted = p.mounted(drive()) + "/merpsion/msg00001.msg";
  const std::string served = p.served(drive()) + "/merpsion/msg00001.msg";
  p.palm.control("cut-after 3000\n");
  // plpfuse reports every failed write as "Operation not permitted".
  EXPECT_EQ(writeThrough(mounted, pattern(10000)), EPERM);
  ASSERT_TRUE(fs::exists(served));
  EXPECT_EQ(fs::file_size(served), 3000u);
  EXPECT_EQ(readBytes(served), pattern(3000));
  // The link comes back by itself; the next copy is whole.
  EXPECT_EQ(writeThrough(mounted, pattern(10000)), 0);
  EXPECT_EQ(readBytes(served), pattern(10000));
}

TEST_P(PlptoolsDouble, ACablePulledInTheMiddleOfATransferKeepsThePalmtopAway) {
  PlpfusePalmtop p(series());
  ASSERT_TRUE(p.mount.mounted()) << p.mount.error() << p.palm.log();
  const std::string mounted = p.mounted(drive()) + "/merpsion/msg00001.msg";
  p.palm.control("unplug-after 3000\n");
  EXPECT_EQ(writeThrough(mounted, pattern(10000)), EPERM);
  EXPECT_EQ(fs::file_size(p.served(drive()) + "/merpsion/msg00001.msg"), 3000u);
  const int answer = statError(mounted);
  EXPECT_TRUE(answer == ENOMEDIUM || answer == ENODEV) << std::strerror(answer);
  p.palm.control("normal\n");
  EXPECT_EQ(writeThrough(mounted, pattern(10000)), 0);
}

TEST_P(PlptoolsDouble, ASilentPalmtopHoldsARequestUntilTheLinkDrops) {
  PlpfusePalmtop p(series());
  ASSERT_TRUE(p.mount.mounted()) << p.mount.error() << p.palm.log();
  const std::string file = p.mounted(drive()) + "/merpsion/list.lst";
  writeBytes(p.served(drive()) + "/merpsion/list.lst", "x");
  p.palm.control("silent\n");
  std::atomic<int> result{-1};
  std::thread waiting([&] { result = statError(file); });
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(result.load(), -1) << "a silent palmtop answered";
  // Leaving the silent state drops the link: the request ends, the next works.
  p.palm.control("normal\n");
  for (int i = 0; i < 100 && result.load() == -1; ++i) std::this_thread::sleep_for(50ms);
  if (result.load() == -1) p.palm.stop();
  waiting.join();
  EXPECT_NE(result.load(), 0);
  EXPECT_EQ(statError(file), 0);
}

TEST_P(PlptoolsDouble, NoPalmtopOnTheCableIsNoMedium) {
  PlpfusePalmtop p(series());
  ASSERT_TRUE(p.mount.mounted()) << p.mount.error() << p.palm.log();
  const std::string dir = p.mounted(drive()) + "/merpsion";
  EXPECT_EQ(statError(dir), 0);
  p.palm.control("disconnected\n");
  const int answer = statError(dir);
  EXPECT_TRUE(answer == ENOMEDIUM || answer == ENODEV) << std::strerror(answer);
  EXPECT_EQ(statError(p.mount.dir()), ENOMEDIUM);
  p.palm.control("normal\n");
  EXPECT_EQ(statError(dir), 0);
}

TEST_P(PlptoolsDouble, APalmtopThatGoesAwayAndComesBack) {
  PlpfusePalmtop p(series());
  ASSERT_TRUE(p.mount.mounted()) << p.mount.error() << p.palm.log();
  const std::string dir = p.mounted(drive()) + "/merpsion";
  p.palm.stop();
  const int answer = statError(dir);
  EXPECT_TRUE(answer == ENOMEDIUM || answer == ENODEV) << std::strerror(answer);
  p.palm.start();
  ASSERT_TRUE(p.palm.running()) << p.palm.log();
  EXPECT_EQ(statError(dir), 0);
}

TEST_P(PlptoolsDouble, AFullDriveShowsNoRoomAndRefusesTheWrite) {
  PlpfusePalmtop p(series(), 6000);
  ASSERT_TRUE(p.mount.mounted()) << p.mount.error() << p.palm.log();
  const std::string mounted = p.mounted(drive()) + "/merpsion";
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(mounted.c_str(), &vfs), 0);
  const auto drivesServed = series() == 3 ? 1u : 2u;
  EXPECT_LE(static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_bsize, drivesServed * 6144u);
  EXPECT_EQ(writeThrough(mounted + "/msg00001.msg", pattern(10000)), EPERM);
  EXPECT_LE(fs::file_size(p.served(drive()) + "/merpsion/msg00001.msg"), 6000u);
}

// The plpfuse process that serves the mount at point, 0 when none does.
pid_t plpfuseServing(const std::string& point) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(command.begin(), command.end(), '\0', ' ');
    if (contains(command, "plpfuse ") && contains(command, " " + point)) return std::stoi(name);
  }
  return 0;
}

// merpsion-link-up as a Psion owner runs it: ncpd (here the double) not
// answering, then answering; the mount made, and found made the next time; a
// directory that is not empty; and the palmtop gone from under the mount.
TEST(MerpsionLinkUp, MountsOnceNcpdAnswersAndSaysWhatIsMissing) {
  const std::string missing = testing::plptoolsMissing();
  if (!missing.empty()) GTEST_SKIP() << "Skipped, " << missing;
  TempDir dir;
  fs::create_directories(dir.file("drive-M/merpsion"));
  PalmDouble palm(3, {{'M', dir.file("drive-M")}}, dir.path());
  ASSERT_TRUE(palm.running()) << palm.log();
  const std::string port = "127.0.0.1:" + std::to_string(palm.port());
  const std::string point = dir.file("psion");
  // Taken down whatever happens; a test killed at its time-out leaves the
  // mount to the next mount of these tests (plpfuse.owner beside it).
  writeBytes(dir.file("plpfuse.owner"), std::to_string(getpid()) + " 0\n");
  struct Unmount {
    std::string point;
    ~Unmount() { testing::unmountPlpfuse(point); }
  } unmount{point};
  auto linkUp = [&](const std::string& at) {
    return testing::runProcess(MERPSION_LINK_UP, {"--port", port, at}, dir.path());
  };

  palm.stop();
  auto r = linkUp(point);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "does not answer at " + port)) << r.err;
  EXPECT_TRUE(contains(r.err, "dpkg-reconfigure plptools")) << r.err;

  palm.start();
  ASSERT_TRUE(palm.running()) << palm.log();
  r = linkUp(point);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "the Psion is mounted at " + point + ": M:")) << r.out;
  EXPECT_TRUE(fs::is_directory(point + "/M:/merpsion"));
  r = linkUp(point);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "the Psion is mounted at " + point + ": M:")) << r.out;

  // plpfuse ended under its mount ("Transport endpoint is not connected"):
  // taken down and mounted again.
  const pid_t plpfuse = plpfuseServing(point);
  ASSERT_GT(plpfuse, 0);
  ASSERT_EQ(kill(plpfuse, SIGKILL), 0);
  for (int i = 0; i < 100 && statError(point) != ENOTCONN; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(statError(point), ENOTCONN);
  r = linkUp(point);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "has ended")) << r.out;
  EXPECT_TRUE(contains(r.out, "the Psion is mounted at " + point + ": M:")) << r.out;
  EXPECT_TRUE(fs::is_directory(point + "/M:/merpsion"));

  writeBytes(dir.file("other/a file"), "x");
  r = linkUp(dir.file("other"));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "is not empty")) << r.err;

  // The cable pulled: the mount stays, its drives are gone.
  palm.stop();
  r = linkUp(point);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "not connected")) << r.out << r.err;
}

}  // namespace
}  // namespace merpsion
