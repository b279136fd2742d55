// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in's parsers and its commands against directories playing the
// palmtop and the PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "rcom/stand_in.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion::rcom {
namespace {

using testing::fileNames;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

TEST(RcomIni, SubstAndPsionLines) {
  std::vector<std::string> problems;
  const Config c = parseConfig(
      "[link]\r\nsubst = m: REM::M:\r\nSUBST = N: REM::c:\r\npsion M = palm/m\r\n"
      "Psion c=/abs/c \r\nsubst short\r\npsion = x\r\nsubst = q: REM::M:\r\n",
      problems);
  EXPECT_EQ(c.substs.at('m'), 'M');
  // The line gives N and c, so this checks that the PC letter is lowered and the Psion letter
  // raised.
  EXPECT_EQ(c.substs.at('n'), 'C');
  // Two PC letters, m and q, may stand for the same Psion drive.
  EXPECT_EQ(c.substs.at('q'), 'M');
  EXPECT_EQ(c.psionDirs.at('M'), "palm/m");
  // The "=" has no blanks around it here, and the blank at the end of the line is trimmed off.
  EXPECT_EQ(c.psionDirs.at('C'), "/abs/c");
  // The two are "subst short", which ends before character 17, and "psion = x", which has no drive
  // letter. The [link] line is ignored and does not count.
  EXPECT_EQ(problems.size(), 2u);
}

TEST(RcomCommand, ParsesTheThreeForms) {
  std::string error;
  struct Case {
    const char* line;
    bool ok;
    Command::Kind kind;
    std::vector<std::string> paths;
  } cases[] = {
      {"del m:\\merpsion\\msg*.msg\r", true, Command::Kind::Del, {"m:\\merpsion\\msg*.msg"}},
      {"COPY \"/a b/*.*\" m:\\merpsion", true, Command::Kind::Copy, {"/a b/*.*", "m:\\merpsion"}},
      {"dir/w m:\\x\\*.lst > /w/l.txt", true, Command::Kind::DirW, {"m:\\x\\*.lst", "/w/l.txt"}},
      {"dir /w m:\\x\\*.lst >\"/w x/l.txt\"",
       true,
       Command::Kind::DirW,
       {"m:\\x\\*.lst", "/w x/l.txt"}},
      {"copy a", false, Command::Kind::Copy, {}},
      {"copy a b c", false, Command::Kind::Copy, {}},
      {"del \"open", false, Command::Kind::Del, {}},
      {"dir/w a b", false, Command::Kind::DirW, {}},
      {"format c:", false, Command::Kind::Del, {}},
      {"del \"\"", false, Command::Kind::Del, {}},
  };
  // A case that must fail needs a reason in error; its kind and paths are fillers that are not
  // compared.
  for (const auto& c : cases) {
    const auto cmd = parseCommand(c.line, error);
    ASSERT_EQ(cmd.has_value(), c.ok) << c.line;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.line;
      continue;
    }
    EXPECT_EQ(cmd->kind, c.kind) << c.line;
    EXPECT_EQ(cmd->paths, c.paths) << c.line;
  }
  // A line of blanks and a CR yields no command but also no error, which is how runFile's callers
  // can have blank lines without failures.
  EXPECT_FALSE(parseCommand("  \r", error));
  EXPECT_TRUE(error.empty());
}

// A temporary directory with palm as drive M and pc as the other side. The order of the members
// matters: dir must be built before standIn, whose constructor arguments use its path.
struct Palmtop {
  TempDir dir;
  StandIn standIn;
  std::string palm() const { return dir.file("palm"); }
  std::string pc() const { return dir.file("pc"); }
  static Config config(const std::string& base) {
    std::vector<std::string> problems;
    return parseConfig("subst = m: REM::M:\r\npsion M = " + base + "/palm\r\n", problems);
  }
  Palmtop() : standIn(config(dir.path()), dir.path()) {
    // The directory is spelled Merpsion while the commands below write merpsion or MERPSION, so
    // they succeed only if the letter case is ignored.
    std::filesystem::create_directories(palm() + "/Merpsion");
    std::filesystem::create_directories(pc());
  }
  std::vector<std::string> run(const std::string& text) {
    std::vector<std::string> failures;
    standIn.runFile(text, failures);
    return failures;
  }
};

