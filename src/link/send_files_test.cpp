// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/send_files.h"

#include <gtest/gtest.h>

#include "link/fake_link.h"
#include "link/rcom_link.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using testing::fileNames;
using testing::LinkFixture;
using testing::readBytes;
using testing::RecordingUi;
using testing::TempDir;
using testing::writeBytes;

// The four lists of an export without messages: a whole set a send takes.
void writeWholeSet(const std::string& dir) {
  // Only lists not yet there are written, so a case's own list contents stay.
  for (const char* list : {"grouplst.lst", "groups.lst", "subjects.lst", "newsgrp.lst"})
    if (!platform::isRegularFile(dir + "/" + list)) writeBytes(dir + "/" + list, "");
}

// "12, 345" gives 12, since the comma has no digit right behind it; ",5" gives 0, since none
// stands before it. "File(s)" is not found because the search minds letter case, and a number too
// large for 64 bits stops at the maximum.
TEST(ListingTotal, ReadsTheNumberAfterFileS) {
  struct Case {
    const char* text;
    std::uint64_t total;
  } cases[] = {
      {"        3 file(s)         12,345 bytes\r\n", 12345},
      {"        3 file(s)         12,399 bytes\r\n", 12399},
      {"3 file(s) 12.345 bytes", 12345},
      {"3 file(s)\t 1 234 567 bytes", 1234567},
      {"3 file(s) 0 bytes\r\n4 file(s) 99 bytes\r\n", 0},  // the first such line
      {" Directory\r\n\r\n  1 File(s)  99 bytes\r\n", 0},
      {"no summary", 0},
      {"", 0},
      {"1 file(s) 12, 345", 12},
      {"1 file(s) ,5", 0},
      {"1 file(s) 99999999999999999999999999", UINT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(listingTotalOfText(c.text), c.total) << c.text;
}

// A listing that cannot be read is a failure with the system's reason; one
// without its totals line is read, and holds no total.
TEST(ListingTotal, AnUnreadableListingIsToldApartFromOneWithoutTotals) {
  TempDir dir;
  const std::string missing = dir.file("listing.txt");
  const auto unread = readListingTotal(missing);
  ASSERT_FALSE(unread);
  // The file has not been written yet, so the reason must name the path and go on to the system's
  // words.
  EXPECT_NE(unread.reason().find(missing + " could not be read: "), std::string::npos)
      << unread.reason();
  writeBytes(missing, "Directory of M:\\MERPSION\r\n");
  const auto noTotal = readListingTotal(missing);
  ASSERT_TRUE(noTotal) << noTotal.reason();
  // The first * opens the Result; what is left is an optional, which must be empty.
  EXPECT_FALSE(*noTotal);
}

TEST(SendCommands, TheTenLinesWithBlanksQuoted) {
  LinkFixture f;
  // The blank in this path is what calls for quotes; the work directory has none and stays bare.
  // Only command strings are compared, so neither directory has to exist.
  f.state.outgoingDir = "/pc/top si";
  f.state.workDir = "/pc/files";
  const std::string sep(1, platform::kSeparator);
  // Order counts: the old set is deleted before the copy, and the listings come last so that they
  // show the result. They run palmtop then PC, messages then lists, the order of kListingFiles.
  EXPECT_EQ(sendCommands(f.state, 'm'),
            (std::vector<std::string>{
                "del m:\\merpsion\\msg*.msg", "del m:\\merpsion\\newsgrp.lst",
                "del m:\\merpsion\\subjects.lst", "del m:\\merpsion\\groups.lst",
                "del m:\\merpsion\\grouplst.lst", "copy \"/pc/top si" + sep + "*.*\" m:\\merpsion",
                "dir/w m:\\merpsion\\*.msg > /pc/files" + sep + "psimsize.txt",
                "dir/w \"/pc/top si" + sep + "*.msg\" > /pc/files" + sep + "tomsize.txt",
                "dir/w m:\\merpsion\\*.lst > /pc/files" + sep + "psilsize.txt",
                "dir/w \"/pc/top si" + sep + "*.lst\" > /pc/files" + sep + "tolsize.txt"}));
}

// The name and bytes pairs are the files in each place before the send; verified says whether the
// byte totals should agree afterwards.
struct SendCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> outgoing, palmtop;
  bool verified;
};

TEST(SendFilesToPsion, ComparesTheTotalsAndCleansUp) {
  // The deletes name msg*.msg and the four lists, but the listings take in *.msg and *.lst. So
  // notes.msg survives and is counted: 2 bytes of messages on the palmtop against 1 on the PC. In
  // the same way other.lst makes the lists 1 against 0.
  const SendCase cases[] = {
      {"export replaces the old one",
       {{"msg00001.msg", std::string(3000, 'a')},
        {"grouplst.lst", "g"},
        {"groups.lst", "gg"},
        {"subjects.lst", "s"},
        {"newsgrp.lst", "n"}},
       {{"MSG00007.MSG", "old"}, {"groups.lst", "old"}, {"rep0001.rep", "reply"}},
       true},
      {"foreign msg on the palmtop", {{"msg00001.msg", "a"}}, {{"notes.msg", "x"}}, false},
      {"foreign lst on the palmtop", {{"msg00001.msg", "a"}}, {{"other.lst", "x"}}, false},
  };
  for (const auto& c : cases) {
    LinkFixture f;
    for (const auto& [name, bytes] : c.outgoing)
      writeBytes(f.state.outgoingDir + "/" + name, bytes);
    writeWholeSet(f.state.outgoingDir);
    for (const auto& [name, bytes] : c.palmtop) writeBytes(f.palm() + "/" + name, bytes);
    // A listing left from an earlier run. Were its 3 bytes taken for the palmtop's messages, the
    // first case, with 3000, could not be verified.
    writeBytes(f.state.workDir + "/psimsize.txt", "stale 1 file(s) 3 bytes");
    f.playWithStandIn();
    RecordingUi ui;
    RcomLink runner(f.launcher);
    const Outcome outcome = sendFilesToPsion(f.state, ui, runner);
    EXPECT_EQ(outcome, c.verified ? Outcome::Done : Outcome::Problem) << c.what;
    // The first box is the link's, before it starts; the second tells the result.
    ASSERT_EQ(ui.boxes.size(), 2u) << c.what;
    EXPECT_EQ(ui.boxes[1].text, c.verified ? kSendCompleted : kTransferProblem) << c.what;
    EXPECT_EQ(ui.boxes[1].title, "RCOM transfer");
    EXPECT_EQ(ui.boxes[1].icon, BoxIcon::Information);
    // The progress area says how the totals came out.
    ASSERT_FALSE(ui.lines.empty()) << c.what;
    if (c.verified)
      EXPECT_TRUE(ui.lines.back().ends_with(" bytes sent, the byte totals agree"))
          << ui.lines.back();
    else
      EXPECT_TRUE(ui.lines.back().starts_with("The byte totals differ: messages "))
          << ui.lines.back();
    // Neither the listings nor the command file may stay behind, whether or not the totals agreed.
    EXPECT_TRUE(fileNames(f.state.workDir).empty()) << c.what;
    // The new files must have arrived even where the totals differ.
    for (const auto& [name, bytes] : c.outgoing) EXPECT_EQ(readBytes(f.palm() + "/" + name), bytes);
    EXPECT_EQ(testing::entryCount(f.palm(), "MSG00007.MSG"), 0);
  }
}

TEST(SendFilesToPsion, AListingTheLinkProgramDidNotWriteIsAProblem) {
  LinkFixture f;
  writeWholeSet(f.state.outgoingDir);
  // The link program ends before it lists anything: all four totals would be 0.
  f.launcher.play = [](const std::string&) { return 1; };
  RecordingUi ui;
  RcomLink runner(f.launcher);
  EXPECT_EQ(sendFilesToPsion(f.state, ui, runner), Outcome::Problem);
  // The value play returns is the program's exit status, and it is added to the general text.
  EXPECT_EQ(ui.boxes.back().text,
            std::string(kTransferProblem) + ": RCOM ended with exit status 1");
}

TEST(SendFilesToPsion, TotalsDifferingAfterASeparatorAreAProblem) {
  LinkFixture f;
  writeWholeSet(f.state.outgoingDir);
  f.launcher.play = [&f](const std::string&) {
    // In the order of kListingFiles: messages on the palmtop and on the PC, then lists likewise.
    // Reading that stopped at the comma would see 12 twice and call the copy good.
    const char* totals[] = {"12,345", "12,399", "7", "7"};
    for (int i = 0; i < 4; ++i)
      writeBytes(f.state.workDir + "/" + kListingFiles[i],
                 std::string("   2 file(s)  ") + totals[i] + " bytes\r\n");
    return 0;
  };
  RecordingUi ui;
  RcomLink runner(f.launcher);
  EXPECT_EQ(sendFilesToPsion(f.state, ui, runner), Outcome::Problem);
  EXPECT_EQ(ui.boxes.back().text, kTransferProblem);
}

// A listing the link program did not write leaves the copy unchecked, and
// the line that says so is followed by the listing's name and the reason it
// could not be read.
TEST(SendFilesToPsion, AListingThatCannotBeReadIsToldWithItsReason) {
  LinkFixture f;
  writeWholeSet(f.state.outgoingDir);
  f.launcher.play = [&f](const std::string&) {
    // Three listings are written and agree as far as they go; the fourth, the PC's lists, is left
    // out.
    for (int i = 0; i < 3; ++i)
      writeBytes(f.state.workDir + "/" + kListingFiles[i], "   2 file(s)  7 bytes\r\n");
    return 0;
  };
  RecordingUi ui;
  RcomLink link(f.launcher);
  EXPECT_EQ(sendFilesToPsion(f.state, ui, link), Outcome::Problem);
  EXPECT_EQ(ui.boxes.back().text, kTransferProblem);
  const std::string unread = platform::joinPath(f.state.workDir, kListingFiles[3]);
  bool told = false;
  // The two lines must stand next to each other, so the loop ends one short of the last line.
  for (std::size_t i = 0; i + 1 < ui.lines.size(); ++i)
    told = told || (ui.lines[i] ==
                        "A listing of the transfer did not arrive: the copy could not be checked" &&
                    ui.lines[i + 1].starts_with("The listing " + unread + " could not be read: "));
  EXPECT_TRUE(told);
}

// A listing that proves nothing (empty, or without a number after
// "file(s)") never lets a send that copied nothing count as completed.
TEST(SendFilesToPsion, AListingWithoutItsTotalsLineIsAProblem) {
  // In the last text the 0 stands before "file(s)", where it counts files, not bytes. All four
  // listings are alike, so if a missing total were read as 0 they would agree.
  for (const char* listing : {"", "Directory of M:\\MERPSION\r\n", "   0 file(s)\r\n"}) {
    LinkFixture f;
    writeWholeSet(f.state.outgoingDir);
    f.launcher.play = [&f, listing](const std::string&) {
      for (const char* name : kListingFiles) writeBytes(f.state.workDir + "/" + name, listing);
      return 0;
    };
    RecordingUi ui;
    RcomLink link(f.launcher);
    EXPECT_EQ(sendFilesToPsion(f.state, ui, link), Outcome::Problem) << listing;
    EXPECT_EQ(ui.boxes.back().text, kTransferProblem) << listing;
  }
}

// A link that cannot tell the drive's free space warns by the drive's size.
TEST(SendFilesToPsion, ASetLargerThanTheDriveIsWarnedOfBeforeSending) {
  LinkFixture f;
  writeBytes(f.state.outgoingDir + "/msg00001.msg", std::string(3000, 'm'));
  writeWholeSet(f.state.outgoingDir);
  // The set is 3000 bytes, as the added lists are empty, and the drive 2 * 1024 = 2048. The box
  // rounds up to whole K: (3000 + 1023) / 1024 gives 3.
  f.state.settings.drivekb = 2;
  f.playWithStandIn();
  RecordingUi ui;
  ui.answers = {BoxAnswer::Cancel};
  RcomLink link(f.launcher);
  EXPECT_EQ(sendFilesToPsion(f.state, ui, link), Outcome::Cancelled);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            "The set is 3K, more than the Psion's drive M holds (2K; drivekb in merpsion.ini "
            "sets the drive's size). Send it anyway?");
  // Cancelling at the size warning must come before the link program is started.
  EXPECT_TRUE(f.launcher.starts.empty());
  // One answer for the size warning, one for the link's own box.
  ui.answers = {BoxAnswer::Ok, BoxAnswer::Ok};
  EXPECT_EQ(sendFilesToPsion(f.state, ui, link), Outcome::Done);
  // Without drivekb the model's drive: a Series 3a's M holds the set.
  f.state.settings.drivekb = 0;
  EXPECT_EQ(driveCapacity(f.state.settings), 2048u * 1024);
  // The boxes of the earlier sends are still in the list, so only the growth is checked; a size
  // warning would make it three.
  const std::size_t before = ui.boxes.size();
  EXPECT_EQ(sendFilesToPsion(f.state, ui, link), Outcome::Done);
  EXPECT_EQ(ui.boxes.size(), before + 2);  // connect, completed
}

