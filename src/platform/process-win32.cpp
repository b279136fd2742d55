// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a program and waiting for it on Windows: CreateProcessW with the
// window shown normally, the program and everything it starts in one job
// object, which the system ends with this process; the end learnt from the
// process handle. A job that cannot be had leaves the program started as it
// is, with a note for the log.
#include <windows.h>

#include <string>
#include <utility>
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

// The number of processes in the job that are still running; 0 when the job
// cannot be asked.
DWORD runningIn(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr))
    return 0;
  return accounting.ActiveProcesses;
}

// The longest an end of a whole job is waited for: the system ends its
// processes one after the other.
constexpr DWORD kJobEndWaitMs = 5000;

class WinChild final : public ChildProcess {
 public:
  WinChild(HANDLE process, HANDLE job, std::string note)
      : process_(process), job_(job), note_(std::move(note)) {}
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
    if (!finished()) {
      std::vector<DWORD> ids = job_ ? processesOf(job_) : std::vector<DWORD>();
      if (ids.empty()) ids.push_back(GetProcessId(process_));
      for (const DWORD id : ids) EnumWindows(closeWindowsOf, static_cast<LPARAM>(id));
      WaitForSingleObject(process_, static_cast<DWORD>(grace.count()));
    }
    // The program and what it started and left running, which hold the
    // files of the run (its error output) until they have ended.
    if (job_ && TerminateJobObject(job_, 1)) {
      for (DWORD waited = 0; runningIn(job_) > 0 && waited < kJobEndWaitMs; waited += 10) Sleep(10);
    } else if (!finished()) {
      TerminateProcess(process_, 1);
    }
    return wait();
  }
  std::string startNote() const override { return note_; }

 private:
  HANDLE process_;
  HANDLE job_;
  std::string note_;
};

// A job whose processes the system ends when its last handle closes, which
// happens when this process ends in any way.
Result<HANDLE> makeJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return failure("no job could be made: " + win32::reasonText(GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    const DWORD fault = GetLastError();
    CloseHandle(job);
    return failure("its job could not be set to end it: " + win32::reasonText(fault));
  }
  return job;
}

// The attribute that makes a new process a member of the job as it is made
// (Windows 10 and later), so that no moment passes in which this process
// could end and leave the program outside the job. Empty where the system
// has no such attribute: the process is then assigned once made, while it is
// still suspended.
class JobAttribute {
 public:
  explicit JobAttribute(HANDLE job) : job_(job) {
    if (!job_) return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
      buffer_.clear();
      return;
    }
    if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job_, sizeof job_,
                                   nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list());
      buffer_.clear();
    }
  }
  ~JobAttribute() {
    if (!buffer_.empty()) DeleteProcThreadAttributeList(list());
  }
  JobAttribute(const JobAttribute&) = delete;
  JobAttribute& operator=(const JobAttribute&) = delete;

  // nullptr when there is none.
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return buffer_.empty() ? nullptr
                           : reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
  }

 private:
  HANDLE job_;  // the attribute points here
  std::vector<unsigned char> buffer_;
};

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
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_SHOWNORMAL;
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
      startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
      startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      startup.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
      startup.StartupInfo.hStdError = errorFile;
      inherit = TRUE;
    }
    // The program and what it starts go when this process goes: the job
    // kills its processes when its last handle, held by the child's object
    // in this process, closes; the system closes it when this process ends,
    // killed too.
    Result<HANDLE> made = makeJob();
    HANDLE job = made ? *made : nullptr;
    std::string note = made ? "" : made.reason();
    JobAttribute inJob(job);
    PROCESS_INFORMATION info = {};
    DWORD flags = CREATE_SUSPENDED;
    if (inJob.list()) {
      startup.lpAttributeList = inJob.list();
      startup.StartupInfo.cb = sizeof startup;
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    bool started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, inherit, flags,
                                  nullptr, nullptr, &startup.StartupInfo, &info);
    DWORD startFault = GetLastError();
    if (!started && inJob.list()) {
      // Refused with the job (a job this process runs in that allows no
      // other): made without it, and assigned below if it can be.
      startup.StartupInfo.cb = sizeof startup.StartupInfo;
      started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, inherit,
                               CREATE_SUSPENDED, nullptr, nullptr, &startup.StartupInfo, &info);
      startFault = GetLastError();
    }
    if (errorFile != INVALID_HANDLE_VALUE) CloseHandle(errorFile);
    if (!started) {
      if (job) CloseHandle(job);
      return failure("The program " + program +
                     " could not be started: " + win32::reasonText(startFault) + ".");
    }
    BOOL member = FALSE;
    if (job && !(IsProcessInJob(info.hProcess, job, &member) && member) &&
        !AssignProcessToJobObject(job, info.hProcess)) {
      note = "it could not join its job: " + win32::reasonText(GetLastError());
      CloseHandle(job);
      job = nullptr;
    }
    if (!note.empty()) {
      note = "The program " + program + " runs outside a job of its own (" + note +
             "): if MerPsion is ended while it runs, it may run on.";
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    return std::make_unique<WinChild>(info.hProcess, job, std::move(note));
  }
};

}  // namespace

ProcessLauncher& systemLauncher() {
  // Built at the first call and kept until the program ends, so callers hold a reference and do
  // not own it.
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
