// SPDX-License-Identifier: GPL-3.0-or-later
// A whole-cycle workspace for tests that run the programs as processes: a
// program directory set up on a store, the rcom stand-in in its own directory
// with rcom.ini mapping drive M to a directory playing the palmtop.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "storemaker/store_maker.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion::testing {

// A store with the usual "INI Info" records and no message table.
inline storemaker::StoreContents emptyStore() {
  storemaker::StoreContents contents;
  contents.iniInfo = storemaker::iniRecords("Test User", "test@example.org", "42", "n", {});
  return contents;
}

// A program directory set up on a store directory holding the fixture, with
// no link program: enough for get-messages.
struct StoreWorkspace {
  TempDir dir;
  std::string store = dir.file("merrow");
  std::string program = dir.file("prog");
  explicit StoreWorkspace(const storemaker::StoreContents& contents) {
    storemaker::writeStore(store, contents);
    std::filesystem::create_directories(program);
    const auto r =
        runProcess(builtProgram("merpsion-cli"), {"setup", "--merrowdir", store}, program);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
  std::string outgoing() const { return program + "/topsion"; }
  std::string out(const std::string& name) const { return outgoing() + "/" + name; }
};

struct CycleWorkspace {
  TempDir dir;
  std::string storeDir = dir.file("store");
  std::string storePath = storeDir + "/merrow.mdb";
  std::string prog = dir.file("prog");
  std::string rcomdir = dir.file("rcom");
  std::string palmDrive = dir.file("palm");
  std::string palm = dir.file("palm/merpsion");
  std::string outgoing = prog + "/topsion";
  std::string incoming = prog + "/frompsi";
  std::string work = prog + "/files";

