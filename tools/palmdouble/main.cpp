// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-palmdouble: a palmtop double for the tests. It listens where ncpd
// (plptools' link daemon) listens, speaks to plptools' unmodified clients
// (plpfuse, plpftp) as ncpd does with a Psion at the end of the cable, and
// serves directories of this machine as the Psion's drives:
//
//   merpsion-palmdouble --series 3|5 --drive M=DIR [--drive C=DIR]...
//       [--port N] [--port-file FILE] [--capacity BYTES] [--control FILE] [--verbose]
//
// Each message on the socket is a 4-byte big-endian length and its bytes. A
// client asks "NCP$INFO" (answered "Series 3" or "Series 5"), then names the
// service it wants ("SYS$RFSV", answered "Ok"), then sends that service's
// requests. --port 0 takes a free port; --port-file receives the port once the
// double listens. --capacity is the room of each drive (16 MiB unless given).
//
// The control file, read again whenever it changes, holds lines that set the
// double's faults:
//   normal          answer everything (the default)
//   silent          take requests and never answer them, as a palmtop that
//                   hangs; leaving this state drops the connections it held
//   disconnected    drop every connection and answer new ones as ncpd does
//                   with no Psion on the cable
//   cut-after N     drop the link once N more bytes of file data have passed
//                   (a write keeps what arrived before the cut); once, the
//                   link is back at the next request, as after a glitch
//   unplug-after N  the same, and the palmtop stays away (as "disconnected")
//                   until the control file changes, as a cable pulled
//   capacity N      the room of each drive, in bytes
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "palmdouble/palm_drives.h"
#include "palmdouble/rfsv_server.h"

namespace {

using merpsion::palmdouble::PalmDrives;
using merpsion::palmdouble::RfsvServer;
using merpsion::palmdouble::Series;
using merpsion::palmdouble::TransferLimit;

volatile std::sig_atomic_t stopping = 0;
void onSignal(int) {
  stopping = 1;
}

enum class Mode { normal, silent, disconnected };

struct Faults {
  Mode mode = Mode::normal;
  int silentSeconds = 60;
  TransferLimit limit;
  bool unplugOnCut = false;
};

// A file whose lines set the faults, read again when it changes.
class ControlFile {
 public:
  explicit ControlFile(std::string path) : path_(std::move(path)) {}
  // True when the file changed since the last look; faults then hold its lines.
  bool reload(Faults& faults, PalmDrives& drives) {
    if (path_.empty()) return false;
    struct stat st {};
    std::string stamp;
    if (::stat(path_.c_str(), &st) == 0)
      stamp = std::to_string(st.st_ino) + "/" + std::to_string(st.st_size) + "/" +
              std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (stamp == stamp_) return false;
    stamp_ = stamp;
    faults = Faults();
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word;
      long long number = -1;
      words >> word >> number;
      if (word == "silent") {
        faults.mode = Mode::silent;
        if (number > 0) faults.silentSeconds = static_cast<int>(number);
      } else if (word == "disconnected")
        faults.mode = Mode::disconnected;
      else if (word == "normal")
        faults.mode = Mode::normal;
      else if ((word == "cut-after" || word == "unplug-after") && number >= 0) {
        faults.limit.remaining = number;
        faults.unplugOnCut = word == "unplug-after";
      } else if (word == "capacity" && number >= 0)
        drives.setCapacity(static_cast<std::uint64_t>(number));
    }
    return true;
  }

 private:
  std::string path_;
  std::string stamp_;
};

enum class Stage { control, rfsv, rpcs };

struct Connection {
  int fd = -1;
  Stage stage = Stage::control;
  std::string input;
  bool silenced = false;  // took a request while silent
  std::chrono::steady_clock::time_point silencedAt;
  std::unique_ptr<RfsvServer> server;
};