// Without drivekb, each model's drive at its largest, from the table of
// models; a drive no model has counts as a Series 3a's internal drive.
TEST(SendFilesToPsion, TheDriveSizeWithoutDrivekbIsTheModels) {
  // Drive Z is in no model's table and so gets the fallback of 2048.
  struct Case {
    int screenwidth, psion5flag;
    const char* drive;
    std::uint64_t kb;
  } cases[] = {
      {80, 0, "M", 2048},  {80, 0, "A", 8192},  {80, 0, "B", 8192},
      {40, 0, "M", 1024},  {40, 0, "A", 8192},  {80, 1, "C", 16384},
      {80, 1, "D", 65536}, {40, 1, "C", 16384}, {80, 0, "Z", 2048},
  };
  for (const Case& c : cases) {
    // drivekb keeps its default, which must not be above 0, or driveCapacity would use it and
    // never look at the model.
    Settings s;
    s.screenwidth = c.screenwidth;
    s.psion5flag = c.psion5flag;
    s.psiondrive = c.drive;
    EXPECT_EQ(driveCapacity(s), c.kb * 1024)
        << c.screenwidth << "/" << c.psion5flag << " " << c.drive;
  }
}

TEST(SendFilesToPsion, NotFoundAndCancelShowNothingMore) {
  LinkFixture f;
  writeWholeSet(f.state.outgoingDir);
  RecordingUi ui;
  // The set is empty, so no size warning comes first and this answers the link's box.
  ui.answers = {BoxAnswer::Cancel};
  RcomLink runner(f.launcher);
  EXPECT_EQ(sendFilesToPsion(f.state, ui, runner), Outcome::Cancelled);
  EXPECT_EQ(ui.boxes.size(), 1u);
  // A cancelled run returns before the command file is removed, so that file is still there.
  EXPECT_EQ(fileNames(f.state.workDir), (std::vector<std::string>{"merpsion.bat"}));
  // With the program gone, the second send fails before it asks anything: one more box, two in
  // all.
  ASSERT_TRUE(platform::removeFile(testing::programFile(f.dir.file("rcom"), "rcom")));
  EXPECT_EQ(sendFilesToPsion(f.state, ui, runner), Outcome::Problem);
  EXPECT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes.back().text,
            "RCOM not found: " + testing::programFile(f.dir.file("rcom"), "rcom"));
}

