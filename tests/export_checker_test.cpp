// SPDX-License-Identifier: GPL-3.0-or-later
// Reads an export back the way the palmtop does, following every offset and
// count from the group index down to the message lines, over randomised
// stores, and compares what it finds with what the store holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "app/startup.h"
#include "export/export_walk.h"
#include "export/get_messages.h"
#include "palmtop/counted_line.h"
#include "palmtop/fields.h"
#include "platform/text.h"
#include "storemaker/store_maker.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace merpsion {
namespace {

using palmtop::decodeCountedLine;
using testing::readBytes;

// One message as the lists lead to it. The group name comes from grouplst.lst, the key from
// groups.lst, the id, flag and summary from subjects.lst, and the lines from the group's own
// message file.
struct ReadMessage {
  std::string group;
  std::string id;
  std::string key;  // the subject record's key, trimmed
  bool unread;
  std::string summary;
  std::vector<std::string> lines;
};

// Reads a fixed-width field of digits padded with zeros, so "0000084" gives 84. Another character
// fails the test, but the reading goes on with a meaningless value. The caller must pass a text
// that reaches at + width, since the length is not looked at here.
std::uint64_t number(const std::string& text, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << text;
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  return v;
}
// Reads a count three characters wide and padded with blanks on the left, so "  2" gives 2. A
// field of blanks alone ends up empty, and stoull then throws, which also fails the test.
std::uint64_t countField(const std::string& text, std::size_t at) {
  std::string f = text.substr(at, 3);
  while (!f.empty() && f.front() == ' ') f.erase(0, 1);
  return std::stoull(f);
}

// Reads a whole export back; every structural fault fails the test.
std::vector<ReadMessage> readBack(const std::string& dir) {
  std::vector<ReadMessage> out;
  const std::string groupIndex = readBytes(dir + "/grouplst.lst");
  const std::string subjects = readBytes(dir + "/groups.lst");
  const std::string records = readBytes(dir + "/subjects.lst");
  // Where the previous run of records stopped in groups.lst and subjects.lst. Both start at 0 and
  // carry on from group to group, so comparing each new offset with them finds gaps and overlaps,
  // and comparing them with the file sizes at the end finds leftover bytes.
  std::size_t subjectEnd = 0, recordEnd = 0;
  std::size_t p = 0, groupNumber = 0;
  while (p < groupIndex.size()) {
    const std::size_t e = groupIndex.find("\r\n", p);
    EXPECT_NE(e, std::string::npos);
    if (e == std::string::npos) break;
    const std::string line = groupIndex.substr(p, e - p);
    p = e + 2;
    ++groupNumber;
    // The layout is an offset in 0 to 6, the number of subjects in 8 to 10, the unread flag at 12,
    // the number of messages in 13 to 15 and the name from 17. "0000084 001 *  1 g.one" thus means
    // one subject record at byte 84, unread, with one message.
    EXPECT_GE(line.size(), 17u);
    EXPECT_EQ(line[7], ' ');
    EXPECT_EQ(line[11], ' ');
    EXPECT_EQ(line[16], ' ');
    const std::string name = line.substr(17);
    std::size_t subjectAt = static_cast<std::size_t>(number(line, 0, 7));
    const std::uint64_t subjectCount = number(line, 8, 3);
    EXPECT_EQ(subjectAt, subjectEnd) << "the subject runs follow each other";
    char fileName[32];
    // The number counts the lines of the group index from 1, so the first group's messages are in
    // msg00001.msg. The leading slash joins the name to the directory and also shifts the
    // positions used when the file number is compared below.
    std::snprintf(fileName, sizeof fileName, "/msg%05zu.msg", groupNumber);
    const std::string messageFile = readBytes(dir + fileName);
    // Starts again at 0 for each group, because message offsets count from the start of that
    // group's own file, unlike the offsets into the two shared record files.
    std::size_t fileEnd = 0;
    std::uint64_t groupMessages = 0;
    bool groupUnread = false;
    std::set<std::string> keysSeen;  // without regard to letter case
    for (std::uint64_t s = 0; s < subjectCount; ++s) {
      const auto subject = decodeCountedLine(subjects, subjectAt);
      if (!subject) {
        // ADD_FAILURE with a return takes the place of an ASSERT, which GoogleTest allows only in
        // functions returning void. Without this record there is no offset to go on from, so what
        // was read so far is handed back.
        ADD_FAILURE() << "no subject record at " << subjectAt;
        return out;
      }
      // 17 characters of fields and a key of 60.
      EXPECT_EQ(subject->size(), 77u);
      const std::uint64_t count = number(*subject, 8, 3);
      // A subject record gives its number of messages twice, padded with zeros at 8 and with
      // blanks at 13. In a group line the same two places hold different things, the subjects and
      // the messages.
      EXPECT_EQ(countField(*subject, 13), count);
      std::size_t recordAt = static_cast<std::size_t>(number(*subject, 0, 7));
      EXPECT_EQ(recordAt, recordEnd);
      std::string key = subject->substr(17);
      while (!key.empty() && key.back() == ' ') key.pop_back();
      // Messages whose keys differ only in letter case belong under one subject record, so a
      // folded key that is already in the set means that a thread was split.
      EXPECT_TRUE(keysSeen.insert(platform::foldCase(key)).second)
          << "the key \"" << key << "\" twice in group " << name;
      bool subjectUnread = false;
      for (std::uint64_t m = 0; m < count; ++m) {
        const auto record = decodeCountedLine(records, recordAt);
        if (!record) {
          ADD_FAILURE() << "no message record at " << recordAt;
          return out;
        }
        ReadMessage r;
        r.group = name;
        r.key = key;
        // From here on decodeCountedLine moves the offset past each line it reads, so after the
        // loop it stands at the end of the message.
        std::size_t at = static_cast<std::size_t>(number(*record, 0, 7));
        EXPECT_EQ(at, fileEnd) << "messages follow each other in " << fileName;
        const std::uint64_t lineCount = number(*record, 8, 3);
        r.unread = (*record)[12] == '*';
        EXPECT_TRUE((*record)[12] == '*' || (*record)[12] == ' ');
        // The summary runs from 13 to "$%&" and the id from there to "%&$". In "0000000 008
        // *Lunch$%&<m1@x>%&$001" the marks are at 18 and 27, which leaves six characters of id
        // from 21.
        const std::size_t a = record->find("$%&", 13), b = record->find("%&$", 13);
        EXPECT_NE(a, std::string::npos);
        EXPECT_NE(b, std::string::npos);
        r.summary = record->substr(13, a - 13);
        r.id = record->substr(a + 3, b - a - 3);
        // The record ends in the last three digits of the file number: positions 6 to 8 of
        // "/msg00001.msg" are "001".
        EXPECT_EQ(record->substr(b + 3), std::string(fileName).substr(6, 3));
        for (std::uint64_t l = 0; l < lineCount; ++l) {
          const auto text = decodeCountedLine(messageFile, at);
          if (!text) {
            ADD_FAILURE() << "no counted line at " << at << " of " << fileName;
            return out;
          }
          r.lines.push_back(*text);
        }
        // A bare line end closes each message. It is not a counted line and is not part of
        // lineCount, so it has to be stepped over before the next message's offset can match.
        EXPECT_EQ(messageFile.substr(at, 2), "\r\n");
        fileEnd = at + 2;
        subjectUnread = subjectUnread || r.unread;
        out.push_back(std::move(r));
      }
      // The flag can be judged only after the loop, since one unread message is enough to mark the
      // subject, and one such subject marks the group.
      EXPECT_EQ((*subject)[12], subjectUnread ? '*' : ' ');
      groupUnread = groupUnread || subjectUnread;
      groupMessages += count;
      recordEnd = recordAt;
      subjectEnd = subjectAt;
    }
    EXPECT_EQ(line[12], groupUnread ? '*' : ' ');
    EXPECT_EQ(countField(line, 13), groupMessages);
    EXPECT_EQ(fileEnd, messageFile.size()) << fileName << " holds nothing more";
  }
  EXPECT_EQ(subjectEnd, subjects.size());
  EXPECT_EQ(recordEnd, records.size());
  std::size_t files = 0;
  // Adds 1 for each name that begins with "msg". A message file that no group line leads to makes
  // the total too high.
  for (const auto& n : testing::fileNames(dir)) files += n.rfind("msg", 0) == 0;
  EXPECT_EQ(files, groupNumber);
  return out;
}

// A store of random groups, threads, flags and bodies.
struct RandomStore {
  storemaker::StoreContents contents;
  std::vector<std::string> groups;  // subscribed names
};

// The same seed gives the same store, so a failing seed can be run again by itself. The numbers
// are reduced with % because the standard fixes the output of mt19937 but not that of its
// distributions, which may differ between libraries.
RandomStore randomStore(unsigned seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Several of these must fall together under one key: the forms of Topic once "Re:" and case are
  // gone, the two spellings of the accented word, the tab and the blank in "an unnecessary
  // semicolon", and the two runs of s, which differ only after the 60th character.
  const std::vector<std::string> subjects = {"Topic",
                                             "TOPIC",
                                             "Re: Topic",
                                             "RE:Topic",
                                             "Caf\xe9 talk",
                                             "CAF\xc9 TALK",
                                             "",
                                             "Trailing   ",
                                             std::string(70, 's') + "x",
                                             std::string(60, 's') + "y",
                                             "@\r\n\x0d",
                                             "an unnecessary\tsemicolon",
                                             "Re: an unnecessary semicolon",
                                             "tab at the end\t"};
  const std::vector<std::string> names = {"Ann", "ann", "Bob  ", "", "Zo\xeb", "Ann\t"};
  RandomStore r;
  const int groupCount = 1 + pick(4);
  for (int g = 0; g < groupCount; ++g) r.groups.push_back("r.g" + std::to_string(g));
  r.contents.iniInfo = storemaker::iniRecords("N", "n@x", "1", "", r.groups);
  int id = 0, longFiles = 0;
  // The round with -1 makes the Mail table. The others make "r:g0" and so on, with a colon where
  // the subscribed name has a dot. A table may get no messages at all.
  for (int t = -1; t < groupCount; ++t) {
    storemaker::MessageTable table;
    table.name = t < 0 ? "Mail" : "r:g" + std::to_string(t);
    const int count = pick(25);
    for (int i = 0; i < count; ++i) {
      storemaker::MessageRecord m;
      const int read = pick(3);
      // 0 and null both stand for unread, -1 for read.
      m.read = read == 0   ? std::optional<std::int64_t>(0)
               : read == 1 ? std::optional<std::int64_t>(-1)
                           : std::nullopt;
      // About one news record in five names a group that is not subscribed, and must still come
      // out under its table's group.
      if (t >= 0) m.orgGrp = pick(5) == 0 ? "r.cross" : "r.g" + std::to_string(t);
      m.subject = subjects[static_cast<std::size_t>(pick(static_cast<int>(subjects.size())))];
      m.frenName = names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))];
      // The number runs on over all tables, so an id names one message in the whole store and
      // comparing ids is enough to compare the order.
      m.messageId = "<" + std::to_string(++id) + "@r>";
      m.date = pick(2) ? "Wed, 21 Oct 1998 14:05:33 +0100" : "junk";
      m.from = "f" + std::to_string(id);
      for (auto& piece : m.mes) {
        const int kind = pick(4);
        piece = kind == 0   ? std::string("-")
                : kind == 1 ? std::string(static_cast<std::size_t>(pick(300)), 'a') + "\r\nb"
                : kind == 2 ? std::string("")
                            : std::string("x\ny\rz@\x0a");
      }
      // The text moves to a file that the second piece names. In about a third of these cases the
      // file is not added to the store, so the export also meets missing ones.
      if (pick(8) == 0) {
        const std::string file = "\\LONG\\" + std::to_string(++longFiles) + ".TXT";
        m.mes[0] = "This message was too long for the database";
        m.mes[1] = file;
        if (pick(3)) r.contents.longFiles.push_back({file, std::string(500, 'L') + "\r\nend\n"});
      }
      if (pick(20) == 0) {  // more lines than the palmtop takes
        m.mes[0].emplace();
        for (int l = 0; l < 1100; ++l) *m.mes[0] += "q\r\n";
      }
      table.messages.push_back(std::move(m));
    }
    r.contents.tables.push_back(std::move(table));
  }
  return r;
}