bool sendFrame(int fd, const std::string& body) {
  std::string frame(4, '\0');
  const std::uint32_t length = htonl(static_cast<std::uint32_t>(body.size()));
  std::memcpy(frame.data(), &length, 4);
  frame += body;
  std::size_t done = 0;
  while (done < frame.size()) {
    const ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string terminated(const char* text) {
  return std::string(text) + '\0';
}

class Double {
 public:
  Double(Series series, PalmDrives& drives, ControlFile& control, bool verbose)
      : series_(series), drives_(drives), control_(control), verbose_(verbose) {}

  int run(int listener) {
    control_.reload(faults_, drives_);
    while (!stopping) {
      if (control_.reload(faults_, drives_)) applyMode();
      std::vector<pollfd> fds;
      fds.push_back({listener, POLLIN, 0});
      for (const auto& c : connections_) fds.push_back({c->fd, POLLIN, 0});
      const int ready = ::poll(fds.data(), fds.size(), 50);
      if (ready < 0) {
        if (errno == EINTR) continue;
        std::perror("merpsion-palmdouble: poll");
        return 1;
      }
      if (fds[0].revents & POLLIN) accept(listener);
      for (std::size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(fds[i].fd);
      const auto now = std::chrono::steady_clock::now();
      for (auto& c : connections_)
        if (c->silenced && now - c->silencedAt > std::chrono::seconds(faults_.silentSeconds)) {
          log("silent: a request held too long, the link drops");
          drop(*c);
        }
      sweep();
    }
    for (auto& c : connections_) ::close(c->fd);
    return 0;
  }

 private:
  void log(const std::string& line) {
    if (verbose_) std::cerr << "palmdouble: " << line << std::endl;
  }

  void applyMode() {
    log(std::string("control: mode ") +
        (faults_.mode == Mode::silent         ? "silent"
         : faults_.mode == Mode::disconnected ? "disconnected"
                                              : "normal") +
        ", cut after " + std::to_string(faults_.limit.remaining));
    for (auto& c : connections_)
      if (faults_.mode == Mode::disconnected || (faults_.mode != Mode::silent && c->silenced))
        drop(*c);
  }

  void accept(int listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    connections_.push_back(std::move(c));
    log("connection " + std::to_string(fd));
  }

  void drop(Connection& c) {
    if (c.fd < 0) return;
    log("dropping connection " + std::to_string(c.fd));
    ::close(c.fd);
    c.fd = -1;
  }

  void sweep() {
    std::erase_if(connections_, [](const auto& c) { return c->fd < 0; });
  }

  Connection* byFd(int fd) {
    for (auto& c : connections_)
      if (c->fd == fd) return c.get();
    return nullptr;
  }

  void readFrom(int fd) {
    Connection* c = byFd(fd);
    if (!c) return;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) return;
      drop(*c);
      return;
    }
    c->input.append(buffer, static_cast<std::size_t>(n));
    while (c->fd >= 0 && c->input.size() >= 4) {
      std::uint32_t length = 0;
      std::memcpy(&length, c->input.data(), 4);
      length = ntohl(length);
      if (length > 65536) {
        drop(*c);
        return;
      }
      if (c->input.size() < 4 + length) return;
      const std::string frame = c->input.substr(4, length);
      c->input.erase(0, 4 + length);
      if (control_.reload(faults_, drives_)) applyMode();
      if (c->fd >= 0) handle(*c, frame);
    }
  }

  // NCP$ commands, asked before or after a service is named.
  void ncpCommand(Connection& c, const std::string& frame) {
    if (frame.compare(0, 8, "NCP$INFO") == 0) {
      sendFrame(c.fd, terminated(series_ == Series::five ? "Series 5" : "Series 3"));
    } else if (frame.compare(0, 8, "NCP$GSPD") == 0) {
      std::string speed(1, '\0');
      const std::uint32_t baud = 115200;
      for (int i = 0; i < 4; ++i) speed += static_cast<char>((baud >> (8 * i)) & 0xff);
      sendFrame(c.fd, speed);
    } else {
      sendFrame(c.fd, std::string(1, static_cast<char>(-4)));  // not supported
    }
  }

  void handle(Connection& c, const std::string& frame) {
    if (faults_.mode == Mode::disconnected) {
      // What ncpd answers when no palmtop is on the cable.
      sendFrame(c.fd, terminated("No Psion Connected\n"));
      drop(c);
      return;
    }
    if (faults_.mode == Mode::silent && c.stage != Stage::control) {
      log("silent: request taken, no answer");
      if (!c.silenced) c.silencedAt = std::chrono::steady_clock::now();
      c.silenced = true;
      return;
    }
    if (frame.size() > 8 && frame.compare(0, 4, "NCP$") == 0) {
      ncpCommand(c, frame);
      return;
    }
    switch (c.stage) {
      case Stage::control: {
        const std::string name = frame.substr(0, frame.find('\0'));
        if (name.compare(0, 8, "SYS$RFSV") == 0) {
          c.stage = Stage::rfsv;
          c.server = std::make_unique<RfsvServer>(series_, drives_);
          sendFrame(c.fd, terminated("Ok"));
        } else if (name.compare(0, 8, "SYS$RPCS") == 0) {
          c.stage = Stage::rpcs;
          sendFrame(c.fd, terminated("Ok"));
        } else {
          log("no service " + name);
          sendFrame(c.fd, terminated("NAK"));
          drop(c);
        }
        return;
      }
      case Stage::rpcs:
        answerRpcs(c, frame);
        return;
      case Stage::rfsv: {
        const auto answer = c.server->answer(frame, faults_.limit);
        if (!answer) {
          log("cut: the link drops in the middle of a transfer");
          faults_.limit = TransferLimit();
          drop(c);
          if (faults_.unplugOnCut) {
            faults_.mode = Mode::disconnected;
            applyMode();
          }
          return;
        }
        if (verbose_) {
          const unsigned command = frame.size() >= 2 ? static_cast<unsigned char>(frame[0]) |
                                                           static_cast<unsigned char>(frame[1]) << 8
                                                     : 0;
          char code[8];
          std::snprintf(code, sizeof code, "0x%02x", command);
          log(std::string("rfsv command ") + code + ", answer of " +
              std::to_string(answer->size()) + " bytes");
        }
        if (!sendFrame(c.fd, *answer)) drop(c);
        return;
      }
    }
  }

  // The remote command service: only the owner and machine type are known.
  void answerRpcs(Connection& c, const std::string& frame) {
    const int command = frame.empty() ? -1 : static_cast<unsigned char>(frame[0]);
    std::string answer(1, '\0');
    if (command == 0x08) {
      answer += "MerPsion palmtop double";
    } else if (command == 0x09) {
      const int type = series_ == Series::five ? 32 : 5;
      answer += static_cast<char>(type);
      answer += '\0';
    } else {
      answer[0] = static_cast<char>(-4);  // not supported
    }
    sendFrame(c.fd, answer);
  }

  Series series_;
  PalmDrives& drives_;
  ControlFile& control_;
  bool verbose_;
  Faults faults_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

int usage(const std::string& why) {
  std::cerr << "merpsion-palmdouble: " << why << "\n"
            << "usage: merpsion-palmdouble --series 3|5 --drive LETTER=DIR... [--port N]"
               " [--port-file FILE] [--capacity BYTES] [--control FILE] [--verbose]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The double ends with whoever started it (a test killed at its time-out),
  // so that no palmtop is left answering a mount nobody looks after.
  const pid_t starter = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != starter) return 1;
  Series series = Series::five;
  PalmDrives drives;
  std::uint64_t capacity = 16u << 20;
  std::vector<std::pair<char, std::string>> driveArgs;
  int port = 7501;
  std::string portFile, controlPath;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--verbose") {
      verbose = true;
    } else if (!hasValue) {
      return usage("missing value or unknown option " + arg);
    } else if (arg == "--series") {
      const std::string v = argv[++i];
      if (v != "3" && v != "5") return usage("the series is 3 or 5");
      series = v == "3" ? Series::three : Series::five;
    } else if (arg == "--drive") {
      const std::string v = argv[++i];
      if (v.size() < 3 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0])))
        return usage("a drive is LETTER=DIR");
      driveArgs.emplace_back(v[0], v.substr(2));
    } else if (arg == "--port") {
      port = std::atoi(argv[++i]);
    } else if (arg == "--port-file") {
      portFile = argv[++i];
    } else if (arg == "--capacity") {
      capacity = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--control") {
      controlPath = argv[++i];
    } else {
      return usage("unknown option " + arg);
    }
  }
  if (driveArgs.empty()) return usage("no drive given");
  for (const auto& [letter, dir] : driveArgs) drives.add(letter, dir, capacity);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    std::cerr << "merpsion-palmdouble: cannot listen on port " << port << ": "
              << std::strerror(errno) << "\n";
    return 1;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int bound = ntohs(address.sin_port);
  if (!portFile.empty()) {
    const std::string part = portFile + ".part";
    {
      std::ofstream out(part, std::ios::trunc);
      out << bound << "\n";
      if (!out.flush()) {
        std::cerr << "merpsion-palmdouble: cannot write " << part << "\n";
        return 1;
      }
    }
    std::rename(part.c_str(), portFile.c_str());
  }
  if (verbose) std::cerr << "palmdouble: listening on port " << bound << std::endl;

  struct sigaction action {};
  action.sa_handler = onSignal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  ControlFile control(controlPath);
  Double server(series, drives, control, verbose);
  const int status = server.run(listener);
  ::close(listener);
  return status;
}
