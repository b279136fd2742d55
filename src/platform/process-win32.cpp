// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a program and waiting for it on Windows: CreateProcess with the
// window shown normally, the end learnt from the process handle.
#include <windows.h>

#include "platform/process.h"

namespace merpsion::platform {

namespace {

// One argument of a command line; quoted when it holds a blank.
std::string commandLineArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t") == std::string::npos) return arg;
  return "\"" + arg + "\"";
}

std::string lastErrorText() {
  char buffer[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 GetLastError(), 0, buffer, sizeof buffer, nullptr);
  std::string text = buffer;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
    text.pop_back();
  return text;
}

class WinChild final : public ChildProcess {
 public:
  explicit WinChild(HANDLE process) : process_(process) {}
  ~WinChild() override { CloseHandle(process_); }
  WinChild(const WinChild&) = delete;
  WinChild& operator=(const WinChild&) = delete;

  bool finished() override { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }
  int wait() override {
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }
  // The window program waits on the process handle instead.
  int exitNotifier() const override { return -1; }
  int terminate(std::chrono::milliseconds grace) override {
    if (finished()) return wait();
    const DWORD id = GetProcessId(process_);
    EnumWindows(
        [](HWND window, LPARAM processId) -> BOOL {
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner == static_cast<DWORD>(processId)) PostMessageA(window, WM_CLOSE, 0, 0);
          return TRUE;
        },
        static_cast<LPARAM>(id));
    if (WaitForSingleObject(process_, static_cast<DWORD>(grace.count())) != WAIT_OBJECT_0)
      TerminateProcess(process_, 1);
    return wait();
  }

 private:
  HANDLE process_;
};

// One job for every program this process starts, kept open for its life.
HANDLE endingJob() {
  static HANDLE job = [] {
    HANDLE h = CreateJobObjectA(nullptr, nullptr);
    if (h) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return h;
  }();
  return job;
}

class WinLauncher final : public ProcessLauncher {
 public:
  using ProcessLauncher::start;
  std::unique_ptr<ChildProcess> start(const std::string& program,
                                      const std::vector<std::string>& args, std::string& error,
                                      const StartOptions& options) override {
    std::string line = commandLineArgument(program);
    for (const auto& a : args) line += " " + commandLineArgument(a);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    HANDLE errorFile = INVALID_HANDLE_VALUE;
    BOOL inherit = FALSE;
    if (!options.errorOutput.empty()) {
      SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
      errorFile = CreateFileA(options.errorOutput.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (errorFile == INVALID_HANDLE_VALUE) {
        error = "The program " + program + " could not be started: " + options.errorOutput +
                " could not be made: " + lastErrorText() + ".";
        return nullptr;
      }
      startup.dwFlags |= STARTF_USESTDHANDLES;
      startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
      startup.hStdError = errorFile;
      inherit = TRUE;
    }
    PROCESS_INFORMATION info = {};
    const bool started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, inherit,
                                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &info);
    if (errorFile != INVALID_HANDLE_VALUE) CloseHandle(errorFile);
    if (!started) {
      error = "The program " + program + " could not be started: " + lastErrorText() + ".";
      return nullptr;
    }
    // The link program goes when this process goes: the job kills its
    // processes when its last handle, held by this process, closes.
    AssignProcessToJobObject(endingJob(), info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    return std::make_unique<WinChild>(info.hProcess);
  }
};

}  // namespace

ProcessLauncher& systemLauncher() {
  static WinLauncher launcher;
  return launcher;
}

long currentProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

void keepFreedMemory() {}

int usableProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

void ignoreFileSizeSignal() {}

}  // namespace merpsion::platform