// The four lines run in order like a transfer: clear the old messages, delete a list, copy the new
// files over, then list the result into a file on the PC side.
TEST(RcomRun, CopiesDeletesAndListsWithoutRegardToCase) {
  Palmtop p;
  writeBytes(p.pc() + "/msg00001.msg", std::string(1234, 'x'));
  writeBytes(p.pc() + "/grouplst.lst", "abc");
  // This upper-case name must fall to the lower-case pattern msg*.msg, while rep0001.rep matches
  // no del line and has to stay.
  writeBytes(p.palm() + "/Merpsion/MSG00009.MSG", "old");
  writeBytes(p.palm() + "/Merpsion/rep0001.rep", "keep");
  const auto failures = p.run(
      "del m:\\merpsion\\msg*.msg\r\n"
      "del m:\\MERPSION\\newsgrp.lst\r\n"
      "copy " +
      p.pc() +
      "/*.* m:\\merpsion\r\n"
      "dir/w m:\\merpsion\\*.msg > " +
      p.pc() + "/l.txt\r\n");
  // The streamed front() is evaluated only when the check fails, that is, when there is an entry.
  // It also shows that deleting newsgrp.lst, which does not exist, is not a failure.
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(fileNames(p.palm() + "/Merpsion"),
            (std::vector<std::string>{"grouplst.lst", "msg00001.msg", "rep0001.rep"}));
  const std::string listing = readBytes(p.pc() + "/l.txt");
  EXPECT_NE(listing.find("msg00001.msg"), std::string::npos);
  // One file matches *.msg, so its 1234 bytes are the whole sum; the 3 bytes of grouplst.lst must
  // not be added.
  EXPECT_NE(listing.find("1 file(s)          1,234 bytes\r\n"), std::string::npos) << listing;
}

// The cases cover leading groups of one, two and three digits, and both sides of the first
// separator at 999 and 1000.
TEST(RcomListing, ThousandsSeparatorsForEveryLength) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {12345678, "12,345,678"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(withThousands(n), text) << n;
}

// A del line names one file: it is deleted in any letter case, a name that
// is a directory or missing is left alone, and the other files stay.
TEST(RcomRun, DelOfOneNameDeletesThatFileOnly) {
  Palmtop p;
  // The files are rep0.rep to rep49.rep, so rep7.rep and rep8.rep exist and rep77.rep does not.
  for (int i = 0; i < 50; ++i)
    writeBytes(p.palm() + "/Merpsion/rep" + std::to_string(i) + ".rep", "r");
  std::filesystem::create_directories(p.palm() + "/Merpsion/rep99.rep");
  const auto failures = p.run(
      "del m:\\merpsion\\REP7.REP\r\n"
      "del m:\\merpsion\\rep8.rep\r\n"
      "del m:\\merpsion\\rep77.rep\r\n");
  EXPECT_TRUE(failures.empty()) << failures.front();
  const auto names = fileNames(p.palm() + "/Merpsion");
  EXPECT_EQ(names.size(), 49u);  // 48 replies and the directory
  EXPECT_EQ(std::count(names.begin(), names.end(), "rep7.rep"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "rep8.rep"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "rep99.rep"), 1);
}

// Seven lines run and the first six must fail: two paths that climb with "..", a drive that is not
// mapped, a missing source file, a missing directory and an unknown command. The last line must
// still copy rep1.rep.
TEST(RcomRun, FailuresAreReportedAndTheRunGoesOn) {
  Palmtop p;
  writeBytes(p.palm() + "/Merpsion/rep1.rep", "r");
  writeBytes(p.dir.file("outside.txt"), "secret");
  const auto failures = p.run(
      "del m:\\merpsion\\..\\..\\outside.txt\r\n"
      "copy m:\\..\\outside.txt " +
      p.pc() +
      "\r\n"
      "copy z:\\x " +
      p.pc() +
      "\r\n"
      "copy m:\\merpsion\\nofile.rep " +
      p.pc() +
      "\r\n"
      "dir/w m:\\gone\\*.* > " +
      p.pc() +
      "/l.txt\r\n"
      "bogus\r\n"
      "copy m:\\merpsion\\REP*.REP " +
      p.pc() + "\r\n");
  ASSERT_EQ(failures.size(), 6u);
  EXPECT_EQ(failures[0].rfind("line 1:", 0), 0u);
  EXPECT_EQ(readBytes(p.dir.file("outside.txt")), "secret");
  // A single name here shows three things: the last copy ran, outside.txt was not copied, and the
  // failed dir/w left no listing behind.
  EXPECT_EQ(fileNames(p.pc()), (std::vector<std::string>{"rep1.rep"}));
}

