// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-cli send and fetch-replies with the rcom stand-in, as processes, on
// a directory playing the palmtop.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "support/cycle_workspace.h"
#include "support/temp_dir.h"
#include "support/test_process.h"
#include "support/unreadable_file.h"

namespace merpsion {
namespace {

using testing::contains;
namespace fs = std::filesystem;
using testing::builtProgram;
using testing::fileNames;
using testing::readBytes;
using testing::runProcess;
using testing::TempDir;
using testing::writeBytes;

// The tests look for these three texts in the program's standard output, prefix included, so a
// change of wording in the program has to be made here too.
const std::string kSendDone = "RCOM transfer: File transfer from PC to Psion completed";
const std::string kFetchDone = "RCOM transfer: File transfer from Psion to PC completed";
const std::string kProblem = "RCOM transfer: There may have been a problem during file transfer";

using Workspace = testing::CycleWorkspace;

// A small export made by hand: two message files and the four lists.
void writeExport(const Workspace& w) {
  // The two bodies differ in letter and length (1502 and 902 bytes with the line end), so a
  // swapped or cut copy fails a byte comparison.
  writeBytes(w.outgoing + "/msg00001.msg", std::string(1500, 'a') + "\r\n");
  writeBytes(w.outgoing + "/msg00002.msg", std::string(900, 'b') + "\r\n");
  // Each list holds its own name as its text, so a list copied under another list's name is
  // noticed.
  for (const char* name : {"grouplst.lst", "groups.lst", "subjects.lst", "newsgrp.lst"})
    writeBytes(w.outgoing + "/" + name, std::string(name) + "\r\n");
}

// The palmtop starts with a message of an earlier export and a waiting reply. After the send the
// old message must be gone, the reply untouched, and everything else equal to the outgoing
// directory in names and bytes.
TEST(LinkCycle, SendLeavesThePalmtopEqualToTheOutgoingDirectory) {
  Workspace w;
  writeExport(w);
  // The name is in upper case while the command file deletes msg*.msg, so this also checks that
  // the delete ignores case.
  writeBytes(w.palm + "/MSG00009.MSG", "previous export");
  writeBytes(w.palm + "/rep0001.rep", "a reply not yet fetched");
  const auto r = w.cli({"send", "--yes"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "RCOM transfer: Please connect your Psion\n"));
  EXPECT_TRUE(contains(r.out, kSendDone)) << r.out;
  auto names = fileNames(w.palm);
  // The reply is not part of the export, so it is taken out before the names are compared. This
  // would also hide a lost reply, which is why its bytes are checked separately below.
  names.erase(std::remove(names.begin(), names.end(), "rep0001.rep"), names.end());
  EXPECT_EQ(names, fileNames(w.outgoing));
  for (const auto& n : fileNames(w.outgoing))
    EXPECT_EQ(readBytes(w.palm + "/" + n), readBytes(w.outgoing + "/" + n)) << n;
  EXPECT_EQ(readBytes(w.palm + "/rep0001.rep"), "a reply not yet fetched");
  // A send that ran to its end leaves no command file behind.
  EXPECT_TRUE(fileNames(w.work).empty());
}

TEST(LinkCycle, AnExtraMessageFileOnThePalmtopIsAProblem) {
  Workspace w;
  writeExport(w);
  // This name does not match msg*.msg, so the delete at the start of a send leaves it, and the
  // palmtop ends up with a .msg file that the export lacks. A leftover .rep file, by contrast,
  // does not make a send fail.
  writeBytes(w.palm + "/notes.msg", "not ours");
  const auto r = w.cli({"send", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, kProblem)) << r.out;
  EXPECT_TRUE(fileNames(w.work).empty());
}

TEST(LinkCycle, RcomIniGivesThePcDriveLetter) {
  // Each case pairs an rcom.ini with the first line expected in merpsion.bat. The keyword counts
  // in any letter case, and of two lines for the same drive the last wins: n: and then q: gives
  // q:.
  struct Case {
    std::string ini;
    std::string firstLine;
  } cases[] = {
      {"SUBST = n: REM::M:\r\n", "del n:\\merpsion\\msg*.msg\r\n"},
      {"Subst = n: REM::M:\r\n", "del n:\\merpsion\\msg*.msg\r\n"},
      {"subst = n: REM::M:\r\nsubst = q: REM::M:\r\n", "del q:\\merpsion\\msg*.msg\r\n"},
  };
  // Each case gets a workspace of its own, so no command file or palmtop file of an earlier case
  // can satisfy the checks.
  for (const auto& c : cases) {
    Workspace w(c.ini);
    writeExport(w);
    writeBytes(w.palm + "/msg00001.msg", "old");
    // No terminal and no --yes: the answer is Cancel, which starts nothing.
    const auto r = w.cli({"send"});
    // A cancelled send exits with 3, apart from the 1 of a send that failed.
    EXPECT_EQ(r.status, 3) << c.ini;
    EXPECT_TRUE(contains(r.out, "RCOM transfer: Please connect your Psion")) << r.out;
    EXPECT_TRUE(contains(r.err, "(no terminal to answer on: cancelled")) << r.err;
    EXPECT_FALSE(contains(r.out, "completed"));
    // Only the start of the command file is compared, here 26 bytes with the line end; the lines
    // after the delete are left open.
    EXPECT_EQ(readBytes(w.work + "/merpsion.bat").substr(0, c.firstLine.size()), c.firstLine)
        << c.ini;
    // The delete was written to the command file but not run, so the old message is still there.
    EXPECT_EQ(fileNames(w.palm), std::vector<std::string>{"msg00001.msg"});
    // Cancelling keeps the command file, unlike a run that was started, which removes it.
    EXPECT_EQ(fileNames(w.work), std::vector<std::string>{"merpsion.bat"});
  }
  // No subst line for the chosen drive (character 17 in its own letter case):
  // RCOM would reach another drive, so nothing is written or started.
  for (const char* ini : {"subst = n: REM::m:\r\n", "[other]\r\n"}) {
    // Counted from 1, character 17 of the first text is the m after the two colons. It does not
    // equal the M of the drive, although the keyword itself may be in any case. The second text
    // has no subst line at all.
    Workspace w(ini);
    writeExport(w);
    writeBytes(w.palm + "/msg00001.msg", "old");
    const auto r = w.cli({"send", "--yes"});
    EXPECT_EQ(r.status, 1) << ini;
    EXPECT_TRUE(contains(r.err, "RCOM transfer: The palmtop drive M: has no subst line in " +
                                    platform::joinPath(w.rcomdir, "rcom.ini")))
        << r.err;
    // The refusal comes before the question, so --yes has nothing to answer.
    EXPECT_FALSE(contains(r.out, "Please connect your Psion")) << r.out;
    EXPECT_EQ(fileNames(w.palm), std::vector<std::string>{"msg00001.msg"});
    EXPECT_TRUE(fileNames(w.work).empty());
  }
  // With the letter it found, the stand-in reaches the palmtop: the run works.
  Workspace w("SUBST = n: REM::M:\r\n");
  writeExport(w);
  const auto r = w.cli({"send", "--yes"});
  EXPECT_TRUE(contains(r.out, kSendDone)) << r.out << r.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(LinkCycle, RcomMissingIsReported) {
  Workspace w;
  writeExport(w);
  fs::remove(testing::programFile(w.rcomdir, "rcom"));
  for (const char* command : {"send", "fetch-replies"}) {
    const auto r = w.cli({command, "--yes"});
    EXPECT_EQ(r.status, 1);
    // The whole error output is compared, so a second message beside this one would fail the test
    // too.
    EXPECT_EQ(r.err,
              "RCOM transfer: RCOM not found: " + testing::programFile(w.rcomdir, "rcom") + "\n")
        << command;
    // RCOM is looked for before the user is asked to connect the Psion and before a command file
    // is written.
    EXPECT_EQ(r.out.find("RCOM transfer"), std::string::npos) << command;
    EXPECT_TRUE(fileNames(w.work).empty());
  }
  // The stand-in under its installed name, linked into the directory, is
  // found there too (a copy on Windows, where a link needs a privilege).
#ifdef _WIN32
  fs::copy_file(testing::builtProgram("rcom"), testing::programFile(w.rcomdir, "merpsion-rcom"));
#else
  // The file named rcom is still absent here, so the send can succeed only through this second
  // name.
  fs::create_symlink(testing::builtProgram("rcom"), w.rcomdir + "/merpsion-rcom");
#endif
  const auto r = w.cli({"send", "--yes"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, kSendDone)) << r.out;
}

TEST(LinkCycle, ThreeRepliesArriveAndAreGoneFromThePalmtop) {
  Workspace w;
  ASSERT_EQ(w.palmsim({"reply", w.palm, "--count", "3", "--seed", "11"}).status, 0);
  writeBytes(w.palm + "/msg00001.msg", "export stays");
  // The texts are kept before the fetch, because a successful fetch deletes the replies on the
  // palmtop.
  std::vector<std::string> texts;
  for (const auto& n : fileNames(w.palm))
    if (n.rfind("rep", 0) == 0) texts.push_back(readBytes(w.palm + "/" + n));
  // The test stops here on another count, since the loop below reads texts[0] to texts[2].
  ASSERT_EQ(texts.size(), 3u);

  const auto r = w.cli({"fetch-replies", "--yes"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "   Fetching the replies from the palmtop...\nRCOM transfer: Please connect your "
            "Psion\n" +
                kFetchDone + "\n3 replies fetched\n");
  EXPECT_EQ(fileNames(w.incoming),
            (std::vector<std::string>{"rep0001.rep", "rep0002.rep", "rep0003.rep"}));
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(readBytes(w.incoming + "/rep000" + std::to_string(i + 1) + ".rep"), texts[i]);
  EXPECT_EQ(fileNames(w.palm), std::vector<std::string>{"msg00001.msg"});
  // A fetch that brought replies leaves a journal in the work directory, where a send leaves
  // nothing.
  EXPECT_EQ(fileNames(w.work), std::vector<std::string>{"journal"});

  // Nothing left: the next run completes and changes nothing.
  const auto again = w.cli({"fetch-replies", "--yes"});
  EXPECT_TRUE(contains(again.out, kFetchDone));
  EXPECT_EQ(fileNames(w.incoming).size(), 3u);
}

TEST(LinkCycle, AReplyWhoseNameClashesWithAnUnloadedOneKeepsBoth) {
  Workspace w;
  writeBytes(w.incoming + "/rep0001.rep", "To: a@b\r\nSubject: fetched earlier\r\n\r\nx\r\n");
  ASSERT_EQ(w.palmsim({"reply", w.palm, "--count", "1", "--seed", "3"}).status, 0);
  const std::string fresh = readBytes(w.palm + "/rep0001.rep");
  const auto r = w.cli({"fetch-replies", "--yes"});
  EXPECT_TRUE(contains(r.out, kFetchDone)) << r.out;
  const auto names = fileNames(w.incoming);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(readBytes(w.incoming + "/rep0001.rep"),
            "To: a@b\r\nSubject: fetched earlier\r\n\r\nx\r\n");
  // The names come sorted, and '-' sorts before '.', so names[0] is the renamed newcomer and
  // names[1] the earlier rep0001.rep, which keeps its name.
  EXPECT_EQ(readBytes(w.incoming + "/" + names[0]), fresh);  // rep0001-2.rep
  EXPECT_TRUE(fileNames(w.palm).empty());
}

TEST(LinkCycle, AReplyThatCannotBeReadIsNotDeletedOnThePalmtop) {
  if (testing::runningAsRoot()) GTEST_SKIP() << "root reads every file";
  Workspace w;
  ASSERT_EQ(w.palmsim({"reply", w.palm, "--count", "2", "--seed", "3"}).status, 0);
  // The lambda limits the life of the guard to the run: it is destroyed on return, before the
  // directories are checked.
  const auto r = [&] {
    const testing::UnreadableFile unreadable(w.palm + "/rep0002.rep");
    EXPECT_TRUE(unreadable.made());
    return w.cli({"fetch-replies", "--yes"});
  }();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, kProblem)) << r.out;
  // The first reply could be read, yet it stays as well: one failure keeps the whole batch on the
  // palmtop.
  EXPECT_EQ(fileNames(w.palm), (std::vector<std::string>{"rep0001.rep", "rep0002.rep"}));
  EXPECT_TRUE(fileNames(w.incoming).empty());  // all or nothing
}

// The link program dies after the first line of its command file.
TEST(LinkCycle, ALinkProgramThatDiesInTheMiddleOfASendIsAProblem) {
  Workspace w;
  writeExport(w);
  w.replaceRcomWithOneThatEnds(true, testing::kKilledStatus);
  const auto r = w.cli({"send", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, kProblem)) << r.out << r.err;
  EXPECT_TRUE(fileNames(w.work).empty());
}

TEST(LinkCycle, ALinkProgramThatDiesInTheMiddleOfAFetchLosesNothing) {
  Workspace w;
  ASSERT_EQ(w.palmsim({"reply", w.palm, "--count", "2", "--seed", "9"}).status, 0);
  const std::string first = readBytes(w.palm + "/rep0001.rep");
  w.replaceRcomWithOneThatEnds(true, testing::kKilledStatus);
  const auto r = w.cli({"fetch-replies", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, kProblem)) << r.out << r.err;
  EXPECT_EQ(fileNames(w.palm), (std::vector<std::string>{"rep0001.rep", "rep0002.rep"}));
  EXPECT_TRUE(fileNames(w.incoming).empty());
  EXPECT_TRUE(fileNames(w.work).empty());
  // Once the link works again both arrive, once.
  w.installRcom(w.rcomdir, "subst = m: REM::M:\r\n");
  const auto again = w.cli({"fetch-replies", "--yes"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  // A copy left over from the failed run would have clashed with the new one and shown up here as
  // a third name such as rep0001-2.rep.
  EXPECT_EQ(fileNames(w.incoming), (std::vector<std::string>{"rep0001.rep", "rep0002.rep"}));
  EXPECT_EQ(readBytes(w.incoming + "/rep0001.rep"), first);
  EXPECT_TRUE(fileNames(w.palm).empty());
}

TEST(LinkCycle, ThePalmtopDirectoryDisappears) {
  {
    Workspace w;
    writeExport(w);
    fs::remove_all(w.palmDrive);
    const auto r = w.cli({"send", "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, kProblem)) << r.out;
    // What the stand-in said reaches the user, not only its error output.
    EXPECT_TRUE(contains(r.out, "RCOM ended with exit status 1: ")) << r.out;
  }
  {
    // Gone between the copy and the listing of a fetch.
    Workspace w;
    ASSERT_EQ(w.palmsim({"reply", w.palm, "--count", "2", "--seed", "9"}).status, 0);
    w.replaceRcomWithOneThatRemovesAfterTheFirstLine(w.palmDrive);
    const auto r = w.cli({"fetch-replies", "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, kProblem)) << r.out << r.err;
    // Replies already copied by the first line are not kept in the incoming directory when the
    // fetch cannot be completed.
    EXPECT_TRUE(fileNames(w.incoming).empty());
  }
}

}  // namespace
}  // namespace merpsion
