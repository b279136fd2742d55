// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/export_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

// GCC 12 at -O2 warns wrongly about short string assignments here (its bug
// 105329); nothing overlaps.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "export/gathering.h"
#include "export/wrap_text.h"
#include "palmtop/counted_line.h"
#include "platform/files.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace merpsion {
namespace {

using palmtop::decodeCountedLine;
using palmtop::encodeCountedLine;

TEST(SubscribedGroups, LinesEndAtLineFeeds) {
  // A CR goes only together with the LF after it, so "a.b\r\n" and "c.d\n" both give clean names,
  // and "last" counts although no LF ends it.
  EXPECT_EQ(splitSubscribedGroups("a.b\r\nc.d\nlast"),
            (std::vector<std::string>{"a.b", "c.d", "last"}));
  // An empty line in the middle stays as an empty name, but the final LF opens no further one:
  // three LFs give three names, not four.
  EXPECT_EQ(splitSubscribedGroups("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(splitSubscribedGroups("").empty());
}

TEST(ExportSize, KilobytesRoundHalvesUpExactly) {
  // The unit is 1024 bytes. 1023 / 1024 is 0.999 and rounds to 1.0; 256 / 1024 is exactly 0.25,
  // and the half goes up to 0.3. The step from 0.0 to 0.1 lies at 51.2 bytes, so 51 and 52 fall on
  // either side of it.
  EXPECT_EQ(kilobytesText(0), "0.0");
  EXPECT_EQ(kilobytesText(1023), "1.0");
  EXPECT_EQ(kilobytesText(12800), "12.5");
  EXPECT_EQ(kilobytesText(256), "0.3");
  EXPECT_EQ(kilobytesText(51), "0.0");
  EXPECT_EQ(kilobytesText(52), "0.1");
  testing::TempDir dir;
  // 1000 bytes of a message file and 24 of a list make 1024; other.txt matches neither kind of
  // name and must not add its 11.
  testing::writeBytes(dir.file("msg00001.msg"), std::string(1000, 'x'));
  testing::writeBytes(dir.file("groups.lst"), std::string(24, 'x'));
  testing::writeBytes(dir.file("other.txt"), "not counted");
  EXPECT_EQ(totalExportSize(dir.path()), 1024u);  // missing lists count 0
}

TEST(TrimTrailingSpaces, KeepsInnerSpaces) {
  EXPECT_EQ(trimTrailingSpaces("Lunch   "), "Lunch");
  EXPECT_EQ(trimTrailingSpaces("   "), "");
  EXPECT_EQ(trimTrailingSpaces(" a b "), " a b");
}

// A plan of messages whose texts are lines of "l".
struct Table {
  // Group names by the index passed to add; a test fills them before its first add for that index.
  std::vector<std::string> groups;
  ExportPlan plan;
  // Each entry is a line count and the line to repeat. The position is the record id, so entries
  // may only be appended, or cleared together with the plan.
  std::vector<std::pair<int, std::string>> texts;  // by record id
  // Plans one message and records its text under the same number: the id is the size of texts
  // before the append. The Message-ID is one higher, so id 0 gets "<1>". The text is appended
  // whatever plan.add returns, which keeps ids and positions in step even when a group is over its
  // limit.
  void add(std::uint32_t group, const std::string& key, int lines, int readFlag = 0,
           const std::string& line = "l") {
    const auto id = static_cast<std::int64_t>(texts.size());
    const std::string messageId = "<" + std::to_string(id + 1) + ">";
    plan.add(0, id, {groups[group], key, messageId, "s", readFlag});
    texts.emplace_back(lines, line);
  }
  // The function holds a pointer to this table and looks the text up when the walk asks for it.
  // The table must therefore outlive the source, and texts added after this call are still found.
  FunctionSource source() const {
    return FunctionSource([this](const PlannedMessage& m, const std::string&, MessageWriter& out) {
      const auto& [lines, line] = texts[static_cast<std::size_t>(m.recordId)];
      for (int i = 0; i < lines; ++i) out.line(line);
    });
  }
};

// The writer's wrap reads the text once and writes the lines the wrapped
// text gives.
TEST(MessageWriter, WrapsAsTheWrappedTextGives) {
  class Bytes final : public ByteSink {
   public:
    void write(std::string_view bytes) override { out.append(bytes); }
    void countedLine(std::string_view text) override { out += encodeCountedLine(text); }
    // Label and field are joined before encoding, so they form one counted line with one count.
    void fieldLine(std::string_view label, std::string_view field) override {
      out += encodeCountedLine(std::string(label) + std::string(field));
    }
    std::string out;
  };
  // Ten characters over what one counted line can carry, so the comparison also covers lines that
  // are too long whatever the wrap does.
  const std::string longLine(palmtop::kMaxCountedLine + 10, 'w');
  const char* texts[] = {"",
                         "short\r\nlines\r\n",
                         "abcdefghij\r\nshort\r\n",
                         "ok\r\nthis line is long\r\nok\r\n",
                         "lone\nfeeds\nare one line\r\nlong lone feed line here\nend",
                         "a\r\r\n\n\r\n\rx",
                         "no line end at all, and long",
                         "exactly12345\r\n"};
  // The widths hit exact fits as well as overflows: "short" and "lines" are 5 characters long and
  // "abcdefghij" is 10. At 80 no line of the array is too long, so only longLine exceeds it.
  for (const int width : {0, 1, 5, 10, 80}) {
    std::vector<std::string> all(std::begin(texts), std::end(texts));
    all.push_back(longLine + "\r\n" + longLine);
    for (const std::string& text : all) {
      SCOPED_TRACE(::testing::PrintToString(text.substr(0, 40)) + " at " + std::to_string(width));
      // Each writer gets its own sink, so that the two outputs can be compared byte for byte.
      Bytes once, twice;
      MessageWriter reading(once, 0), made(twice, 0);
      reading.wrappedLine(text, width);
      // The reference result: the wrapped text is built as a string first and written as plain
      // lines, while wrappedLine above does both in one pass.
      made.line(needsWrap(text, width) ? wrapText(text, width) : text);
      // The counts are compared too, because subjects.lst carries a line count for each message
      // and matching bytes alone would not show a wrong one.
      EXPECT_EQ(reading.finish().lineCount, made.finish().lineCount);
      EXPECT_EQ(once.out, twice.out);
    }
  }
}

TEST(WriteExportFiles, NoMessagesGiveEmptyLists) {
  testing::TempDir dir;
  testing::RecordingUi ui;
  Table none;
  // The plan is empty, so this source is never asked for a text; the walk merely needs one.
  FunctionSource source = none.source();
  ASSERT_TRUE(writeExportFiles(ExportPlan{}, source, dir.path(), ui).ok());
  // The three lists are created even when there is nothing to put in them, while a message file
  // appears only with a group. newsgrp.lst is missing because writeNewsgroupList makes it, not the
  // walk.
  EXPECT_EQ(testing::fileNames(dir.path()),
            (std::vector<std::string>{"grouplst.lst", "groups.lst", "subjects.lst"}));
  EXPECT_EQ(totalExportSize(dir.path()), 0u);
}

TEST(WriteExportFiles, MessageOffsetsAndTheLineLimit) {
  testing::TempDir dir;
  testing::RecordingUi ui;
  Table t;
  t.groups = {"g"};
  // In the message file a counted line takes 7 bytes besides its text, so "l" takes 8, and a
  // 2-byte separator ends each message. This empty message thus fills bytes 0 and 1.
  t.add(0, "k", 0);     // no lines: only the separator
  t.add(0, "k", 3);     // starts at 2
  t.add(0, "k", 1200);  // cut to 998 + a note
  t.add(0, "k", 1);
  FunctionSource source = t.source();
  ASSERT_TRUE(writeExportFiles(t.plan, source, dir.path(), ui).ok());
  const std::string index = testing::readBytes(dir.file("subjects.lst"));
  std::size_t pos = 0;
  // The first 11 characters of a record are the seven-digit offset, a space and the three-digit
  // line count; the rest is not looked at here.
  std::vector<std::string> records;
  while (auto r = decodeCountedLine(index, pos)) records.push_back(r->substr(0, 11));
  // 1200 lines less the 998 kept leave 202. The note itself counts as a line, which brings the
  // message to 999, the most that three digits can show.
  const std::string note = encodeCountedLine("[202 more lines not transferred]");
  const std::size_t third = 2 + 3 * 8 + 2;
  // The note has 32 characters and takes 39 bytes, so this is 28 + 7984 + 39 + 2 = 8053, and the
  // expected record begins "0008053".
  const std::size_t fourth = third + 998 * 8 + note.size() + 2;
  EXPECT_EQ(records, (std::vector<std::string>{"0000000 000", "0000002 003", "0000028 999",
                                               "000" + std::to_string(fourth) + " 001"}));
  const std::string file = testing::readBytes(dir.file("msg00001.msg"));
  // The note must be the last line of the cut message, directly before its separator.
  EXPECT_EQ(file.substr(fourth - 2 - note.size(), note.size() + 2), note + "\r\n");
  EXPECT_EQ(file.size(), fourth + 8 + 2);
  EXPECT_EQ(testing::fileNames(dir.path()).size(), 4u);
}

TEST(WriteExportFiles, NextMessageAfterThreeLinesOf120Bytes) {
  testing::TempDir dir;
  testing::RecordingUi ui;
  Table t;
  t.groups = {"g", "h"};
  // In the file these three lines take 3 * (38 + 7) = 135 bytes, and the separator brings the next
  // message to offset 137.
  t.add(0, "k", 3, 0, std::string(38, 'x'));  // 3 lines, 120 bytes
  t.add(0, "k", 1);
  // Offsets count within one group's message file, so the third record in the shared index reads
  // 0000000 again.
  t.add(1, "k", 1);  // the second group's file starts at 0 again
  FunctionSource source = t.source();
  ASSERT_TRUE(writeExportFiles(t.plan, source, dir.path(), ui).ok());
  const std::string index = testing::readBytes(dir.file("subjects.lst"));
  std::size_t pos = 0;
  std::vector<std::string> records;
  while (auto r = decodeCountedLine(index, pos)) records.push_back(r->substr(0, 11));
  EXPECT_EQ(records, (std::vector<std::string>{"0000000 003", "0000137 001", "0000000 001"}));
}

TEST(WriteExportFiles, GroupLimitsLeaveMessagesOut) {
  testing::TempDir dir;
  testing::RecordingUi ui;
  Table t;
  t.groups = {"many", "next"};
  // Every message has a subject of its own, so the group passes 999 in subjects and in messages at
  // once.
  for (int i = 0; i < 1001; ++i) {
    std::string key(1, 's');
    key += std::to_string(i);
    t.add(0, key, 1);
  }
  // The read flag is 1 here and 0 in the group before, which is what makes the two lines of
  // grouplst.lst differ in the asterisk.
  t.add(1, "k", 1, 1);
  FunctionSource source = t.source();
  ASSERT_TRUE(writeExportFiles(t.plan, source, dir.path(), ui).ok());
  const std::string groups = testing::readBytes(dir.file("grouplst.lst"));
  // A line holds an offset, the number of subjects, the number of messages and the name. The
  // offset grows by 84 bytes for each subject of the groups before: 999 * 84 = 83916. Messages
  // left out show in neither count nor offset.
  EXPECT_EQ(groups, "0000000 999 *999 many\r\n0083916 001    1 next\r\n");
  // 1001 planned less 999 written gives 2. The group "next" lost nothing and so adds no line.
  EXPECT_EQ(ui.lines, (std::vector<std::string>{
                          "   2 messages of many were not transferred: the palmtop's lists are "
                          "full."}));
  EXPECT_EQ(testing::fileNames(dir.path()),
            (std::vector<std::string>{"grouplst.lst", "groups.lst", "msg00001.msg", "msg00002.msg",
                                      "subjects.lst"}));
}

// A plan cleared for the next group keeps its buffers and nothing else: it
// writes what a fresh plan writes, though its group was past the 999 (slots
// freed and used again) and the next one's subjects differ only in case.
TEST(WriteExportFiles, AClearedPlanWritesWhatAFreshOneWrites) {
  // Fills a table with the same four messages whether it is new or cleared. The groups are
  // interleaved, and "Lunch" and "LUNCH" meet in one group while "lunch" is in the other.
  const auto second = [](Table& t) {
    t.groups = {"other", "more"};
    t.add(0, "Lunch", 2);
    t.add(0, "s1", 1, 1);
    t.add(1, "lunch", 3);
    t.add(0, "LUNCH", 1, 0, std::string(300, 'y'));
  };
  Table used;
  used.groups = {"many", "other"};
  // The keys run from s0 to s1000 and then repeat s0 and s1, so the group goes over the limit with
  // new subjects as well as with known ones.
  for (int i = 0; i < 1003; ++i) used.add(0, "s" + std::to_string(i % 1001), 1, 0, "old");
  used.add(1, "Lunch", 5);
  used.plan.clear();
  // The texts must go with the plan, since add numbers messages by their count. Otherwise the ids
  // would go on from 1004 and the Message-IDs would differ from those of the fresh table.
  used.texts.clear();
  second(used);
  Table fresh;
  second(fresh);
  testing::TempDir a, b;
  testing::RecordingUi uiA, uiB;
  FunctionSource sourceA = used.source(), sourceB = fresh.source();
  ASSERT_TRUE(writeExportFiles(used.plan, sourceA, a.path(), uiA).ok());
  ASSERT_TRUE(writeExportFiles(fresh.plan, sourceB, b.path(), uiB).ok());
  // Both counts start over at the clear; none of the 1004 messages added before it is included.
  EXPECT_EQ(used.plan.gathered(), 4u);
  EXPECT_EQ(used.plan.held(), 4u);
  // Equal name lists are required first, so that going through the names of one directory also
  // covers the other.
  ASSERT_EQ(testing::fileNames(a.path()), testing::fileNames(b.path()));
  for (const std::string& name : testing::fileNames(a.path()))
    EXPECT_EQ(testing::readBytes(a.file(name)), testing::readBytes(b.file(name))) << name;
  EXPECT_EQ(uiA.lines, uiB.lines);
}

TEST(WriteExportFiles, GroupsPastTheLimitsAreLeftOut) {
  testing::TempDir dir;
  testing::RecordingUi ui;
  Table t;
  // 1000 groups: the last is left out.
  for (std::uint32_t g = 0; g < 1000; ++g) {
    // The names run from g0 to g999, so the thousandth group, the one past the limit, is g999, and
    // its message file would have been msg01000.msg.
    t.groups.push_back("g" + std::to_string(g));
    t.add(g, "k", 1);
  }
  FunctionSource source = t.source();
  ASSERT_TRUE(writeExportFiles(t.plan, source, dir.path(), ui).ok());
  EXPECT_EQ(ui.lines, std::vector<std::string>{
                          "   1 message of g999 was not transferred: the palmtop's lists are "
                          "full."});
  EXPECT_EQ(testing::entryCount(dir.path(), "msg00999.msg"), 1);
  EXPECT_EQ(testing::entryCount(dir.path(), "msg01000.msg"), 0);
  const std::string groups = testing::readBytes(dir.file("grouplst.lst"));
  // The line end is part of the search so that the whole name is matched at the end of its line.
  EXPECT_EQ(groups.find("g999\r\n"), std::string::npos);
}

TEST(WriteExportFiles, MessageFileStopsAtSevenDigitOffsets) {
  testing::TempDir dir;
  testing::RecordingUi ui;
  Table t;
  t.groups = {"big", "next"};
  const std::string line(65000, 'z');  // 65,009 bytes a message in the file
  // The limit applies to where a message starts, not where it ends. The 154th starts at 153 *
  // 65009 = 9,946,377, which still has seven digits, so it is written although the file then grows
  // past 9,999,999. Of the 160, 6 are left out.
  for (int i = 0; i < 160; ++i) t.add(0, "k", 1, 0, line);
  t.add(1, "k", 1);
  FunctionSource source = t.source();
  ASSERT_TRUE(writeExportFiles(t.plan, source, dir.path(), ui).ok());
  // 154 messages end at 10,011,386; the 155th would start past 9,999,999.
  EXPECT_EQ(testing::readBytes(dir.file("grouplst.lst")),
            "0000000 001 *154 big\r\n0000084 001 *  1 next\r\n");
  EXPECT_EQ(ui.lines, std::vector<std::string>{
                          "   6 messages of big were not transferred: the palmtop's lists are "
                          "full."});
  EXPECT_EQ(platform::fileSize(dir.file("msg00001.msg")), 154u * 65009u);
}

// The export's texts: fields kept up to the budget, the others read again
// (the same bytes), a record gone since gathering its ID and a note.
TEST(PlannedTexts, KeptReadAgainAndGone) {
  // Stands in for the store: it notes each record id it is asked for, reports record 2 as gone
  // without calling use, and hands the same fields to use for any other.
  class Records final : public RecordFields {
   public:
    explicit Records(const TextFields& f) : fields(f) {}
    platform::Result<store::RecordPresence> read(const PlannedMessage& m, const Use& use) override {
      asked.push_back(m.recordId);
      if (m.recordId == 2) return store::RecordPresence::Absent;
      use(fields);
      return store::RecordPresence::Present;
    }
    TextFields fields;
    std::vector<std::int64_t> asked;
  };
  TextFields fields;
  fields[static_cast<std::size_t>(fieldNumber("Subject", false))] = "Re: Lunch";
  fields[static_cast<std::size_t>(text_field::kMessageId)] = "<1@x>";
  fields[static_cast<std::size_t>(fieldNumber("Date", false))] = "Tue, 3 Jun 2003 10:00:00 +0100";
  fields[static_cast<std::size_t>(fieldNumber("From", false))] = "ann@x";
  fields[static_cast<std::size_t>(text_field::kMes1)] = "Soup at one";
  for (int f = text_field::kMes1 + 1; f < text_field::kCount; ++f)
    fields[static_cast<std::size_t>(f)] = "-";
  GatherOptions options;
  // The budget is exactly the size of one message's fields: record 0 fits and uses it up, so
  // records 1 and 2 have to be read again.
  options.groupTextBytes = keptSize(fields);  // the first record's fields only
  ExportPlan plan;
  // The three messages share subject, Message-ID and fields, so their texts can differ only by the
  // way they were obtained.
  for (std::int64_t id = 0; id < 3; ++id) {
    PlannedMessage* m = plan.add(0, id, {"g", "Lunch", "<1@x>", "ann", 0});
    ASSERT_NE(m, nullptr);
    keepFields(*m, fields, options, plan);
  }
  testing::TempDir dir;
  testing::RecordingUi ui;
  Records records(fields);
  // PlannedTexts keeps references to records and options, so both have to live until the walk is
  // over.
  PlannedTexts texts(records, options);
  ASSERT_TRUE(writeExportFiles(plan, texts, dir.path(), ui).ok());
  // Record 0 is absent because its fields were kept; the other two are asked for once each, in
  // table order.
  EXPECT_EQ(records.asked, (std::vector<std::int64_t>{1, 2}));
  const std::string file = testing::readBytes(dir.file("msg00001.msg"));
  // What a gone record leaves in the file: its Message-ID, the note in place of a body, and the
  // separator.
  const std::string gone = encodeCountedLine("<1@x>") + encodeCountedLine(kUnreadableBody) + "\r\n";
  // Checked before the subtraction below, which would wrap around if the file were shorter than
  // the expected ending.
  ASSERT_GT(file.size(), gone.size());
  const std::string made = file.substr(0, file.size() - gone.size());
  // What remains is the kept message followed by the one read again. Equal texts split evenly, so
  // the second half must repeat the first.
  ASSERT_EQ(made.size() % 2, 0u);
  const std::string one = made.substr(0, made.size() / 2);
  EXPECT_EQ(made.substr(one.size()), one);
  // Two equal halves could both lack the text, so the body and the subject are looked for as well.
  EXPECT_NE(one.find("Soup at one"), std::string::npos);
  EXPECT_NE(one.find("Lunch"), std::string::npos);
  EXPECT_EQ(file.substr(made.size()), gone);
}

// A message's record that cannot be read again ends the walk with the
// store's sentence: the set is not taken for a whole one.
TEST(PlannedTexts, ARecordThatCannotBeReadAgainEndsTheWalkWithItsReason) {
  class Failing final : public RecordFields {
   public:
    platform::Result<store::RecordPresence> read(const PlannedMessage&, const Use&) override {
      return platform::failure("The message store merrow.mdb could not be read: disk I/O error.");
    }
  };
  ExportPlan plan;
  // No keepFields call follows, so the message has no kept fields and its text can come only from
  // the record, where the read fails.
  ASSERT_NE(plan.add(0, 7, {"g", "Lunch", "<1@x>", "ann", 0}), nullptr);
  testing::TempDir dir;
  testing::RecordingUi ui;
  Failing records;
  PlannedTexts texts(records, GatherOptions{});
  const platform::Result<std::uint64_t> written = writeExportFiles(plan, texts, dir.path(), ui);
  ASSERT_FALSE(written);
  // The reason must arrive word for word through PlannedTexts and the walk, with nothing put
  // before or after it.
  EXPECT_EQ(written.reason(), "The message store merrow.mdb could not be read: disk I/O error.");
}

// A header field, a body line or a long-message file's line longer than a
// counted line can carry is broken into counted lines that fit, in order.
TEST(PlannedTexts, LinesPastACountedLineAreBrokenIntoPieces) {
  // Every record counts as gone, so the long lines can reach the file only from the fields kept in
  // the plan.
  class None final : public RecordFields {
   public:
    platform::Result<store::RecordPresence> read(const PlannedMessage&, const Use&) override {
      return store::RecordPresence::Absent;
    }
  };
  const std::string longText(palmtop::kMaxCountedLine + 4000, 'w');
  struct Case {
    // More than a label for the trace: the test below compares it to decide whether to set up a
    // long-message file, so rewording that case means changing both places.
    const char* what;
    int field;
    std::string line;  // the line as the file must hold it, before it is broken
  } cases[] = {
      {"a header field", fieldNumber("From", false), longText},  // the sender alone
      // One counted line whole, more than the file's buffer takes with its prefix.
      {"a whole counted line", fieldNumber("From", false),
       std::string(palmtop::kMaxCountedLine, 'w')},
      {"a body line", text_field::kMes1, longText},
      {"a long-message file's line", text_field::kMes1, longText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir store;
    TextFields fields;
    // The body fields get their filler first, because the case then overwrites one or two of them.
    for (int f = text_field::kMes1; f < text_field::kCount; ++f)
      fields[static_cast<std::size_t>(f)] = "-";
    if (std::string_view(c.what) == "a long-message file's line") {
      std::filesystem::create_directory(store.file("LONG"));
      testing::writeBytes(store.file("LONG/W.TXT"), longText + "\r\nnext\r\n");
      // This sentence in the first body field and a path in the next make the body come from a
      // file. The path is written with backslashes from the root of the store directory, so
      // "\LONG\W.TXT" is the LONG/W.TXT created above.
      fields[static_cast<std::size_t>(text_field::kMes1)] =
          "This message was too long for the database";
      fields[static_cast<std::size_t>(text_field::kMes1 + 1)] = "\\LONG\\W.TXT";
    } else {
      fields[static_cast<std::size_t>(c.field)] = c.line;
    }
    GatherOptions options;
    // The path of the long-message file is resolved against this directory.
    options.storeDir = store.path();
    options.screenWidth = 0;  // no wrap
    ExportPlan plan;
    PlannedMessage* m = plan.add(0, 0, {"g", "k", "<1@x>", "ann", 0});
    ASSERT_NE(m, nullptr);
    keepFields(*m, fields, options, plan);
    testing::TempDir dir;
    testing::RecordingUi ui;
    None records;
    PlannedTexts texts(records, options);
    ASSERT_TRUE(writeExportFiles(plan, texts, dir.path(), ui).ok());
    const std::string file = testing::readBytes(dir.file("msg00001.msg"));
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (auto line = decodeCountedLine(file, pos)) lines.push_back(*line);
    // For the line of exactly kMaxCountedLine characters this is the whole line; for the others it
    // is the first full piece.
    const std::string first = c.line.substr(0, palmtop::kMaxCountedLine);
    // The match is on a complete decoded line, so a label before the sender or a shorter first
    // piece would not be found.
    const auto at = std::find(lines.begin(), lines.end(), first);
    ASSERT_NE(at, lines.end());
    // The element after the match is read below, so it has to exist.
    ASSERT_NE(at + 1, lines.end());
    if (c.line.size() > palmtop::kMaxCountedLine) {
      // The remaining 4000 characters must come as the very next line, with nothing lost or put
      // between the pieces.
      EXPECT_EQ(at[1], c.line.substr(palmtop::kMaxCountedLine));
    }
    // Decoding stopped at the first bytes that are no counted line; only the message's separator
    // may be left there.
    EXPECT_EQ(file.substr(pos), "\r\n");
  }
}

}  // namespace
}  // namespace merpsion