  explicit CycleWorkspace(const std::string& rcomIni = "subst = m: REM::M:\r\n")
      : CycleWorkspace(emptyStore(), rcomIni) {}
  explicit CycleWorkspace(const storemaker::StoreContents& contents,
                          const std::string& rcomIni = "subst = m: REM::M:\r\n") {
    storemaker::writeStore(storeDir, contents);
    std::filesystem::create_directories(prog);
    std::filesystem::create_directories(palm);
    installRcom(rcomdir, rcomIni);
    const auto r = cli({"setup", "--merrowdir", storeDir, "--rcomdir", rcomdir});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
  void installRcom(const std::string& where, const std::string& rcomIni) const {
    std::filesystem::create_directories(where);
    std::filesystem::copy_file(builtProgram("rcom"),
                               where + "/rcom" + std::string(platform::kProgramSuffix),
                               std::filesystem::copy_options::overwrite_existing);
    writeBytes(where + "/rcom.ini", rcomIni + "psion M = " + palmDrive + "\r\n");
  }
  // Puts in the stand-in's place a link program that has the real stand-in
  // (moved to rcom/real) carry out its command file, only the first line of
  // it when firstLineOnly, and then ends with exitStatus, or as a killed
  // program does when that is kKilledStatus: a /bin/sh script on POSIX, the
  // program merpsion-rcom-dies (told how by rcom-dies.txt) on Windows.
  void replaceRcomWithOneThatEnds(bool firstLineOnly, int exitStatus) const {
    const bool killed = exitStatus == kKilledStatus;
#ifdef _WIN32
    installRcom(rcomdir + "/real", "subst = m: REM::M:\r\n");
    std::filesystem::copy_file(builtProgram("merpsion-rcom-dies"), programFile(rcomdir, "rcom"),
                               std::filesystem::copy_options::overwrite_existing);
    writeBytes(rcomdir + "/rcom-dies.txt", std::string(firstLineOnly ? "1" : "all") + " " +
                                               (killed ? "killed" : std::to_string(exitStatus)));
#else
    replaceRcomWithScript(std::string(firstLineOnly
                                          ? "head -n 1 \"$2\" > \"$2.part\"\n\"$REAL\" \"$1\" "
                                            "\"$2.part\"\nrm -f \"$2.part\"\n"
                                          : "\"$REAL\" \"$1\" \"$2\"\n") +
                          (killed ? "kill -9 $$\n" : "exit " + std::to_string(exitStatus) + "\n"));
#endif
  }
  // Puts in the stand-in's place a link program that has the real stand-in
  // (moved to rcom/real) carry out the first line of its command file, then
  // removes the directory removed with all it holds, then has the real one
  // carry out the other lines, and ends as that one ended.
  void replaceRcomWithOneThatRemovesAfterTheFirstLine(const std::string& removed) const {
#ifdef _WIN32
    installRcom(rcomdir + "/real", "subst = m: REM::M:\r\n");
    std::filesystem::copy_file(builtProgram("merpsion-rcom-dies"), programFile(rcomdir, "rcom"),
                               std::filesystem::copy_options::overwrite_existing);
    writeBytes(rcomdir + "/rcom-dies.txt", "split " + removed);
#else
    replaceRcomWithScript(
        "head -n 1 \"$2\" > \"$2.a\"; tail -n +2 \"$2\" > \"$2.b\"\n"
        "\"$REAL\" \"$1\" \"$2.a\"\nrm -rf \"" +
        removed + "\"\n\"$REAL\" \"$1\" \"$2.b\"\nrm -f \"$2.a\" \"$2.b\"\n");
#endif
  }
  // Puts in the stand-in's place a link program that hangs while the file
  // rcom/hold exists: it writes its process id there and waits a minute
  // before it does anything. Without that file the real stand-in (moved to
  // rcom/real) carries out the command file.
  void replaceRcomWithOneThatHangsWhileHeld() const {
#ifdef _WIN32
    installRcom(rcomdir + "/real", "subst = m: REM::M:\r\n");
    std::filesystem::copy_file(builtProgram("merpsion-rcom-dies"), programFile(rcomdir, "rcom"),
                               std::filesystem::copy_options::overwrite_existing);
    writeBytes(rcomdir + "/rcom-dies.txt", "hold");
#else
    replaceRcomWithScript("if [ -e \"" + rcomdir + "/hold\" ]; then echo $$ > \"" + rcomdir +
                          "/hold\"; exec sleep 60; fi\nexec \"$REAL\" \"$@\"\n");
#endif
  }
#ifdef _WIN32
  // Puts merpsion-rcom-dies in the stand-in's place, told how by the text of
  // its rcom-dies.txt (one of its modes); the real one moves to rcom/real.
  // Windows only: the counterpart of replaceRcomWithScript.
  void replaceRcomWithFake(const std::string& how) const {
    installRcom(rcomdir + "/real", "subst = m: REM::M:\r\n");
    std::filesystem::copy_file(builtProgram("merpsion-rcom-dies"), programFile(rcomdir, "rcom"),
                               std::filesystem::copy_options::overwrite_existing);
    writeBytes(rcomdir + "/rcom-dies.txt", how);
  }
#endif
  // Puts a script in the stand-in's place; the real one moves to rcom/real.
  // POSIX only (a /bin/sh script).
  void replaceRcomWithScript(const std::string& body) const {
    installRcom(rcomdir + "/real", "subst = m: REM::M:\r\n");
    writeBytes(rcomdir + "/rcom", "#!/bin/sh\nREAL=\"" + rcomdir + "/real/rcom\"\n" + body);
    std::filesystem::permissions(rcomdir + "/rcom", std::filesystem::perms::owner_all |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::group_exec |
                                                        std::filesystem::perms::others_read |
                                                        std::filesystem::perms::others_exec);
  }
  ProcessResult cli(const std::vector<std::string>& args) const {
    return runProcess(builtProgram("merpsion-cli"), args, prog);
  }
  ProcessResult palmsim(const std::vector<std::string>& args) const {
    return runProcess(builtProgram("merpsion-palmsim"), args, prog);
  }
};

}  // namespace merpsion::testing
