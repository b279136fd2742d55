// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace merpsion::testing {

#ifdef _WIN32

namespace {

// Runs programs as child processes and returns their exit status and output, with a Windows and a
// POSIX body behind the same functions. startProcess sends the child's two output streams to
// temporary files, so a child that prints a lot cannot block on a full pipe before anyone reads.
// finishProcess waits, reads both files, deletes them and clears the pid, so it is called once for
// each start; killProcess, where wanted, comes between the two.
std::wstring wide(const std::string& s) {
  return platform::nativePath(s).native();
}

// One argument as the C runtime reads it back.
std::wstring quoted(const std::wstring& arg) {
  // An empty argument must be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote: there the run is doubled and one more
    // escapes the quote, so one backslash and a quote become three backslashes and a quote. Before
    // other characters the run is copied as it is.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD creation) {
  // TRUE makes the handle inheritable; without it the child could not use it as a standard handle.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &sa, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string uniqueTempPath(const char* what) {
  // The process id keeps test programs running side by side apart, the counter the calls within
  // one.
  static int counter = 0;
  return platform::pathText(fs::temp_directory_path() / ("merpsion-" + std::string(what) + "-" +
                                                         std::to_string(GetCurrentProcessId()) +
                                                         "-" + std::to_string(++counter)));
}

}  // namespace

StartedProcess startProcess(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir, long long) {
  // Only the three handles below go to the program: this process's own
  // standard handles (ctest's pipes) would otherwise be inherited too, and a
  // killed program's console host would hold them open after the test ends.
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
    if (HANDLE own = GetStdHandle(which); own && own != INVALID_HANDLE_VALUE)
      SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
  StartedProcess started;
  started.outPath = uniqueTempPath("out");
  started.errPath = uniqueTempPath("err");
  HANDLE out = inheritable(wide(started.outPath), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable(wide(started.errPath), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  // A Windows path cannot contain a quote, so plain quotes are enough here.
  std::wstring line = L"\"" + wide(program) + L"\"";
  for (const auto& a : args) line += L" " + quoted(wide(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const std::wstring where = wide(dir);
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant one.
  if (CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                     nullptr, where.c_str(), &si, &pi)) {
    CloseHandle(pi.hThread);
    started.pid = static_cast<int>(pi.dwProcessId);
    // Kept open for finishProcess; while it is open, Windows does not give the process id to
    // another process.
    started.handle = pi.hProcess;
  } else {
    // The error is read before the CloseHandle calls below, which could overwrite it.
    started.startError =
        "could not be started (Windows error " + std::to_string(GetLastError()) + ")";
  }
  CloseHandle(out);
  CloseHandle(err);
  CloseHandle(in);
  return started;
}

ProcessResult finishProcess(StartedProcess& process) {
  ProcessResult result;
  if (process.handle) {
    HANDLE h = static_cast<HANDLE>(process.handle);
    WaitForSingleObject(h, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(h, &code);
    CloseHandle(h);
    result.status = static_cast<int>(code);
  } else {
    // The same status as the POSIX child gives when execv fails.
    result.status = 127;  // could not be started
  }
  if (!process.startError.empty()) result.err = process.startError + "\n";
  // The programs' standard output is in text mode, which writes CR LF for
  // each LF; the tests read it as POSIX gives it.
  const auto lfOnly = [](std::string text) {
    std::string out;
    out.reserve(text.size());
    // Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR stays.
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
  };
  result.out = lfOnly(platform::readFile(process.outPath).value_or(""));
  // Appended, so that a start error set above stays in front.
  result.err += lfOnly(platform::readFile(process.errPath).value_or(""));
  // Temporary files of the run: one that stays is left for the system's
  // temporary directory to clear.
  (void)platform::removeFile(process.outPath);
  (void)platform::removeFile(process.errPath);
  process.pid = -1;
  process.handle = nullptr;
  return result;
}

void killProcess(const StartedProcess& process) {
  // The exit code passed here is what finishProcess later reports, matching 128 + SIGKILL on
  // POSIX. After finishProcess the handle is null and this does nothing.
  if (process.handle) TerminateProcess(static_cast<HANDLE>(process.handle), kKilledStatus);
}

void killProcess(int pid) {
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (!h) return;
  TerminateProcess(h, kKilledStatus);
  CloseHandle(h);
}

bool runningAsRoot() {
  return false;
}

void setEnvironment(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

void unsetEnvironment(const std::string& name) {
  // With _putenv_s an empty value removes the variable.
  _putenv_s(name.c_str(), "");
}

#else

namespace {
// Reads from the descriptor's current position to the end, so the caller has to rewind first.
std::string drain(int fd) {
  std::string data;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
  return data;
}
}  // namespace

StartedProcess startProcess(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir, long long fileSizeLimit) {
  StartedProcess started;
  const std::string outPath = (fs::temp_directory_path() / "merpsion-out-XXXXXX").string();
  started.outPath = outPath;
  // Both paths start as the same template; mkstemp fills in the X's in place, which makes them two
  // different files.
  started.errPath = outPath;
  started.outFd = mkstemp(started.outPath.data());
  started.errFd = mkstemp(started.errPath.data());
  const int outFd = started.outFd;
  const int errFd = started.errFd;
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves by _exit, so it neither runs the exit handlers nor flushes the buffered
    // output it copied from the test process.
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (fileSizeLimit >= 0) {
      // An ignored signal and a resource limit both survive execv, so setting them here makes them
      // hold for the program.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    const int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Returns only on failure; the child then ends with 127.
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  started.pid = pid;
  return started;
}

ProcessResult finishProcess(StartedProcess& process) {
  ProcessResult result;
  int status = 0;
  waitpid(process.pid, &status, 0);
  // A child ended by SIGKILL (9) gives 128 + 9 = 137, which is kKilledStatus.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The child's descriptors are duplicates that share this file offset, so it stands where the
  // child stopped writing. Without the rewind drain would find nothing.
  lseek(process.outFd, 0, SEEK_SET);
  lseek(process.errFd, 0, SEEK_SET);
  result.out = drain(process.outFd);
  result.err = drain(process.errFd);
  close(process.outFd);
  close(process.errFd);
  unlink(process.outPath.c_str());
  unlink(process.errPath.c_str());
  process.pid = -1;
  return result;
}

void killProcess(const StartedProcess& process) {
  // finishProcess sets pid to -1, and kill with -1 would signal every process the user may signal;
  // the test for > 0 prevents that.
  if (process.pid > 0) ::kill(process.pid, SIGKILL);
}

void killProcess(int pid) {
  if (pid > 0) ::kill(pid, SIGKILL);
}

bool runningAsRoot() {
  return ::geteuid() == 0;
}

void setEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnvironment(const std::string& name) {
  ::unsetenv(name.c_str());
}

#endif

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir, long long fileSizeLimit) {
  StartedProcess started = startProcess(program, args, dir, fileSizeLimit);
  return finishProcess(started);
}

std::string programFile(const std::string& dir, const std::string& name) {
  return platform::joinPath(dir, name + std::string(platform::kProgramSuffix));
}

std::string builtProgram(const std::string& name) {
  const char* dir = std::getenv("MERPSION_BIN_DIR");
  // A relative directory, such as the "." used when the variable is unset, is resolved by the
  // POSIX startProcess after its chdir, so against the child's directory.
  return platform::joinPath(dir ? dir : ".", name + std::string(platform::kProgramSuffix));
}

}  // namespace merpsion::testing