TEST(SendFilesToPsion, ASetThatIsNotWholeIsRefusedAndThePalmtopKept) {
  const std::vector<std::vector<std::string>> sets = {
      {},                                                             // empty
      {"grouplst.lst", "groups.lst", "msg00001.msg"},                 // lists missing
      {"grouplst.lst", "groups.lst", "subjects.lst", "newsgrp.lst"},  // msg00001.msg missing
  };
  for (const auto& names : sets) {
    LinkFixture f;
    // The line in grouplst.lst is what makes the third set incomplete: all four lists are there,
    // but the message it calls for is not. With empty lists the same files would be a whole set.
    for (const auto& name : names)
      writeBytes(f.state.outgoingDir + "/" + name,
                 name == "grouplst.lst" ? "0000000 001 *  1 g\r\n" : "x");
    writeBytes(f.palm() + "/msg00001.msg", "old");
    f.playWithStandIn();
    RecordingUi ui;
    RcomLink runner(f.launcher);
    EXPECT_EQ(sendFilesToPsion(f.state, ui, runner), Outcome::Problem);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, kNoWholeSet);
    EXPECT_TRUE(f.launcher.starts.empty());
    EXPECT_EQ(readBytes(f.palm() + "/msg00001.msg"), "old");
    // Refusing must leave the outgoing directory with as many files as before.
    EXPECT_EQ(fileNames(f.state.outgoingDir).size(), names.size());
  }
}

}  // namespace
}  // namespace merpsion
