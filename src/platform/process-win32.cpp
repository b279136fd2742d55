// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a program and waiting for it on Windows: CreateProcessW with the
// window shown normally, the program and everything it starts in one job
// object, which the system ends with this process; the end learnt from the
// process handle.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/wide-win32.h"

namespace merpsion::platform {

namespace {

// One argument as the C runtime's command-line parser reads it back: quoted
// when it holds a blank or a quote, backslashes before a quote doubled, so
// that no argument can split into two or run into the next.
std::wstring commandLineArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(arg[i]);
  }
  out.push_back(L'"');
  return out;
}

// Asks every top-level window of the process processId to close.
BOOL CALLBACK closeWindowsOf(HWND window, LPARAM processId) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(processId)) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

// The ids of the processes in the job (the program and what it started).
std::vector<DWORD> processesOf(HANDLE job) {
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[255];
  } ids{};
  ids.list.NumberOfAssignedProcesses = 256;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
    return {};
  std::vector<DWORD> out;
  for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i)
    out.push_back(static_cast<DWORD>(ids.list.ProcessIdList[i]));
  return out;
}

class WinChild final : public ChildProcess {
 public:
  WinChild(HANDLE process, HANDLE job) : process_(process), job_(job) {}
  ~WinChild() override {
    CloseHandle(process_);
    if (job_) CloseHandle(job_);  // ends what is left of the tree
  }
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
    std::vector<DWORD> ids = job_ ? processesOf(job_) : std::vector<DWORD>();
    if (ids.empty()) ids.push_back(GetProcessId(process_));
    for (const DWORD id : ids) EnumWindows(closeWindowsOf, static_cast<LPARAM>(id));
    if (WaitForSingleObject(process_, static_cast<DWORD>(grace.count())) != WAIT_OBJECT_0) {
      if (!job_ || !TerminateJobObject(job_, 1)) TerminateProcess(process_, 1);
    } else if (job_) {
      TerminateJobObject(job_, 1);  // what the program started and left running
    }
    return wait();
  }

 private:
  HANDLE process_;
  HANDLE job_;
};

// A job whose processes the system ends when its last handle closes, which
// happens when this process ends in any way.
HANDLE makeJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

class WinLauncher final : public ProcessLauncher {
 public:
  using ProcessLauncher::start;
  Result<std::unique_ptr<ChildProcess>> start(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const StartOptions& options) override {
    const std::wstring path = win32::widen(program);
    // The program's own name is read without backslash escapes: only quoted.
    std::wstring line = L"\"" + path + L"\"";
    for (const auto& a : args) line += L" " + commandLineArgument(win32::widen(a));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    HANDLE errorFile = INVALID_HANDLE_VALUE;
    BOOL inherit = FALSE;
    if (!options.errorOutput.empty()) {
      SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
      errorFile =
          CreateFileW(win32::widen(options.errorOutput).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                      &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (errorFile == INVALID_HANDLE_VALUE) {
        return failure("The program " + program + " could not be started: " + options.errorOutput +
                       " could not be made: " + win32::reasonText(GetLastError()) + ".");
      }
      startup.dwFlags |= STARTF_USESTDHANDLES;
      startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
      startup.hStdError = errorFile;
      inherit = TRUE;
    }
    PROCESS_INFORMATION info = {};
    const bool started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, inherit,
                                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &info);
    const DWORD startFault = GetLastError();
    if (errorFile != INVALID_HANDLE_VALUE) CloseHandle(errorFile);
    if (!started) {
      return failure("The program " + program +
                     " could not be started: " + win32::reasonText(startFault) + ".");
    }
    // The program and what it starts go when this process goes: the job
    // kills its processes when its last handle, held by the child's object
    // in this process, closes.
    HANDLE job = makeJob();
    if (job && !AssignProcessToJobObject(job, info.hProcess)) {
      CloseHandle(job);
      job = nullptr;  // a job that allows no nesting: the program alone, then
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    return std::make_unique<WinChild>(info.hProcess, job);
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

std::string currentProgramPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return win32::narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace merpsion::platform
