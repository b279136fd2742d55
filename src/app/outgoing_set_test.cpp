// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/outgoing_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/file_trace.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::writeBytes;

// A whole set of one group whose message file says which set it is.
void writeSet(const std::string& dir, const std::string& which) {
  fs::create_directories(dir);
  writeBytes(dir + "/grouplst.lst", "0000000 001 *  1 g\r\n");
  for (const char* list : {"groups.lst", "subjects.lst", "newsgrp.lst"})
    writeBytes(dir + "/" + list, which);
  writeBytes(dir + "/msg00001.msg", which);
}

std::string setIn(const std::string& dir) {
  if (outgoingSetState(dir) != OutgoingSet::Whole) return "not whole";
  return readBytes(dir + "/msg00001.msg");
}

TEST(OutgoingSet, InstallsWholeWithOrWithoutTheExchange) {
  for (const bool exchange : {true, false}) {
    testing::TempDir dir;
    const std::string out = dir.file("topsion");
    writeSet(out, "old");
    writeSet(partSetDirectory(out), "new");
    EXPECT_EQ(installOutgoingSet(partSetDirectory(out), out, exchange).reason(), "");
    EXPECT_EQ(setIn(out), "new");
    EXPECT_EQ(testing::fileNames(dir.path()), std::vector<std::string>{"topsion"}) << exchange;
    // Into an outgoing directory that is missing or empty.
    fs::remove_all(out);
    writeSet(partSetDirectory(out), "newer");
    EXPECT_EQ(installOutgoingSet(partSetDirectory(out), out, exchange).reason(), "");
    EXPECT_EQ(setIn(out), "newer");
  }
}