// What the export must hold: the gathered order, grouped as the palmtop's
// lists group it (a plain reading of the rules, without maps).
std::vector<std::pair<std::string, std::string>> expected(const RandomStore& r, bool mail,
                                                          bool unreadOnly,
                                                          const std::vector<bool>& selected) {
  // The key is kept padded and folded, so that comparing two rows needs no further rules.
  struct Row {
    std::string group, key, id;
  };
  std::vector<Row> rows;
  for (const auto& table : r.contents.tables) {
    const bool isMail = table.name == "Mail";
    if (isMail && !mail) continue;
    if (!isMail) {
      // The digits after "r:g" are the position of the group in the store's list and so in
      // selected.
      const std::size_t g = static_cast<std::size_t>(std::stoi(table.name.substr(3)));
      if (!selected[g]) continue;
    }
    for (const auto& m : table.messages) {
      const bool read = m.read && *m.read != 0;
      // Read mail is left out whatever the options say, read news only when unread news alone was
      // asked for.
      if (read && (isMail || unreadOnly)) continue;
      std::string subject = m.subject.value_or("");
      // One "Re:" in any letter case goes, with at most one blank after it: "Re: Topic" and
      // "RE:Topic" both become "Topic".
      if (subject.size() >= 3 && platform::foldCase(subject.substr(0, 3)) == "re:") {
        subject.erase(0, 3);
        if (!subject.empty() && subject[0] == ' ') subject.erase(0, 1);
      }
      std::string key = isMail ? m.frenName.value_or("") : subject;
      // Pads short keys and cuts long ones. It comes before the control bytes are blanked, so
      // "Ann" and "Ann" with a tab end up as the same 60 characters.
      key.resize(60, ' ');
      for (char& c : key)
        if (palmtop::isControlByte(c)) c = ' ';
      // A news record goes under its table's group, whatever its Org_grp.
      std::string group = table.name;
      std::replace(group.begin(), group.end(), ':', '.');
      rows.push_back({isMail ? "Mail" : group, platform::foldCase(key), m.messageId.value_or("")});
    }
  }
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::string> groupsDone;
  // Groups come in the order of their first row, keys in the order they first appear in the group,
  // and messages in row order. Rows with the keys topic, other, topic come out as topic, topic,
  // other.
  for (const auto& g : rows) {
    if (std::find(groupsDone.begin(), groupsDone.end(), g.group) != groupsDone.end()) continue;
    groupsDone.push_back(g.group);
    std::vector<std::string> keys;
    for (const auto& s : rows) {
      if (s.group != g.group || std::find(keys.begin(), keys.end(), s.key) != keys.end()) continue;
      keys.push_back(s.key);
      for (const auto& m : rows)
        if (m.group == g.group && m.key == s.key) out.push_back({m.group, m.id});
    }
  }
  return out;
}

