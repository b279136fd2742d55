// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "platform/file_trace.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace merpsion::platform {
namespace {

// The bytes must come back exactly as written: the sample holds a zero byte, one above 0x7F and a
// CR LF pair, so a read that stopped at a zero or converted line ends would fail.
TEST(Files, ReadFileGivesNothingForWhatIsNotAReadableFile) {
  testing::TempDir dir;
  // The length 4 is passed because the first byte is zero; built from the literal alone, the
  // string would be empty.
  testing::writeBytes(dir.file("a/x"), std::string("\x00\xff\r\n", 4));
  EXPECT_EQ(readFile(dir.file("a/x")), std::string("\x00\xff\r\n", 4));
  EXPECT_FALSE(readFile(dir.file("a")));  // a directory
  const Result<std::string> missing = readFile(dir.file("missing"));
  EXPECT_FALSE(missing);
#ifndef _WIN32
  EXPECT_EQ(missing.reason(), "no such file or directory");
#endif
  // The wording of the reason is checked on POSIX alone; elsewhere it is enough that there is one.
  EXPECT_NE(missing.reason(), "");
}

// A directory that does not exist holds no files; a file in a directory's
// place cannot be listed, and the listing says why rather than that it is
// empty.
TEST(Files, ListFilesTellsADirectoryThatCannotBeReadFromAnEmptyOne) {
  testing::TempDir dir;
  testing::writeBytes(dir.file("a/B.msg"), "x");
  testing::writeBytes(dir.file("a/c.txt"), "y");
  // Folding lets "b.*" match "B.msg", which comes back in the case it has on disk; "c.txt" stays
  // out because it does not begin with "b.".
  EXPECT_EQ(listFiles(dir.file("a"), "b.*", true), std::vector<std::string>{"B.msg"});
  EXPECT_EQ(listFiles(dir.file("missing"), "*", false), std::vector<std::string>{});
  const Result<std::vector<std::string>> notADirectory = listFiles(dir.file("a/c.txt"), "*", false);
  EXPECT_FALSE(notADirectory);
  EXPECT_NE(notADirectory.reason(), "");
#ifndef _WIN32
  EXPECT_EQ(notADirectory.reason(), "not a directory");
#endif
}

// Each stream call gives its failure with a reason: a read that meets the
// file's end says so (errno then holds none to tell).
TEST(Files, StreamCallsSayWhyTheyFailed) {
  testing::TempDir dir;
  const Result<std::FILE*> missing = openFile(dir.file("missing"), "rb");
  ASSERT_FALSE(missing);
#ifndef _WIN32
  EXPECT_EQ(missing.reason(), "no such file or directory");
#endif
  testing::writeBytes(dir.file("short"), "abc");
  // The stream is used below, so a failed open ends the test here instead of passing on a stream
  // that does not exist.
  const Result<std::FILE*> f = openFile(dir.file("short"), "rb");
  ASSERT_TRUE(f) << f.reason();
  char bytes[8] = {};
  // Two of the three bytes are taken, so the next request for two finds only "c" before the end: a
  // short read counts as a failure, not as a smaller success.
  EXPECT_EQ(readStream(*f, bytes, 2).reason(), "");
  EXPECT_EQ(readStream(*f, bytes, 2).reason(), "the file ends early");
  const Status wrote = writeStream(*f, "x", 1);  // opened for reading only
  EXPECT_FALSE(wrote);
  EXPECT_NE(wrote.reason(), "");
#ifndef _WIN32
  // The refused write leaves nothing to be flushed here, so the close succeeds although the write
  // before it failed.
  EXPECT_EQ(closeStream(*f).reason(), "");
#else
  // The Windows runtime keeps the refused byte in the stream's buffer and
  // fails it again at the close.
  EXPECT_NE(closeStream(*f).reason(), "");
#endif
}

TEST(Wildcards, MatchLikeTheLinkProgram) {
  struct Case {
    const char* pattern;
    const char* name;
    bool fold;
    bool match;
  } cases[] = {
      {"rep*.rep", "rep0001.rep", false, true},
      {"rep*.rep", "REP0001.REP", true, true},
      {"rep*.rep", "REP0001.REP", false, false},
      {"rep*.rep", "rep.rep", false, true},
      {"rep*.rep", "reply.txt", false, false},
      {"*.*", "temp.tmp", false, true},
      {"msg?????.msg", "msg00001.msg", false, true},
      {"msg?????.msg", "msg0001.msg", false, false},
      {"*", "", false, true},
      {"a*b*c", "aXbYbc", false, true},
      {"CAF\xC9", "caf\xE9", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchWildcard(c.pattern, c.name, c.fold), c.match) << c.pattern << " " << c.name;
}

TEST(Files, RenameNeverReplacesAnotherFile) {
  testing::TempDir dir;
  testing::writeBytes(dir.file("a"), "a");
  testing::writeBytes(dir.file("b"), "b");
  testing::writeBytes(dir.file("d/x"), "x");
  // Cleared first, so that the EEXIST read straight after the call can only come from the rename.
  errno = 0;
  EXPECT_FALSE(renameFile(dir.file("a"), dir.file("b")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(testing::readBytes(dir.file("b")), "b");
  EXPECT_FALSE(renameFile(dir.file("a"), dir.file("d")));  // a directory of that name
  EXPECT_TRUE(renameFile(dir.file("a"), dir.file("c")));
  // The two refused renames changed nothing and the third moved "a" to "c"; "d" is the directory,
  // which this listing includes.
  EXPECT_EQ(testing::fileNames(dir.path()), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_FALSE(renameFile(dir.file("missing"), dir.file("e")));
  // A rename that fails for want of a source must not leave an entry under the new name.
  EXPECT_EQ(entryKind(dir.file("e")), EntryKind::None);
}

TEST(Files, MoveNoReplaceSaysWhyItFailed) {
  testing::TempDir dir;
  testing::writeBytes(dir.file("a"), "a");
  testing::writeBytes(dir.file("b"), "b");
  // A name already in use is an ordinary result here, not a failure as it is with renameFile, so a
  // caller can try another name.
  EXPECT_EQ(moveNoReplace(dir.file("a"), dir.file("b"), "reply"), MoveResult::Taken);
  const Result<MoveResult> failed = moveNoReplace(dir.file("a"), dir.file("sub/a"), "reply");
  EXPECT_FALSE(failed);
  const std::string& error = failed.reason();
#ifdef _WIN32
  // One move by the system, which names the reason.
  EXPECT_EQ(error.find("The reply " + dir.file("a") + " could not be moved to " +
                       dir.file("sub/a") + ": "),
            0u)
      << error;
#else
  EXPECT_EQ(error,
            "The reply " + dir.file("sub/a") + " could not be created: no such file or directory.");
#endif
  // Neither the Taken answer nor the failure may cost the source file; only the move that follows
  // removes it.
  EXPECT_EQ(testing::readBytes(dir.file("a")), "a");
  EXPECT_EQ(moveNoReplace(dir.file("a"), dir.file("c"), "reply"), MoveResult::Moved);
  EXPECT_EQ(testing::fileNames(dir.path()), (std::vector<std::string>{"b", "c"}));
}

TEST(Files, ReplaceFileLeavesTheOldFileWholeWhenTheDiskIsFull) {
  testing::TempDir dir;
  const std::string path = dir.file("merpsion.ini");
  ASSERT_EQ(replaceFile(path, "old settings\r\n").reason(), "");
  EXPECT_EQ(readFile(path), "old settings\r\n");
  ASSERT_EQ(replaceFile(path, "new\r\n").reason(), "");
  EXPECT_EQ(readFile(path), "new\r\n");

#ifndef _WIN32  // the full disk is played with RLIMIT_FSIZE, which Windows lacks
  // A child whose files may not grow past 4 KB plays the full disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Growing a file past the limit raises SIGXFSZ, which would kill the child; with the signal
    // ignored, the write fails with an error that replaceFile can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit is set after the fork and so binds the child alone; the parent goes on writing
    // without it.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // 100000 bytes cannot fit under 4096, so the write must fail. The child then leaves by _exit,
    // which skips destructors and the rest of the test, and gives its verdict as exit code 0 or 1.
    const std::string error = replaceFile(path, std::string(100000, 'x')).reason();
    ::_exit(error.find("could not be written") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  // The parent waits for the child to end before it looks at the file and the directory, which the
  // child shares.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported";
  EXPECT_EQ(readFile(path), "new\r\n");
  // A single name in the listing shows that the half-written new file was removed.
  EXPECT_EQ(listFiles(dir.path(), "*", false), std::vector<std::string>{"merpsion.ini"});
#endif

  // replaceFile does not make a missing parent directory.
  EXPECT_NE(replaceFile(dir.file("missing/x.ini"), "x").reason(), "");
}

TEST(Files, CopyFileBytesCopiesEveryByteOverAnyOldFile) {
  testing::TempDir dir;
  std::string bytes;
  // The size is 3 MiB plus 17 bytes, so the last block is a partial one, and the pattern repeats
  // every 251 bytes, out of step with power-of-two blocks: a lost or swapped block would show.
  for (std::size_t i = 0; i < (3u << 20) + 17; ++i) bytes.push_back(static_cast<char>(i * 7 % 251));
  ASSERT_EQ(writeFile(dir.file("from"), bytes).reason(), "");
  // The old target is 4 MiB, longer than the source; if it were not emptied first, 1048559 old
  // bytes would remain at the end.
  ASSERT_EQ(writeFile(dir.file("to"), std::string(4u << 20, 'x')).reason(), "");
  EXPECT_EQ(copyFileBytes(dir.file("from"), dir.file("to")).reason(), "");
  EXPECT_EQ(readFile(dir.file("to")), bytes);

  const std::string error = copyFileBytes(dir.file("missing"), dir.file("copy")).reason();
  EXPECT_NE(error.find(dir.file("missing")), std::string::npos) << error;
  EXPECT_FALSE(fileSize(dir.file("copy")));
}

TEST(Files, DirectoriesAreMadeAndRemoved) {
  testing::TempDir dir;
  EXPECT_EQ(makeDirectory(dir.file("one")).reason(), "");
  EXPECT_EQ(makeDirectory(dir.file("one")).reason(), "");  // there already
  // "two" does not exist yet, and makeDirectory makes one level only; makeDirectories on the next
  // line makes both.
  EXPECT_NE(makeDirectory(dir.file("two/three")).reason(), "");
  EXPECT_EQ(makeDirectories(dir.file("two/three")).reason(), "");
  testing::writeBytes(dir.file("two/three/x"), "x");
  EXPECT_FALSE(removeEmptyDirectory(dir.file("two/three")));
  removeTree(dir.file("two"));
  EXPECT_EQ(entryKind(dir.file("two")), EntryKind::None);
  EXPECT_TRUE(removeEmptyDirectory(dir.file("one")));
  testing::writeBytes(dir.file("a"), "a");
  testing::writeBytes(dir.file("b"), "b");
  EXPECT_EQ(moveReplacing(dir.file("a"), dir.file("b")).reason(), "");
  EXPECT_EQ(testing::fileNames(dir.path()), (std::vector<std::string>{"b"}));
  EXPECT_EQ(testing::readBytes(dir.file("b")), "a");
  // "a" went away with the first move, so the same call now has no source.
  EXPECT_NE(moveReplacing(dir.file("a"), dir.file("b")).reason(), "");
}

// The trace sees, in order, what the helpers did to the disk: a replaced
// file is written aside, flushed, renamed and its directory flushed.
TEST(FileTrace, RecordsTheHelpersChangesInOrder) {
  testing::TempDir dir;
  RecordingFileTrace trace;
  {
    FileTraceScope scope(trace);
    ASSERT_EQ(writeFile(dir.file("a"), "1").reason(), "");
    ASSERT_EQ(flushFile(dir.file("a")).reason(), "");
    ASSERT_EQ(flushDirectory(dir.path()).reason(), "");
    ASSERT_EQ(replaceFile(dir.file("b"), "2").reason(), "");
    ASSERT_EQ(moveNoReplace(dir.file("a"), dir.file("c"), "file"), MoveResult::Moved);
    ASSERT_TRUE(removeFile(dir.file("c")));
  }
  // Written after the scope has ended, so it must add no record; the exact list below would show
  // an extra Write.
  ASSERT_EQ(writeFile(dir.file("d"), "untraced").reason(), "");
  const auto records = trace.records();
  std::vector<FileEvent> events;
  for (const auto& r : records) events.push_back(r.event);
  using E = FileEvent;
  // Records 0 to 2 come from the first three calls, 3 to 6 from replaceFile, 7 from the move and 8
  // from the removal. Adding a traced step to a helper shifts the indexes used below.
  EXPECT_EQ(events, (std::vector<E>{E::Write, E::Flush, E::FlushDirectory, E::Write, E::Flush,
                                    E::Rename, E::FlushDirectory, E::Rename, E::Remove}));
  EXPECT_EQ(records[1].path, dir.file("a"));
  // Record 5 is the rename inside replaceFile, and it carries the final name, not that of the
  // temporary file.
  EXPECT_EQ(records[5].path, dir.file("b"));
  EXPECT_EQ(records.back().path, dir.file("c"));
  EXPECT_NE(flushFile(dir.file("missing")).reason(), "");
}

}  // namespace
}  // namespace merpsion::platform

namespace merpsion::platform {
namespace {

// A path outside ASCII (C:\Users\José) reaches the file system as the
// character it names, through every helper that takes a path.
TEST(Files, APathOutsideAsciiIsTheNameItSays) {
  testing::TempDir dir;
  const std::string jose = dir.file("Jos\xc3\xa9");  // UTF-8
  ASSERT_EQ(makeDirectories(joinPath(jose, "files")).reason(), "");
  const std::string ini = joinPath(jose, "merpsion.ini");
  ASSERT_EQ(replaceFile(ini, "a\r\n").reason(), "");
  ASSERT_EQ(writeFile(joinPath(jose, "log"), "b").reason(), "");
  EXPECT_EQ(readFile(ini), "a\r\n");
  // Three bytes: "a", CR and LF.
  EXPECT_EQ(fileSize(ini), 3u);
  const Result<MoveResult> moved =
      moveNoReplace(joinPath(jose, "log"), joinPath(jose, "r\xc3\xa9p.rep"), "reply");
  EXPECT_EQ(moved, MoveResult::Moved) << moved.reason();
  // The "files" directory made above is left out, since only regular files are listed, and "log"
  // appears under its new name alone.
  EXPECT_EQ(listFiles(jose, "*", false),
            (std::vector<std::string>{"merpsion.ini", "r\xc3\xa9p.rep"}));
  const Result<std::FILE*> f = openFile(ini, "rb");
  ASSERT_TRUE(f) << f.reason();
  EXPECT_EQ(closeStream(*f).reason(), "");
  EXPECT_EQ(fileNameOf(ini), "merpsion.ini");
  EXPECT_EQ(fileNameOf(jose), "Jos\xc3\xa9");
#ifdef _WIN32
  // The system holds the name in wide characters: é is U+00E9, one character.
  bool seen = false;
  for (const auto& entry : std::filesystem::directory_iterator(nativePath(dir.path())))
    seen = seen || entry.path().filename().native() == L"Jos\u00e9";
  EXPECT_TRUE(seen);
#endif
  removeTree(jose);
  EXPECT_EQ(entryKind(jose), EntryKind::None);
}

}  // namespace
}  // namespace merpsion::platform
