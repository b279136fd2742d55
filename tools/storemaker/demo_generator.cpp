// SPDX-License-Identifier: GPL-3.0-or-later
#include "storemaker/demo_generator.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "common/seeded_random.h"
#include "platform/text.h"
#include "store/table_names.h"
#include "storemaker/demo_dates.h"
#include "storemaker/demo_people.h"
#include "storemaker/demo_texts.h"

namespace merpsion::storemaker::demo {

namespace {

namespace chrono = std::chrono;
using tools::SeededRandom;

struct Thread {
  std::string subject;   // without any "Re:" prefix
  std::size_t author;    // who wrote its latest message
  std::string lastText;  // a paragraph of it, to quote
};

enum class BodyKind { usual, withGap, empty, cp1252, forcedLong };

struct Showcase {
  const char* subject;
  std::size_t author;
  // Must be lower than the entry's own index, since showcaseMessage looks it up among the messages
  // already written.
  int thread;  // index of the showcase message it answers, or -1
  BodyKind body;
  const char* messageId;  // nullptr for a generated one
  std::optional<DateForm> dateForm;
};

// The mailbox opens with these, so even a small demo shows every feature:
// "Re: " and "RE:" replies, a case-only difference, a subject over 60
// characters, a Message-ID with a quote, a "-" piece between two texts, a
// long-message file, a capitalised reply with 0xC9 (E acute), an empty
// subject and an empty body.
// clang-format off
const std::array<Showcase, 11> kShowcase = {{
    {"Lunch", 0, -1, BodyKind::usual, nullptr, DateForm::usual},
    {"Re: Lunch", 1, 0, BodyKind::usual, nullptr, DateForm::noWeekday},
    {"RE:Lunch", 0, 0, BodyKind::usual, nullptr, DateForm::gmt},
    {"Battery life", 2, -1, BodyKind::cp1252, nullptr, DateForm::usual},
    {"BATTERY LIFE", 3, -1, BodyKind::usual, nullptr, DateForm::paddedDay},
    {"Has anyone got the serial link working with a USB adaptor under Windows 98 SE?", 4, -1,
     BodyKind::usual, "<o'brien.1@merrow.example>", std::nullopt},
    {"Caf\xE9 on Thursday: \xA3" "3.50 a head",
     5, -1, BodyKind::withGap, nullptr, std::nullopt},
    {"Minutes of the October meeting", 6, -1, BodyKind::forcedLong, nullptr, std::nullopt},
    {"RE: CAF\xC9 ON THURSDAY: \xA3" "3.50 A HEAD",
     7, 6, BodyKind::cp1252, nullptr, std::nullopt},
    {"", 8, -1, BodyKind::usual, nullptr, std::nullopt},
    {"Test, please ignore", 10, -1, BodyKind::empty, nullptr, std::nullopt},
}};
// clang-format on

class DemoGenerator {
 public:
  DemoGenerator(const DemoOptions& options, DemoSink& sink)
      : options_(options), sink_(sink), rng_(0x4D65725073696F6EULL ^ options.seed) {}

  void run();

 private:
  struct Table {
    std::string group;  // dotted name, "" for Mail
    bool mail = false;
    std::int64_t clock = 0;  // UTC seconds of the latest message
    std::int64_t meanStep = 0;
    // In the order they were started, oldest first; newsMessage keeps at most 16.
    std::vector<Thread> threads;
  };

  void writeTable(Table& table, std::int64_t count);
  MessageRecord newsMessage(Table& table);
  MessageRecord showcaseMessage(Table& table, const Showcase& s, std::vector<Thread>& shown);
  MessageRecord frame(Table& table, std::size_t author, std::string subject,
                      std::optional<DateForm> form, const char* messageId);
  std::vector<std::string> bodyLines(const Table& table, std::size_t author, const Thread* replyTo,
                                     const std::string& opening, int paragraphs, bool cp1252);
  void fillBody(MessageRecord& m, std::vector<std::string> lines);
  std::string longBody(const std::string& subject, std::size_t author);
  void putInLongFile(MessageRecord& m, const std::string& content);