TEST(ExportChecker, RandomStoresReadBackWhole) {
  int cutMessages = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const RandomStore store = randomStore(seed);
    testing::TempDir dir;
    storemaker::writeStore(dir.file("merrow"), store.contents);
    std::filesystem::create_directories(dir.file("prog"));
    AppState state;
    ASSERT_EQ(settleWorkingDirectories(state, dir.file("prog")).reason(), "");
    state.settings.merrowdir = dir.file("merrow");
    // Seeds that divide by 3 use width 40, those with remainder 1 use 80 and the rest 0, ten seeds
    // each.
    state.settings.screenwidth = seed % 3 == 0 ? 40 : seed % 3 == 1 ? 80 : 0;
    finishStartup(state);
    // A seed of its own, since with the store's seed the options would follow the very numbers
    // that shaped the store.
    std::mt19937 rng(seed * 7919);
    const bool mail = rng() % 4 != 0, unreadOnly = rng() % 2 == 0;
    std::vector<bool> selected(store.groups.size());
    for (std::size_t i = 0; i < selected.size(); ++i) selected[i] = rng() % 2 == 0;
    // Keeps at least one group chosen when every draw above came out false. The store has one
    // group or more, so the remainder is defined.
    selected[rng() % selected.size()] = true;
    testing::RecordingUi ui;
    ui.selector = [&](NewsgroupSelection& s) {
      s.selected = selected;
      s.transferMail = mail;
      s.unreadNewsOnly = unreadOnly;
      return true;
    };
    ASSERT_EQ(getMessages(state, ui), Outcome::Done);
    // The total told is counted from the bytes written: that of the set.
    ASSERT_GE(ui.lines.size(), 2u);
    EXPECT_EQ(
        ui.lines[ui.lines.size() - 2],
        "   Total size of files is " + kilobytesText(totalExportSize(state.outgoingDir)) + "K");
    const auto got = readBack(state.outgoingDir);
    const auto want = expected(store, mail, unreadOnly, selected);
    // The count line: the messages and groups of the set as read back.
    std::set<std::string> groups;
    // Only groups that gave a message are counted here. A chosen group whose table yields nothing
    // does not add to the closing line.
    for (const auto& m : got) groups.insert(m.group);
    EXPECT_EQ(ui.lines.back(), "   " + std::to_string(got.size()) +
                                   (got.size() == 1 ? " message in " : " messages in ") +
                                   std::to_string(groups.size()) +
                                   (groups.size() == 1 ? " group" : " groups"));
    // Has to stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].group, want[i].first);
      EXPECT_EQ(got[i].id, want[i].second);
      // The id, the sender, the group, the subject, the date and an empty line come before the
      // text, so a message without text still has six lines.
      ASSERT_GE(got[i].lines.size(), 6u);
      EXPECT_EQ(got[i].lines[0], got[i].id);
      EXPECT_EQ(got[i].lines[2], "Newsgroups: " + got[i].group);
      EXPECT_LE(got[i].lines.size(), 999u);
      // The line count has three digits, so 999 is the most a record can state. The bodies of 1100
      // lines are cut to that, with the notice as the last line.
      if (got[i].lines.size() == 999) {
        ++cutMessages;
        EXPECT_NE(got[i].lines.back().find("more lines not transferred]"), std::string::npos);
      }
    }
  }
  EXPECT_GT(cutMessages, 0) << "the stores hold messages over the line limit";
}

}  // namespace
}  // namespace merpsion