TEST(RcomRun, SymbolicLinksOnThePalmtopAreNotFollowed) {
  MERPSION_POSIX_ONLY("symbolic links, which need a privilege on Windows");
  Palmtop p;
  writeBytes(p.dir.file("outside.txt"), "secret");
  // The link's own name matches rep*.rep, so the copy must pass over it because it is a link and
  // not because of its name.
  std::filesystem::create_symlink(p.dir.file("outside.txt"), p.palm() + "/Merpsion/rep9.rep");
  // This link leads back to the directory that holds outside.txt, so following it would let the
  // del line reach that file.
  std::filesystem::create_directory_symlink(p.dir.path(), p.palm() + "/up");
  const auto failures = p.run("copy m:\\merpsion\\rep*.rep " + p.pc() +
                              "\r\n"
                              "del m:\\up\\outside.txt\r\n");
  // Passing over a link is not reported: the pattern simply finds nothing to copy, and the del
  // line finds nothing to delete.
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(fileNames(p.pc()).empty());
  EXPECT_EQ(readBytes(p.dir.file("outside.txt")), "secret");
}

// Both ways of writing to the palmtop are tried, a copied file and a dir/w listing. The listing
// names the link in upper case, so the link has to be recognised in any spelling.
TEST(RcomRun, NothingIsWrittenThroughASymbolicLinkOnThePalmtop) {
  MERPSION_POSIX_ONLY("symbolic links, which need a privilege on Windows");
  Palmtop p;
  writeBytes(p.dir.file("outside.txt"), "secret");
  writeBytes(p.pc() + "/grouplst.lst", "new list");
  std::filesystem::create_symlink(p.dir.file("outside.txt"), p.palm() + "/Merpsion/grouplst.lst");
  const auto failures = p.run("copy " + p.pc() +
                              "/grouplst.lst m:\\merpsion\r\n"
                              "dir/w " +
                              p.pc() + "/*.lst > m:\\merpsion\\GROUPLST.LST\r\n");
  // Unlike the skipped links when reading, a refused write is a failure, one for each line.
  EXPECT_EQ(failures.size(), 2u);
  EXPECT_EQ(readBytes(p.dir.file("outside.txt")), "secret");
}

// Links inside a drive are not followed, but the directory that rcom.ini names for the drive may
// itself be a link.
TEST(RcomRun, ADriveDirectoryNamedThroughASymbolicLinkIsUsed) {
  MERPSION_POSIX_ONLY("symbolic links, which need a privilege on Windows");
  TempDir dir;
  std::filesystem::create_directories(dir.file("real/merpsion"));
  std::filesystem::create_directory_symlink(dir.file("real"), dir.file("palm"));
  writeBytes(dir.file("real/merpsion/rep1.rep"), "r");
  std::vector<std::string> problems;
  // The directory "palm" is relative, so it is found only if the base directory passed as the
  // second argument is put in front of it.
  StandIn standIn(parseConfig("subst = m: REM::M:\r\npsion M = palm\r\n", problems), dir.path());
  std::vector<std::string> failures;
  standIn.runFile("copy m:\\merpsion\\rep*.rep " + dir.path() + "\r\n", failures);
  // The streamed value is chosen by a test so that front() is not called on an empty list.
  EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : failures.front());
  EXPECT_EQ(readBytes(dir.file("rep1.rep")), "r");
}

}  // namespace
}  // namespace merpsion::rcom