  const DemoOptions& options_;
  DemoSink& sink_;
  // One stream feeds every random choice, so adding, dropping or reordering a single draw changes
  // what follows for the same seed.
  SeededRandom rng_;
  std::uint64_t serial_ = 0;     // for Message-IDs
  unsigned longFileNumber_ = 0;  // for long-message file names
};

// The sink gets the ini records first, then each table's name followed by its messages, Mail
// before the groups. A table with no messages is still announced.
void DemoGenerator::run() {
  const auto groups = options_.groups;
  const std::int64_t total = options_.messages;

  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(groups));
  for (int i = 0; i < groups; ++i) names.push_back(groupName(i));
  const std::string idNumber = std::to_string(1000 + rng_.below(9000));
  for (const auto& rec : iniRecords("Ann Demo", "ann@merrow.example", idNumber, "keep=true", names))
    sink_.iniRecord(rec);

  // Mail takes the showcase, then every table takes a weighted share of the rest.
  const std::int64_t showcase = std::min<std::int64_t>(total, kShowcase.size());
  std::vector<std::int64_t> weights(static_cast<std::size_t>(groups) + 1);
  std::int64_t weightSum = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    weights[i] = i == 0 ? 6 : 1 + static_cast<std::int64_t>(rng_.below(8));
    weightSum += weights[i];
  }
  const std::int64_t rest = total - showcase;
  std::vector<std::int64_t> counts(weights.size());
  std::int64_t given = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // The same as rest * weight / weightSum rounded down, but with smaller products. With rest 989
    // and weights 6, 3 and 4, 989 / 13 is 76 remainder 1, so the shares are 456, 228 and 304.
    counts[i] = rest / weightSum * weights[i] + rest % weightSum * weights[i] / weightSum;
    given += counts[i];
  }
  // Rounding loses less than one message per table, so one pass hands out the remainder: the 1
  // left of 989 goes to Mail, making 457. The counts add up to total once the showcase is added.
  for (std::size_t i = 0; given < rest; ++i, ++given) ++counts[i % counts.size()];
  counts[0] += showcase;

  const std::int64_t oct1998 = utcSeconds(chrono::sys_days{chrono::year{1998} / 10 / 1});
  for (std::size_t i = 0; i < counts.size(); ++i) {
    Table table;
    table.mail = i == 0;
    if (!table.mail) table.group = names[i - 1];
    // Mail starts on 1 October 1998; the groups somewhere in the month before.
    table.clock = table.mail ? oct1998 + 7 * 3600 + static_cast<std::int64_t>(rng_.below(3600))
                             : oct1998 - static_cast<std::int64_t>(rng_.below(30 * 86400));
    // Spread each table over about half a year, whatever its size.
    const std::int64_t n = std::max<std::int64_t>(counts[i], 1);
    // n is at least 1 so that an empty table does not divide by zero. Up to 1,600 messages the cap
    // of three hours holds, so 468 messages span about 58 days, while 10,000 get a step of 1,728
    // seconds and about 200 days.
    table.meanStep = std::clamp<std::int64_t>(200 * 86400 / n, 60, 3 * 3600);
    sink_.table(table.mail ? "Mail" : store::tableNameFromGroup(table.group));
    writeTable(table, counts[i]);
  }
}

// done runs on from the first loop into the second, so a Mail count below the showcase's size cuts
// the showcase short and adds no generated messages.
void DemoGenerator::writeTable(Table& table, std::int64_t count) {
  std::int64_t done = 0;
  if (table.mail) {
    // Holds each showcase message at its own index, which table.threads cannot do because it
    // leaves out replies and the empty subject.
    std::vector<Thread> shown;
    for (; done < count && done < static_cast<std::int64_t>(kShowcase.size()); ++done)
      sink_.message(showcaseMessage(table, kShowcase[static_cast<std::size_t>(done)], shown));
  }
  for (; done < count; ++done) sink_.message(newsMessage(table));
}

