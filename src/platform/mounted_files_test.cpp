// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/mounted_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/file_lock.h"
#include "platform/file_trace.h"
#include "platform/paths.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion::platform {
namespace {

using namespace std::chrono_literals;

// Tests the message framing by itself, then the file work behind MountedFiles, and last how a
// broken or stuck worker shows up to its caller. The worker tests are built only off Windows. One
// of them runs the same steps in this process and through the real worker program; others start
// /bin/sh with a short script in the worker's place, to produce chosen bad answers or a child that
// just stays.
TEST(MountMessages, FieldsOfAnyBytesComeBackWholeAndEveryCutIsIncomplete) {
  // Covers an empty field, the framing's own characters, a zero byte and text that looks like a
  // length. The explicit 2 is needed, as a plain literal would end at its zero byte.
  const std::vector<std::string> fields{"copy", "", "a:b,c\nd", std::string("\0\xff", 2), "12:"};
  const std::string message = encodeMountMessage(fields) + encodeMountMessage({"ok"});
  std::vector<std::string> got;
  std::size_t used = 0;
  ASSERT_EQ(decodeMountMessage(message, got, used), MountMessage::Complete);
  EXPECT_EQ(got, fields);
  // Decoding again from used shows that it points just past the first message's line end.
  ASSERT_EQ(decodeMountMessage(std::string_view(message).substr(used), got, used),
            MountMessage::Complete);
  EXPECT_EQ(got, std::vector<std::string>{"ok"});
  const std::string first = encodeMountMessage(fields);
  // Starts at 0, so empty input must count as Incomplete too, and stops one byte short of the
  // whole message.
  for (std::size_t n = 0; n < first.size(); ++n)
    EXPECT_EQ(decodeMountMessage(first.substr(0, n), got, used), MountMessage::Incomplete) << n;
}

TEST(MountMessages, DamagedOnesAreNeverTakenForMessages) {
  // Each breaks a different rule. In "3:ok,\n" the three bytes take in the comma, and a line end
  // stands where the closing comma should be; "1234567890:" has a tenth digit; 99999999 is over
  // kMaxMountMessage, which is 16777216.
  for (const std::string damaged :
       {"\n", "ok\n", "2:ok\n", "2:ok;\n", "3:ok,\n", ":,\n", "2:ok,x\n", "-1:a,\n",
        "1234567890:", "99999999:", "2:ok,2:ok,,\n"}) {
    std::vector<std::string> got;
    std::size_t used = 0;
    EXPECT_EQ(decodeMountMessage(damaged, got, used), MountMessage::Damaged) << damaged;
  }
}

#ifndef _WIN32

std::unique_ptr<MountedFiles> worker() {
  auto files = startMountWorker(testing::builtProgram("merpsion-mount-worker"), {});
  // EXPECT, because a gtest ASSERT cannot be used in a function that returns a value; callers
  // check for null themselves.
  EXPECT_TRUE(files) << files.reason();
  return files ? std::move(*files) : nullptr;
}

// The same work, in this process and through the worker, gives the same.
TEST(MountWorker, DoesTheFileWorkAsThisProcessWould) {
  for (const bool here : {true, false}) {
    SCOPED_TRACE(here ? "here" : "worker");
    testing::TempDir dir;
    auto files = here ? mountedFilesHere() : worker();
    ASSERT_TRUE(files);
    const std::string big(100000, 'x');
    testing::writeBytes(dir.file("from"), big);
    ASSERT_TRUE(files->makeDirectory(dir.file("sub")).ok());
    std::vector<std::uint64_t> steps;
    RecordingFileTrace trace;
    {
      FileTraceScope scope(trace);
      // The target's name holds a comma and a space, which have to survive the message framing.
      ASSERT_TRUE(files
                      ->copy(dir.file("from"), dir.file("sub/to, a"),
                             [&](std::uint64_t done) {
                               steps.push_back(done);
                               return true;
                             })
                      .ok());
    }
    EXPECT_EQ(testing::readBytes(dir.file("sub/to, a")), big);
    ASSERT_FALSE(steps.empty());
    // The size of the pieces is left open, so only the last step is compared with the full 100000
    // bytes.
    EXPECT_EQ(steps.back(), big.size());
    // The trace belongs to this process, so a copy done by the worker must be reported on this
    // side as well.
    EXPECT_EQ(trace.records(),
              (std::vector<FileEventRecord>{{FileEvent::Write, dir.file("sub/to, a")},
                                            {FileEvent::Flush, dir.file("sub/to, a")}}));
    const Result<MountedSize> size = files->size(dir.file("sub/to, a"));
    ASSERT_TRUE(size) << size.reason();
    EXPECT_EQ(size->bytes, big.size());
    EXPECT_FALSE(size->directory);
    const Result<MountedSize> sub = files->size(dir.file("sub"));
    ASSERT_TRUE(sub) << sub.reason();
    EXPECT_TRUE(sub->directory);
    const Result<std::vector<MountedEntry>> entries = files->list(dir.path());
    ASSERT_TRUE(entries) << entries.reason();
    // These are "from" and "sub"; the copy lies inside "sub" and is not listed.
    EXPECT_EQ(entries->size(), 2u);
    ASSERT_TRUE(files->rename(dir.file("sub/to, a"), dir.file("sub/b")).ok());
    EXPECT_EQ(files->rename(dir.file("from"), dir.file("sub/b")).code(), std::errc::file_exists);
    const Status missing = files->remove(dir.file("missing"));
    EXPECT_EQ(missing.code(), std::errc::no_such_file_or_directory);
    // Only an error number crosses from the worker, so the text has to be made again from it on
    // this side.
    EXPECT_EQ(missing.reason(),
              errorText(std::make_error_code(std::errc::no_such_file_or_directory)));
    EXPECT_EQ(files->list(dir.file("missing")).code(), std::errc::no_such_file_or_directory);
    const Result<std::uint64_t> free = files->freeSpace(dir.path());
    ASSERT_TRUE(free) << free.reason();
    EXPECT_GT(*free, 0u);
    EXPECT_EQ(files->lock(dir.path()), DirectoryLock::Attempt::Taken);
    DirectoryLock other;
    // With mountedFilesHere both locks are in one process, and the second must still be refused.
    EXPECT_EQ(other.tryLock(dir.path()), DirectoryLock::Attempt::HeldElsewhere);
    // "sub" still holds "b", so this also checks that contents are removed.
    ASSERT_TRUE(files->removeDirectory(dir.file("sub")).ok());
    EXPECT_EQ(testing::entryCount(dir.path(), "sub"), 0);
  }
}

TEST(MountWorker, AStoppedCopyEndsTheWorker) {
  testing::TempDir dir;
  testing::writeBytes(dir.file("from"), std::string(100000, 'x'));
  auto files = worker();
  ASSERT_TRUE(files);
  // Returning false at the first progress call stops the copy; the next request then finds the
  // worker ended.
  EXPECT_EQ(
      files->copy(dir.file("from"), dir.file("to"), [](std::uint64_t) { return false; }).code(),
      std::errc::operation_canceled);
  EXPECT_EQ(files->makeDirectory(dir.file("sub")).code(), std::errc::protocol_error);
}

// A worker that ends, answers cut short, or answers what is no answer:
// each is a failure of the request and of every later one.
TEST(MountWorker, AnAnswerCutOrDamagedIsAFailure) {
  testing::TempDir dir;
  // In turn: no answer, a field cut before its comma, a line without lengths, a well-framed but
  // unknown word, an error numbered 0, and an "ok" with a field too many from a worker that stays
  // alive.
  for (const std::string script :
       {"exit 0", "read x; printf '2:ok'", "read x; printf 'ok\\n'", "read x; printf '3:yes,\\n'",
        "read x; printf '3:err,1:0,\\n'", "read x; printf '2:ok,1:x,\\n'; exec sleep 5"}) {
    SCOPED_TRACE(script);
    auto files = startMountWorker("/bin/sh", {"-c", script});
    ASSERT_TRUE(files && *files) << files.reason();
    EXPECT_EQ((*files)->makeDirectory(dir.file("sub")).code(), std::errc::protocol_error);
    EXPECT_EQ((*files)->makeDirectory(dir.file("sub")).code(), std::errc::protocol_error);
  }
  // A program that cannot be started fails here already, not at the first request, and the reason
  // must name it.
  const auto missing = startMountWorker(dir.file("missing"), {});
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.reason().find("missing"), std::string::npos) << missing.reason();
}

// A worker that stays (held by the mount) keeps no descriptor of this
// process: the program directory's lock is free once released here.
TEST(MountWorker, AWorkerThatStaysHoldsNoLockOfThisProcess) {
  testing::TempDir dir;
  FileLock first;
  ASSERT_EQ(first.tryLock(dir.file("merpsion.lock")), FileLock::Attempt::Taken);
  // exec turns the shell itself into the sleep, and stuck stays in scope, so the child is still
  // there when second tries the lock.
  auto stuck = startMountWorker("/bin/sh", {"-c", "exec sleep 30"});
  ASSERT_TRUE(stuck) << stuck.reason();
  // Gives the child time to get through its start before the lock is released.
  std::this_thread::sleep_for(100ms);
  first.release();
  FileLock second;
  EXPECT_EQ(second.tryLock(dir.file("merpsion.lock")), FileLock::Attempt::Taken);
}

#endif

}  // namespace
}  // namespace merpsion::platform
