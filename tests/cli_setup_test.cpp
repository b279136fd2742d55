// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-cli setup and the frame every command shares, run as a process.
#include <gtest/gtest.h>

#include <filesystem>

#include "storemaker/store_maker.h"
#include "support/cycle_workspace.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using testing::builtProgram;
using testing::readBytes;
using testing::runProcess;
using testing::TempDir;

// Starts merpsion-cli as a child process in a temporary directory and judges it from outside, by
// its exit status, its two output streams and the files it leaves. Status 0 is success, 1 an
// operation that failed or had nothing to work on, 2 a command line that cannot be used. The setup
// tests follow merpsion.ini from the options, or from an earlier file, to its exact bytes; the
// frame tests cover help, missing settings and the group list. The tests share only this path, so
// they can run in any order.
const std::string cli = builtProgram("merpsion-cli");

// The closing slash of the store directory is dropped, and the model siena turns into a screen
// width of 40 and a psion5flag of 0. The comparison covers the order of the keys and the CR LF
// line ends.
TEST(CliSetup, WritesTheExactSettingsFile) {
  TempDir dir;
  const auto r = runProcess(cli,
                            {"setup", "--merrowdir", "/data/merrow/", "--rcomdir", "/opt/rcom",
                             "--model", "siena", "--drive", "2"},
                            dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readBytes(dir.file("merpsion.ini")),
            "merrowdir=/data/merrow\r\nrcomdir=/opt/rcom\r\nscreenwidth=40\r\npsion5flag=0\r\n"
            "driveflag=2\r\n");
  // Setup makes no working directory; an operation makes those it needs.
  EXPECT_EQ(testing::fileNames(dir.path()),
            (std::vector<std::string>{"merpsion.ini", "merpsion.lock", "merpsion.log"}));
}

// Only the option given may change a line: the other four settings, set here to values of their
// own, must come through from the old file.
TEST(CliSetup, StartsFromTheSettingsFile) {
  TempDir dir;
  testing::writeBytes(dir.file("merpsion.ini"),
                      "merrowdir=/old\r\nrcomdir=/opt/rcom\r\nscreenwidth=80\r\n"
                      "psion5flag=1\r\ndriveflag=2\r\n");
  const auto r = runProcess(cli, {"setup", "--merrowdir", "/new"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readBytes(dir.file("merpsion.ini")),
            "merrowdir=/new\r\nrcomdir=/opt/rcom\r\nscreenwidth=80\r\npsion5flag=1\r\n"
            "driveflag=2\r\n");
}

// The disk fills while the settings are saved (a file size limit below the
// new file's size): the old file stays whole, the run says so and exits 1,
// and no half-written file is left beside it.
TEST(CliSetup, AFullDiskLeavesTheOldSettingsWhole) {
  MERPSION_POSIX_ONLY(merpsion::testing::kFullDiskIsPosixOnly);
  TempDir dir;
  const std::string old =
      "merrowdir=/old\r\nrcomdir=/opt/rcom\r\nscreenwidth=80\r\npsion5flag=1\r\ndriveflag=2\r\n";
  testing::writeBytes(dir.file("merpsion.ini"), old);
  // The old file has 78 bytes, which is also the limit. The new directory name is 29 characters
  // longer than "/old", so the new file would need 107 bytes and cannot be written whole.
  const auto r = runProcess(cli, {"setup", "--merrowdir", "/a/much/longer/database/directory"},
                            dir.path(), static_cast<long long>(old.size()));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("merpsion.ini"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(readBytes(dir.file("merpsion.ini")), old);
  // The closing dot in the prefix leaves merpsion.ini itself out and catches a temporary file with
  // any further ending.
  for (const auto& name : testing::fileNames(dir.path()))
    EXPECT_FALSE(name.starts_with("merpsion.ini.")) << name;
}

// All these command lines run in one directory, which must still be empty at the end: the
// arguments are judged before a log, a lock or a settings file is made.
TEST(CliSetup, UsageErrors) {
  TempDir dir;
  // The first entry names its type, so that the list's element type is known and the bare braces
  // after it, including the empty one, become argument lists.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"setup"},
        {"setup", "--merrowdir"},
        {"setup", "--merrowdir", "/m", "--model", "4"},
        {"setup", "--merrowdir", "/m", "--model", "5", "--drive", "3"},
        {"setup", "--merrowdir", "/m", "--extra"},
        {"setup", "--merrowdir", "/m", "--drive", "x"},
        {"setup", "--merrowdir", "/m", "--yes"},
        {"sync", "--group"},
        {"sync", "--all-groups", "--group", "g"},
        {"load-replies", "--yes"},
        {"list-groups", "extra"},
        {"help", "no-such-command"},
        {"--no-such-option"},
        {},
        {"no-such-command"}}) {
    const auto r = runProcess(cli, args, dir.path());
    // Calling back() on an empty vector is undefined, so the case without arguments gets an empty
    // label.
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args.back());
    EXPECT_NE(r.err.find("usage"), std::string::npos);
  }
  EXPECT_TRUE(testing::fileNames(dir.path()).empty());
}