// Sets the header fields and leaves mes to the caller. The clock is moved first, since the
// Message-ID and the date both use it.
MessageRecord DemoGenerator::frame(Table& table, std::size_t author, std::string subject,
                                   std::optional<DateForm> form, const char* messageId) {
  const Person& p = kPeople[author];
  // At least one second is added, so no two messages of a table share a time and they come out in
  // date order.
  table.clock +=
      1 + static_cast<std::int64_t>(rng_.below(static_cast<std::uint64_t>(2 * table.meanStep)));
  MessageRecord m;
  m.read = rng_.chance(options_.unreadShare) ? 0 : -1;
  m.orgGrp = table.mail ? (rng_.chance(0.25) ? "Mail" : "") : table.group;
  m.subject = std::move(subject);
  // Goes up for fixed Message-IDs as well and runs on through all tables, whose clocks can
  // overlap; it is what keeps generated ids apart.
  ++serial_;
  if (messageId) {
    m.messageId = messageId;
  } else {
    const std::string host = table.mail ? domainOf(p) : "news.merrow.example";
    std::string id = "<";
    id += std::to_string(table.clock % 1000000000);
    id += '.';
    id += std::to_string(serial_);
    id += '@';
    id += host;
    id += '>';
    m.messageId = std::move(id);
  }
  const DateForm f = form ? *form : pickDateForm(rng_);
  m.date = formatDate(table.clock, zoneOffset(p.zone, table.clock), f);
  m.from = fromText(p);
  m.frenName = p.name;
  return m;
}

// The author's own text starts with the opening paragraph, which later
// replies quote.
std::vector<std::string> DemoGenerator::bodyLines(const Table& table, std::size_t author,
                                                  const Thread* replyTo, const std::string& opening,
                                                  int paragraphs, bool cp1252) {
  std::vector<std::string> lines;
  // A reply in a group gets no greeting, and the check on replyTo comes first so that it uses no
  // draw.
  if (table.mail)
    lines.push_back(rng_.chance(0.5) ? "Hi Ann," : "Ann,");
  else if (!replyTo && rng_.chance(0.3))
    lines.push_back("Hello all,");
  if (!lines.empty()) lines.push_back("");
  if (replyTo) {
    lines.push_back(std::string(kPeople[replyTo->author].name) + " wrote:");
    wrapInto(lines, replyTo->lastText, 70, "> ");
    lines.push_back("");
  }
  if (cp1252) {
    // One paragraph rich in cp1252 bytes, sent as a single line over 80 characters.
    lines.push_back(std::string(kSentences[4]) + " " + kSentences[3] + " " + kSentences[9]);
    lines.push_back("");
  }
  wrapInto(lines, opening, 72);
  for (int i = 1; i < paragraphs; ++i) {
    lines.push_back("");
    const int sentences = rng_.between(1, 4);
    // The draws are sequenced as the demo store was first made (a call's
    // arguments run in no set order, so each compiler made another store).
    const bool oneLine = sentences > 1 && rng_.chance(0.3);
    addParagraph(lines, paragraph(rng_, sentences), oneLine);
    if (rng_.chance(0.04)) lines.push_back(kUrls[rng_.index(kUrls.size())]);
  }
  const std::uint64_t sign = rng_.below(10);
  if (sign < 4) {
    lines.push_back("");
    lines.push_back("-- ");
    lines.push_back(firstName(kPeople[author]));
  } else if (sign < 7) {
    lines.push_back("");
    lines.push_back(rng_.chance(0.5) ? "Regards," : "Cheers,");
    lines.push_back(firstName(kPeople[author]));
  }
  return lines;
}

