// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a program and waiting for it to end, behind an interface so that
// tests can play the program's side.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

namespace merpsion::platform {

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // True once the program has ended (does not block).
  virtual bool finished() = 0;
  // Blocks until the program has ended; returns its exit status (128 + signal
  // when a signal ended it).
  virtual int wait() = 0;
  // A file descriptor that becomes readable when the program ends, so that an
  // event loop can wait for it without polling; -1 when there is none.
  virtual int exitNotifier() const = 0;
  // Ends the program: asks it to end (SIGTERM; on Windows WM_CLOSE to its
  // windows), kills it when it is still running after grace, and waits for it
  // (on Windows for everything in its job: what it started ends with it).
  // Returns its exit status. The default serves programs that end by
  // themselves (the tests' stand-ins): it simply waits.
  virtual int terminate(std::chrono::milliseconds grace) {
    (void)grace;
    return wait();
  }
  // What the start could not arrange, as a sentence for the log: on Windows
  // when the program could not be put in a job of its own (a job this
  // process runs in that allows none), so that it may outlive this process.
  // "" when the program runs as it should.
  virtual std::string startNote() const { return {}; }
};

// How a program is started: errorOutput names a file that receives what the
// program writes on its standard error ("" leaves it on this process's own).
struct StartOptions {
  std::string errorOutput;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts program with args. The program ends with this process: killed,
  // this process takes the program with it (Linux: the parent-death signal;
  // Windows: a job object that kills its processes when closed). A failure
  // is a sentence naming the program and the reason.
  [[nodiscard]] virtual Result<std::unique_ptr<ChildProcess>> start(
      const std::string& program, const std::vector<std::string>& args,
      const StartOptions& options) = 0;
  [[nodiscard]] Result<std::unique_ptr<ChildProcess>> start(const std::string& program,
                                                            const std::vector<std::string>& args) {
    return start(program, args, StartOptions{});
  }
};

// Starts real programs.
ProcessLauncher& systemLauncher();

// This process's id, as the system shows it.
long currentProcessId();

// The full path of this process's program file; "" when the system does not say.
std::string currentProgramPath();

// The processors this process may run on (its affinity: fewer than the
// machine has under taskset or a container's limit), at least 1.
int usableProcessorCount();

// Asks the allocator to keep the memory that long work frees and allocates
// again (buffers of a few megabytes, group after group) rather than give it
// back to the system and have it faulted in afresh each time. Where the
// allocator has no such setting, nothing changes.
void keepFreedMemory();

// Makes a write past the file size limit (ulimit -f) fail with "file too
// large", reported as any full disk is, instead of ending the process with
// SIGXFSZ; nothing where the system has no such signal.
void ignoreFileSizeSignal();

}  // namespace merpsion::platform