// The new set's files and directory reach the disk while the old set still
// stands under its name; each rename's directory after it. A flush that
// fails swaps nothing.
TEST(OutgoingSet, TheSetIsFlushedBeforeTheSwapAndAFailedFlushSwapsNothing) {
  MERPSION_POSIX_ONLY("the swap of the two names as one step (renameat2), which Windows lacks");
  for (const bool exchange : {true, false}) {
    SCOPED_TRACE(exchange);
    testing::TempDir dir;
    const std::string out = dir.file("topsion");
    writeSet(out, "old");
    writeSet(partSetDirectory(out), "new");
    std::vector<std::string> events;
    SetFlusher flusher;
    flusher.files = [&](const std::string& d) {
      events.push_back("files " + testing::fileNames(d).front() + "... of " +
                       fs::path(d).filename().string() + ", topsion holds " + setIn(out));
      return platform::flushDirectoryAndFiles(d);
    };
    flusher.names = [&](const std::string& d) {
      events.push_back("names, topsion holds " + setIn(out));
      return platform::flushDirectory(d);
    };
    ASSERT_EQ(installOutgoingSet(partSetDirectory(out), out, exchange, flusher).reason(), "");
    const std::vector<std::string> expected =
        exchange
            ? std::vector<std::string>{"files grouplst.lst... of topsion-part, topsion holds old",
                                       "names, topsion holds new"}
            : std::vector<std::string>{"files grouplst.lst... of topsion-part, topsion holds old",
                                       "names, topsion holds old", "names, topsion holds new"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(setIn(out), "new");

    writeSet(partSetDirectory(out), "newer");
    flusher.files = [](const std::string&) { return platform::failure("no room, said the test"); };
    EXPECT_NE(installOutgoingSet(partSetDirectory(out), out, exchange, flusher)
                  .reason()
                  .find("no room, said the test"),
              std::string::npos);
    EXPECT_EQ(setIn(out), "new");

    // The names that do not reach the disk after a rename: the new set
    // stands, but the install says why it may not survive a power cut.
    flusher.files = platform::flushDirectoryAndFiles;
    flusher.names = [](const std::string& d) {
      return platform::failure("The directory " + d + " could not be flushed, said the test.");
    };
    EXPECT_NE(installOutgoingSet(partSetDirectory(out), out, exchange, flusher)
                  .reason()
                  .find("could not be flushed, said the test."),
              std::string::npos);
    EXPECT_EQ(setIn(out), "newer");
    EXPECT_EQ(testing::fileNames(dir.path()), std::vector<std::string>{"topsion"});
  }
  // With the system's own flushes, as the file helpers record them: every
  // file of the new set and its directory are flushed before the first
  // rename, the directory above after it.
  {
    testing::TempDir dir;
    const std::string out = dir.file("topsion");
    writeSet(out, "old");
    const std::string part = partSetDirectory(out);
    writeSet(part, "new");
    platform::RecordingFileTrace trace;
    {
      platform::FileTraceScope scope(trace);
      ASSERT_EQ(installOutgoingSet(part, out, false).reason(), "");
    }
    const auto records = trace.records();
    const auto firstRename = std::find_if(records.begin(), records.end(), [](const auto& r) {
      return r.event == platform::FileEvent::Rename;
    });
    ASSERT_NE(firstRename, records.end());
    std::vector<platform::FileEventRecord> before(records.begin(), firstRename);
    for (const char* name :
         {"grouplst.lst", "groups.lst", "subjects.lst", "newsgrp.lst", "msg00001.msg"})
      EXPECT_NE(std::find(before.begin(), before.end(),
                          platform::FileEventRecord{platform::FileEvent::Flush,
                                                    platform::joinPath(part, name)}),
                before.end())
          << name;
    EXPECT_NE(std::find(before.begin(), before.end(),
                        platform::FileEventRecord{platform::FileEvent::FlushDirectory, part}),
              before.end());
    ASSERT_NE(firstRename + 1, records.end());
    EXPECT_EQ((firstRename + 1)->event, platform::FileEvent::FlushDirectory);
  }
  // The real flushes succeed on a set and its directory.
  testing::TempDir dir;
  writeSet(dir.file("s"), "x");
  EXPECT_EQ(platform::flushDirectoryAndFiles(dir.file("s")).reason(), "");
  EXPECT_NE(platform::flushDirectoryAndFiles(dir.file("missing")).reason(), "");
}

// Each moment at which a run without the exchange can be killed, as the
// directories stand then, with start-up having made an empty topsion where
// none was: the next run finds a whole set, the old or the new, and nothing
// beside it.
TEST(OutgoingSet, EveryCrashPointOfTheRenamesIsSettledToAWholeSet) {
  struct Case {
    const char* moment;
    bool part, whole, out, old;  // which hold a set: part/whole the new, out/old the old
    const char* expected;
  } cases[] = {
      {"writing the part", true, false, true, false, "old"},
      {"part renamed whole", false, true, true, false, "new"},
      {"old set moved aside", false, true, false, true, "new"},
      {"new set in, old not yet removed", false, false, true, true, "new"},
      {"the first run ever, killed writing", true, false, false, false, "empty"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const std::string out = dir.file("topsion");
    if (c.part) writeSet(partSetDirectory(out), "part");
    if (c.whole) writeSet(out + "-whole", "new");
    if (c.old) writeSet(out + "-old", "old");
    if (c.out)
      writeSet(out, c.whole || !c.old ? "old" : "new");
    else
      fs::create_directories(out);
    EXPECT_EQ(settleOutgoingSet(out).reason(), "") << c.moment;
    if (std::string(c.expected) == "empty")
      EXPECT_EQ(outgoingSetState(out), OutgoingSet::Empty) << c.moment;
    else
      EXPECT_EQ(setIn(out), c.expected) << c.moment;
    EXPECT_EQ(testing::fileNames(dir.path()), std::vector<std::string>{"topsion"}) << c.moment;
  }
}

// A set that cannot be put in (a file where the outgoing directory goes) is
// told with the reason, and stays whole beside it for the next run.
TEST(OutgoingSet, ASetThatCannotBeSettledSaysWhy) {
  testing::TempDir dir;
  const std::string out = dir.file("topsion");
  writeSet(out + "-whole", "new");
  writeBytes(out, "a file");
  const platform::Status settled = settleOutgoingSet(out);
  EXPECT_EQ(settled.reason().find("The directory " + out + " could not be replaced: "), 0u)
      << settled.reason();
  EXPECT_EQ(setIn(out + "-whole"), "new");
}

TEST(OutgoingSet, AFailedRunWithdrawsTheSetAndASetMissingAFileIsNotWhole) {
  testing::TempDir dir;
  const std::string out = dir.file("topsion");
  writeSet(out, "old");
  EXPECT_EQ(withdrawOutgoingSet(out).reason(), "");
  EXPECT_EQ(outgoingSetState(out), OutgoingSet::Empty);
  writeSet(out, "x");
  ASSERT_TRUE(platform::removeFile(out + "/msg00001.msg"));
  EXPECT_EQ(outgoingSetState(out), OutgoingSet::NotWhole);
  writeSet(out, "x");
  ASSERT_TRUE(platform::removeFile(out + "/newsgrp.lst"));
  EXPECT_EQ(outgoingSetState(out), OutgoingSet::NotWhole);
}

// A set directory that cannot be read is neither empty nor a set: the
// state says why (a file stands in the directory's place here).
TEST(OutgoingSet, AnOutgoingDirectoryThatCannotBeReadSaysWhy) {
  testing::TempDir dir;
  const std::string out = dir.file("topsion");
  testing::writeBytes(out, "x");
  const platform::Result<OutgoingSet> state = outgoingSetState(out);
  ASSERT_FALSE(state);
  EXPECT_NE(state.reason().find("The directory " + out + " could not be read: "), std::string::npos)
      << state.reason();
}

// No outgoing directory named: no set, and nothing withdrawn from the
// current directory or a drive's root.
TEST(OutgoingSet, AnEmptyNameIsNoSet) {
  EXPECT_EQ(outgoingSetState(""), OutgoingSet::Empty);
  EXPECT_EQ(withdrawOutgoingSet("").reason(), "");
  EXPECT_EQ(settleOutgoingSet("").reason(), "");
}

}  // namespace
}  // namespace merpsion