// A body several KB long, kept in a long-message file beside the store.
std::string DemoGenerator::longBody(const std::string& subject, std::size_t author) {
  std::vector<std::string> lines;
  lines.push_back(subject);
  lines.push_back(std::string(subject.size(), '='));
  lines.push_back("");
  const int paragraphs = rng_.between(25, 45);
  for (int i = 0; i < paragraphs; ++i) {
    if (i) lines.push_back("");
    // A heading stands before every sixth paragraph, numbered from 1: i = 12 gives "3. Item 3".
    if (i % 6 == 0) {
      char heading[32];
      std::snprintf(heading, sizeof heading, "%d. Item %d", i / 6 + 1, i / 6 + 1);
      lines.push_back(heading);
    }
    const int sentences = rng_.between(2, 6);
    const bool oneLine = rng_.chance(0.35);  // drawn first, as above
    addParagraph(lines, paragraph(rng_, sentences), oneLine);
  }
  lines.push_back("");
  // The escape \xA3 can run on into the text here because - is no hex digit; before a digit or a
  // letter from a to f the literal has to be split, as in kShowcase.
  lines.push_back(std::string("Written by ") + kPeople[author].name +
                  " for the \xA3-a-month subscribers.");
  return fileText(lines);
}

// Mes1 says the body is elsewhere, Mes2 names the file.
void DemoGenerator::putInLongFile(MessageRecord& m, const std::string& content) {
  char rel[32];
  // The number is raised before use and not reset between tables, so names start at 00000001 and
  // do not repeat.
  std::snprintf(rel, sizeof rel, "\\LONGMSG\\%08u.TXT", ++longFileNumber_);
  m.mes = {kTooLong, rel, "-", "-", "-", "-"};
  sink_.longFile(rel, content);
}

// lines is taken by value because it may be shortened here. Cutting drops about a sixth from the
// end until splitBody succeeds, 60 lines becoming 50 and then 41, so the closing lines are the
// first to go.
void DemoGenerator::fillBody(MessageRecord& m, std::vector<std::string> lines) {
  if (splitBody(lines, m.mes)) return;
  if (options_.longMessages) {
    putInLongFile(m, fileText(lines));
    return;
  }
  // Too long for six pieces and no files wanted: keep what fits.
  while (!splitBody(lines, m.mes)) lines.resize(lines.size() * 5 / 6);
}

MessageRecord DemoGenerator::showcaseMessage(Table& table, const Showcase& s,
                                             std::vector<Thread>& shown) {
  MessageRecord m = frame(table, s.author, s.subject, s.dateForm, s.messageId);
  const std::string opening = paragraph(rng_, 2);
  // Points into shown, so it must not be used after the push_back below, which can move the
  // elements.
  const Thread* replyTo = s.thread >= 0 ? &shown[static_cast<std::size_t>(s.thread)] : nullptr;
  switch (s.body) {
    case BodyKind::empty:
      m.mes = {"-", "-", "-", "-", "-", "-"};
      break;
    case BodyKind::withGap: {
      // Text, a "-" piece, then more text.
      std::vector<std::string> first, second;
      first.push_back("Hi Ann,");
      first.push_back("");
      wrapInto(first, std::string(kSentences[3]) + " " + kSentences[18], 72);
      wrapInto(second, std::string(kSentences[10]) + " " + kSentences[4], 72);
      second.push_back("");
      second.push_back(firstName(kPeople[s.author]));
      // Set directly without splitBody, so both texts have to stay short enough for one piece
      // each.
      m.mes = {joinLines(first, 0, first.size()),
               "-",
               joinLines(second, 0, second.size()),
               "-",
               "-",
               "-"};
      break;
    }
    case BodyKind::forcedLong:
      if (options_.longMessages)
        putInLongFile(m, longBody(*m.subject, s.author));
      else
        fillBody(m, bodyLines(table, s.author, nullptr, opening, 5, false));
      break;
    case BodyKind::usual:
    case BodyKind::cp1252:
      fillBody(m, bodyLines(table, s.author, replyTo, opening, rng_.between(1, 3),
                            s.body == BodyKind::cp1252));
      break;
  }
  Thread t{s.subject, s.author, opening};
  shown.push_back(t);
  // Only thread starters with a subject can be answered later by newsMessage, seven of the eleven.
  // t is moved from here, so the copy into shown has to come first.
  if (s.thread < 0 && *s.subject != '\0') table.threads.push_back(std::move(t));
  return m;
}