// Choosing a model resets the drive: the file starts with drive 3, and model 5 without a drive
// option writes driveflag=1 and psion5flag=1. The screen width has no part in this and stays 80.
TEST(CliSetup, AModelWithoutADriveTakesItsFirstAndAStorelessDirectoryIsWarnedOf) {
  TempDir dir;
  testing::writeBytes(dir.file("merpsion.ini"),
                      "merrowdir=/old\r\nrcomdir=\r\nscreenwidth=80\r\npsion5flag=0\r\n"
                      "driveflag=3\r\n");
  std::filesystem::create_directories(dir.file("empty"));
  const auto r =
      runProcess(cli, {"setup", "--merrowdir", dir.file("empty"), "--model", "5"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // A directory without a store is only a warning, on the error stream; the settings are saved all
  // the same and the status stays 0.
  EXPECT_NE(r.err.find("holds no merrow.mdb"), std::string::npos) << r.err;
  EXPECT_EQ(readBytes(dir.file("merpsion.ini")),
            "merrowdir=" + dir.file("empty") +
                "\r\nrcomdir=\r\nscreenwidth=80\r\npsion5flag=1\r\ndriveflag=1\r\n");
  // A drive the kept model lacks is refused, and the file stays.
  const auto bad = runProcess(cli, {"setup", "--merrowdir", "/m", "--drive", "3"}, dir.path());
  // Status 1 and not 2: the command line names no model, so the clash only appears against the
  // model 5 kept in the settings file. With both options on the command line, the same pair is a
  // usage error.
  EXPECT_EQ(bad.status, 1) << bad.out << bad.err;
  EXPECT_NE(readBytes(dir.file("merpsion.ini")).find("driveflag=1"), std::string::npos);
}

// Looks for a telling piece of each answer rather than the full text. An option --help counts even
// where a value is due, as after --group, and then shows the help of the command before it.
TEST(CliFrame, HelpAndVersionAnswerWithStatusZero) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           {{"--help"}, "commands:\n  setup --merrowdir DIR"},
           {{"help"}, "  sync [--yes] [--group NAME]..."},
           {{"help", "sync"}, "usage: merpsion-cli sync [--yes]"},
           {{"sync", "--help"}, "  --all-groups "},
           {{"get-messages", "--group", "--help"}, "usage: merpsion-cli get-messages"},
           {{"list-groups", "--help"}, "unread and total counts"},
           {{"--version"}, "merpsion-cli "}}) {
    const auto r = runProcess(cli, c.args, dir.path());
    EXPECT_EQ(r.status, 0) << c.args.front();
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args.front() << "\n" << r.out;
  }
  for (const char* program : {"rcom", "merpsion-palmsim", "merpsion-storemaker"})
    for (const char* option : {"--help", "--version"}) {
      const auto r = runProcess(builtProgram(program), {option}, dir.path());
      EXPECT_EQ(r.status, 0) << program << " " << option;
      EXPECT_FALSE(r.out.empty()) << program << " " << option;
    }
  // Help and version must work in a bare directory and leave nothing in it, not even a log.
  EXPECT_TRUE(testing::fileNames(dir.path()).empty());
}

// Runs the commands first without a settings file and then with one that lacks merrowdir; both
// must lead to the same advice.
TEST(CliFrame, CommandsNeedASettingsFileAndNameTheRemedy) {
  TempDir dir;
  for (const char* settings : {"", "rcomdir=/r\r\n"}) {
    // The empty string writes no file at all. It has to come first, because the file written in
    // the second round stays in the directory.
    if (*settings) testing::writeBytes(dir.file("merpsion.ini"), settings);
    for (const char* command : {"load-replies", "sync", "list-groups"}) {
      const auto r = runProcess(cli, {command}, dir.path());
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_NE(r.err.find("run merpsion-cli setup --merrowdir DIR (or Setup in the window)"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.out, "") << r.out;  // a cron line's >/dev/null keeps the problem
    }
  }
  // The one file present is the one the test wrote: a command without usable settings makes no log
  // or lock.
  EXPECT_EQ(testing::fileNames(dir.path()), std::vector<std::string>{"merpsion.ini"});
}

// The three commands run one after another in the same program directory, so a working directory
// made by any of them would show in the final listing.
TEST(CliFrame, AnOperationThatDidNothingLeavesNoWorkingDirectory) {
  testing::StoreWorkspace ws(testing::emptyStore());
  // No subscribed group; no link program.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"get-messages"}, {"send", "--yes"}, {"reconcile", "--yes"}}) {
    const auto r = runProcess(cli, args, ws.program);
    EXPECT_EQ(r.status, 1) << r.out;
  }
  EXPECT_EQ(testing::fileNames(ws.program),
            (std::vector<std::string>{"merpsion.ini", "merpsion.lock", "merpsion.log"}));
}

// Groups appear in the order of the subscription, not of the alphabet, and one without a table is
// still listed. Mail holds an unread message here but is no newsgroup, so it must not appear.
TEST(CliFrame, ListGroupsCountsUnreadAndAll) {
  storemaker::StoreContents contents = testing::emptyStore();
  contents.iniInfo = storemaker::iniRecords("T", "t@x", "1", "", {"g.one", "g.none", "g.two"});
  storemaker::MessageRecord read, unread;
  read.read = 1;
  unread.read = 0;
  // The tables carry the group names with colons for dots. One read and two unread messages in
  // g:one make "2 of 3", and the single read one in g:two makes "0 of 1".
  contents.tables = {{"Mail", {unread}}, {"g:one", {read, unread, unread}}, {"g:two", {read}}};
  testing::StoreWorkspace ws(contents);
  const auto r = runProcess(cli, {"list-groups"}, ws.program);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "Subscribed newsgroups (unread of total messages):\n   g.one   2 of 3\n"
            "   g.none   (no table in the store)\n   g.two   0 of 1\n");
}

}  // namespace
}  // namespace merpsion