MessageRecord DemoGenerator::newsMessage(Table& table) {
  // With no threads yet the message starts one, and chance is not called.
  const bool reply = !table.threads.empty() && rng_.chance(0.7);
  std::size_t author = rng_.index(kPeople.size());
  std::string subject;
  Thread* thread = nullptr;
  if (reply) {
    // Mostly the newer threads get the answers.
    const std::size_t n = table.threads.size();
    // One time in four any thread may be picked, otherwise one of the three newest. min covers
    // short lists: with two threads a draw of 2 becomes 1, the older one.
    const std::size_t back = std::min(n - 1, rng_.index(4) == 0 ? rng_.index(n) : rng_.index(3));
    // Stays valid to the end of the method, because threads grows or shrinks only when the message
    // is no reply.
    thread = &table.threads[n - 1 - back];
    // Nobody answers their own latest message. The shift is 1 to size - 1, so the remainder never
    // lands on the same person: of twelve people, author 11 moves to one of 0 to 10.
    if (author == thread->author)
      author = (author + 1 + rng_.index(kPeople.size() - 1)) % kPeople.size();
    static constexpr std::array<std::pair<const char*, int>, 6> kPrefixes = {
        {{"Re: ", 55}, {"RE:", 12}, {"RE: ", 10}, {"re: ", 7}, {"Re:", 6}, {"Re: Re: ", 6}}};
    // The weights add up to 96. A draw of 60 passes "Re: " with 5 left over, which is below 12,
    // and so gives "RE:".
    int r = static_cast<int>(rng_.below(96));
    const char* prefix = kPrefixes[0].first;
    for (const auto& [text, weight] : kPrefixes) {
      if (r < weight) {
        prefix = text;
        break;
      }
      r -= weight;
    }
    // A copy, so capitals and prefixes are not carried into the thread's subject and do not pile
    // up in later replies.
    std::string base = thread->subject;
    const std::uint64_t shout = rng_.below(100);
    if (shout < 5)
      base = platform::upperCase(base);
    else if (shout < 7)
      base = platform::foldCase(base);
    subject = prefix + base;
  } else {
    subject = kTopics[rng_.index(kTopics.size())];
    if (rng_.chance(0.04)) subject = platform::upperCase(subject);
  }

  MessageRecord m = frame(table, author, subject, std::nullopt, nullptr);
  std::string opening = paragraph(rng_, rng_.between(1, 3));
  // With long messages off the chance is not drawn, so the option also changes what comes later
  // from the same seed.
  if (options_.longMessages && rng_.chance(0.006)) {
    putInLongFile(m, longBody(*m.subject, author));
  } else {
    const int paragraphs = rng_.chance(0.08) ? rng_.between(5, 12) : rng_.between(1, 3);
    fillBody(m, bodyLines(table, author, thread, opening, paragraphs, rng_.chance(0.03)));
  }

  if (thread) {
    // The thread keeps its place in the list, so the newest threads are those started last, not
    // those answered last.
    thread->author = author;
    thread->lastText = std::move(opening);
  } else {
    table.threads.push_back({subject, author, std::move(opening)});
    if (table.threads.size() > 16) table.threads.erase(table.threads.begin());
  }
  return m;
}

}  // namespace

// The generator lives only for this call and keeps references to both arguments; the same seed and
// options repeat the same sink calls.
void generateDemoStore(const DemoOptions& options, DemoSink& sink) {
  DemoGenerator(options, sink).run();
}

}  // namespace merpsion::storemaker::demo
