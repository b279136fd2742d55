// The demo store: a seeded, realistic mailbox and set of newsgroups.
//
// One generator produces the whole store record by record and hands each piece
// to a sink. demoStore collects the pieces into a StoreSpec; writeDemoStore
// sends them straight into SQLite, so benchmark sizes never sit in memory and
// both always produce the same store for the same options.
//
// Every text is cp1252 bytes, written here as \x escapes.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/seeded_random.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "store/table_names.h"
#include "storemaker/store_maker.h"
#include "storemaker/store_writer.h"

namespace merpsion::storemaker {

namespace {

using tools::SeededRandom;

// Receives the store in the order it is written.
class DemoSink {
 public:
  virtual ~DemoSink() = default;
  virtual void iniRecord(const IniRecord& record) = 0;
  virtual void table(const std::string& name) = 0;
  virtual void message(const MessageSpec& message) = 0;
  virtual void longFile(const std::string& rel, const std::string& content) = 0;
};

// ---- Dates -----------------------------------------------------------------

namespace chrono = std::chrono;

// A moment as the store maker counts it: UTC seconds since 1970.
chrono::sys_seconds moment(std::int64_t utc) {
  return chrono::sys_seconds{chrono::seconds{utc}};
}

std::int64_t utcSeconds(chrono::sys_days day) {
  return chrono::sys_seconds{day}.time_since_epoch().count();
}

enum class Zone { uk, central, eastern };

// The sender's offset from UTC in minutes at a moment, with the summer-time
// rules of the late 1990s.
int zoneOffset(Zone zone, std::int64_t utc) {
  using namespace std::chrono_literals;
  const chrono::sys_seconds at = moment(utc);
  const chrono::year year = chrono::year_month_day{chrono::floor<chrono::days>(at)}.year();
  const auto lastSunday = [&](chrono::month month) {
    return chrono::sys_days{year / month / chrono::Sunday[chrono::last]};
  };
  if (zone == Zone::eastern) {
    const auto start = chrono::sys_days{year / chrono::April / chrono::Sunday[1]} + 7h;
    const auto end = lastSunday(chrono::October) + 6h;
    return at >= start && at < end ? -240 : -300;
  }
  const auto start = lastSunday(chrono::March) + 1h;
  const auto end = lastSunday(chrono::October) + 1h;
  const int base = zone == Zone::uk ? 0 : 60;
  return at >= start && at < end ? base + 60 : base;
}

enum class DateForm {
  usual,      // Wed, 21 Oct 1998 14:05:33 +0100 (Thu, 1 Oct 1998 ... for early days)
  paddedDay,  // Thu, 01 Oct 1998 14:05:33 +0100
  noWeekday,  // 21 Oct 1998 14:05:33 +0100
  gmt,        // Wed, 21 Oct 1998 13:05:33 GMT
};

DateForm pickDateForm(SeededRandom& rng) {
  const std::uint64_t r = rng.below(100);
  if (r < 82) return DateForm::usual;
  if (r < 86) return DateForm::paddedDay;
  if (r < 93) return DateForm::noWeekday;
  return DateForm::gmt;
}

std::string formatDate(std::int64_t utc, int offsetMinutes, DateForm form) {
  if (form == DateForm::gmt) offsetMinutes = 0;
  const chrono::sys_seconds local = moment(utc + offsetMinutes * 60);
  const chrono::sys_days localDay = chrono::floor<chrono::days>(local);
  const chrono::year_month_day c{localDay};
  const chrono::hh_mm_ss time{local - localDay};
  const unsigned dayOfMonth = static_cast<unsigned>(c.day());
  char buf[64];
  char day[16];
  if (form == DateForm::usual || form == DateForm::gmt)
    std::snprintf(day, sizeof day, "%u", dayOfMonth);
  else
    std::snprintf(day, sizeof day, "%02u", dayOfMonth);
  const int absOffset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char zone[16];
  if (form == DateForm::gmt)
    std::snprintf(zone, sizeof zone, "GMT");
  else
    std::snprintf(zone, sizeof zone, "%c%02d%02d", offsetMinutes < 0 ? '-' : '+', absOffset / 60,
                  absOffset % 60);
  const std::string_view weekday = platform::kDayNames[chrono::weekday{localDay}.c_encoding()];
  const std::string_view month = platform::kMonthNames[static_cast<unsigned>(c.month()) - 1];
  std::snprintf(buf, sizeof buf, "%.*s%s%s %.*s %lld %02d:%02d:%02d %s",
                form == DateForm::noWeekday ? 0 : static_cast<int>(weekday.size()), weekday.data(),
                form == DateForm::noWeekday ? "" : ", ", day, static_cast<int>(month.size()),
                month.data(), static_cast<long long>(static_cast<int>(c.year())),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), zone);
  return buf;
}

// ---- People, groups, subjects and text --------------------------------------

enum class FromStyle { angle, quoted, paren };

struct Person {
  const char* name;  // the friendly name
  const char* address;
  Zone zone;
  FromStyle style = FromStyle::angle;
};

// clang-format off
const std::array<Person, 16> kPeople = {{
    {"Bob Smith", "bob@example.com", Zone::uk},
    {"Carol Jones", "carol.jones@example.org", Zone::uk},
    {"Ren\xE9" "e Dubois",
     "renee@example.fr", Zone::central},
    {"Dave Patel", "dave@patel.example.co.uk", Zone::uk},
    {"Se\xE1n O'Brien", "sean.obrien@example.ie", Zone::uk},
    {"Zo\xEB Hart", "zoe@example.co.uk", Zone::uk},
    {"Helen Ng", "helen@merrow.example", Zone::uk},
    {"\xC9ric Lef\xE8vre", "eric.lefevre@example.fr", Zone::central},
    {"Mike Hardy", "mike@example.net", Zone::eastern},
    {"J\xFCrgen Wei\xDF", "jw@example.de", Zone::central},
    {"Tom Baker", "tbaker@example.com", Zone::eastern},
    {"Priya Shah", "priya@example.co.uk", Zone::uk},
    {"Smith, Jo", "jo.smith@example.com", Zone::uk, FromStyle::quoted},
    {"Old Grumpy", "grumpy@example.net", Zone::uk, FromStyle::paren},
    {"Fran\xE7oise Martin", "fmartin@example.fr", Zone::central},
    {"Ian Mackay", "ian@merrow.example", Zone::uk},
}};
// clang-format on

std::string fromText(const Person& p) {
  switch (p.style) {
    case FromStyle::quoted:
      return std::string("\"") + p.name + "\" <" + p.address + ">";
    case FromStyle::paren:
      return std::string(p.address) + " (" + p.name + ")";
    case FromStyle::angle:
      break;
  }
  return std::string(p.name) + " <" + p.address + ">";
}

std::string firstName(const Person& p) {
  const std::string name = p.name;
  if (p.style == FromStyle::quoted) return name.substr(name.find(", ") + 2);
  return name.substr(0, name.find(' '));
}

std::string domainOf(const Person& p) {
  const std::string address = p.address;
  return address.substr(address.find('@') + 1);
}

// The first six are the usual demo's groups; further ones are numbered.
const std::array<const char*, 30> kGroupNames = {
    "merrow.announce",
    "merrow.help.hardware",
    "merrow.chat",
    "comp.sys.psion.misc",
    "merrow.help.software",
    "comp.sys.psion.programmer",
    "uk.rec.walking",
    "comp.lang.c++",
    "merrow.forsale",
    "comp.sys.psion.apps",
    "comp.sys.psion.marketplace",
    "uk.people.support",
    "alt.folklore.computers",
    "rec.food.cooking",
    "rec.arts.books",
    "uk.railway",
    "demon.local",
    "merrow.test",
    "uk.misc",
    "rec.music.folk",
    "comp.os.linux.misc",
    "alt.comp.freeware",
    "uk.rec.cycling",
    "fr.comp.divers",
    "uk.local.london",
    "merrow.help.billing",
    "comp.sys.psion.reviews",
    "rec.travel.europe",
    "sci.astro.amateur",
    "uk.media.radio.archers",
};

std::string groupName(int i) {
  if (i < static_cast<int>(kGroupNames.size())) return kGroupNames[static_cast<std::size_t>(i)];
  char buf[32];
  std::snprintf(buf, sizeof buf, "merrow.local.area%03d", i + 1);
  return buf;
}

// clang-format off
const std::array<const char*, 32> kTopics = {
    "Lunch",
    "Battery life",
    "Backlight flicker on the Series 5",
    "Sync with Windows 98",
    "Caf\xE9 on Thursday",
    "Second-hand 3c for sale, \xA3" "120 ono",
    "\x93" "Agenda\x94 alarms not sounding",
    "Has anyone got the serial link working with a USB adaptor under Windows 98 SE?",
    "Word export loses the \xA3 sign when documents are converted to RTF on the PC",
    "Series 5mx or Revo: which one would you take on a long walking holiday in Wales?",
    "CompactFlash cards",
    "OPL: reading a file line by line",
    "Contacts lost after a reset",
    "Meeting minutes",
    "Price rise from 1 November",
    "R\xE9sum\xE9 template for Word",
    "Which stylus?",
    "Infrared printing to a LaserJet",
    "Christmas party",
    "Spreadsheet macros",
    "Modem settings for the new dial-up numbers",
    "\xC9t\xE9 98 photos from Brittany",
    "Y2K and the Psion clock",
    "Bug in Jotter",
    "Spare keyboard cover wanted",
    "Walking in the Lake District",
    "Newsgroup etiquette",
    "Hinge cracked again",
    "Moving to a new ISP",
    "Backup to the PC takes ages",
    "Cheap AA rechargeables",
    "Anyone going to the show in Birmingham?",
};
// clang-format on

// clang-format off
const std::array<const char*, 32> kSentences = {
    "I tried that last night and it seemed to work.",
    "Has anyone else seen this since the last update?",
    "The batteries lasted about three weeks with the backlight off.",
    "The caf\xE9 by the station does a decent lunch for \xA3" "4.50, if anyone is interested.",
    "She called it \x93the best palmtop ever made\x94 and I think she is right.",
    "Prices went up by \xA3" "10 last month, so I waited for the sale.",
    "It\x92s worth keeping a spare set of AA cells in the case.",
    "The manual says \x93" "do not remove the backup battery\x94, so I left it alone.",
    "Ren\xE9" "e says the r\xE9sum\xE9 template works fine once it is saved as Word 6.",
    "\xC9ric brought the \xC9t\xE9 photos on a CompactFlash card.",
    "I'll bring it along on Thursday so you can have a look.",
    "Thanks for the quick reply.",
    "Do you know whether the cable from the 3a fits the 5mx?",
    "The shop in town wanted \xA3" "35 for a new cable, which seems a lot.",
    "In the end I reinstalled PsiWin and the link came back.",
    "It only happens when the machine has been in a cold car overnight.",
    "I would not trust the cheap cells; two of mine leaked.",
    "Could someone post the settings that work for them?",
    "We meet at half past twelve in the usual place.",
    "The agenda file is about 300K now and it still opens quickly.",
    "My Revo lost its contacts after a hard reset, so back up first.",
    "Word on the palmtop copes well with long documents.",
    "The serial port needs to be set to 19200 baud for this to work reliably.",
    "See the FAQ for the long answer, it covers the Series 3 as well.",
    "I have a spare one if anybody needs it, just ask.",
    "Apologies for the cross-post.",
    "The hinge is the weak point, so don't open it too far.",
    "Synchronising takes ages with a big contacts file.",
    "Jotter forgets the last position if you close it too quickly.",
    "It\x92s the same story with the Siena, as far as I know.",
    "Try holding down both shift keys while you switch it on.",
    "That fixed it for me, many thanks.",
};
// clang-format on

const std::array<const char*, 4> kUrls = {
    "http://www.merrow.example/support/psion/series5/backlight/frequently-asked-questions.html",
    "http://www.example.org/~bob/psion/software/opl/examples/reading-files-line-by-line.txt",
    "ftp://ftp.example.net/pub/psion/utilities/series3a/sync-and-backup-tools/README.TXT",
    "http://www.example.co.uk/walking/lake-district/routes/helvellyn-via-striding-edge.html",
};

// Word-wraps text into lines of at most width characters (longer words stay whole).
void wrapInto(std::vector<std::string>& lines, const std::string& text, std::size_t width,
              const std::string& prefix = "") {
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view word(text.data() + pos, end - pos);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(prefix + line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    pos = end + 1;
  }
  if (!line.empty()) lines.push_back(prefix + line);
}

std::string paragraph(SeededRandom& rng, int sentences) {
  std::string text;
  std::size_t previous = kSentences.size();
  for (int i = 0; i < sentences; ++i) {
    std::size_t k = rng.index(kSentences.size() - 1);
    if (k >= previous) ++k;  // never the same sentence twice in a row
    if (i) text += ' ';
    text += kSentences[k];
    previous = k;
  }
  return text;
}

// Adds a paragraph either wrapped at 72 or, as some mail programs send it, as
// one line (then longer than 80 when it holds two sentences or more).
void addParagraph(std::vector<std::string>& lines, const std::string& text, bool oneLine) {
  if (oneLine)
    lines.push_back(text);
  else
    wrapInto(lines, text, 72);
}

std::string joinLines(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::string fileText(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

constexpr std::size_t kPieceBytes = 500;  // a body piece holds whole lines up to this size
const char* const kTooLong = "This message was too long for the database";

// Splits body lines over Mes1 to Mes6: each piece is whole lines joined by
// CR LF (the reader ends each piece with a line break of its own); unused
// pieces are "-". Returns false when the body needs more than six pieces.
bool splitBody(const std::vector<std::string>& lines,
               std::array<std::optional<std::string>, 6>& mes) {
  std::vector<std::string> pieces;
  std::size_t start = 0, size = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t add = lines[i].size() + (i > start ? 2 : 0);
    if (i > start && size + add > kPieceBytes) {
      pieces.push_back(joinLines(lines, start, i));
      start = i;
      size = lines[i].size();
    } else {
      size += add;
    }
  }
  if (start < lines.size()) pieces.push_back(joinLines(lines, start, lines.size()));
  if (pieces.size() > mes.size()) return false;
  for (std::size_t i = 0; i < mes.size(); ++i) mes[i] = i < pieces.size() ? pieces[i] : "-";
  return true;
}

// ---- The generator ---------------------------------------------------------

struct Thread {
  std::string subject;   // without any "Re:" prefix
  std::size_t author;    // who wrote its latest message
  std::string lastText;  // a paragraph of it, to quote
};

enum class BodyKind { usual, withGap, empty, cp1252, forcedLong };

struct Showcase {
  const char* subject;
  std::size_t author;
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
    std::vector<Thread> threads;
  };

  void writeTable(Table& table, std::int64_t count);
  MessageSpec newsMessage(Table& table);
  MessageSpec showcaseMessage(Table& table, const Showcase& s, std::vector<Thread>& shown);
  MessageSpec frame(Table& table, std::size_t author, std::string subject,
                    std::optional<DateForm> form, const char* messageId);
  std::vector<std::string> bodyLines(const Table& table, std::size_t author, const Thread* replyTo,
                                     const std::string& opening, int paragraphs, bool cp1252);
  void fillBody(MessageSpec& m, std::vector<std::string> lines);
  std::string longBody(const std::string& subject, std::size_t author);
  void putInLongFile(MessageSpec& m, const std::string& content);

  const DemoOptions& options_;
  DemoSink& sink_;
  SeededRandom rng_;
  std::uint64_t serial_ = 0;     // for Message-IDs
  unsigned longFileNumber_ = 0;  // for long-message file names
};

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
    counts[i] = rest / weightSum * weights[i] + rest % weightSum * weights[i] / weightSum;
    given += counts[i];
  }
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
    table.meanStep = std::clamp<std::int64_t>(200 * 86400 / n, 60, 3 * 3600);
    sink_.table(table.mail ? "Mail" : store::tableNameFromGroup(table.group));
    writeTable(table, counts[i]);
  }
}

void DemoGenerator::writeTable(Table& table, std::int64_t count) {
  std::int64_t done = 0;
  if (table.mail) {
    std::vector<Thread> shown;
    for (; done < count && done < static_cast<std::int64_t>(kShowcase.size()); ++done)
      sink_.message(showcaseMessage(table, kShowcase[static_cast<std::size_t>(done)], shown));
  }
  for (; done < count; ++done) sink_.message(newsMessage(table));
}

MessageSpec DemoGenerator::frame(Table& table, std::size_t author, std::string subject,
                                 std::optional<DateForm> form, const char* messageId) {
  const Person& p = kPeople[author];
  table.clock +=
      1 + static_cast<std::int64_t>(rng_.below(static_cast<std::uint64_t>(2 * table.meanStep)));
  MessageSpec m;
  m.read = rng_.chance(options_.unreadShare) ? 0 : -1;
  m.orgGrp = table.mail ? (rng_.chance(0.25) ? "Mail" : "") : table.group;
  m.subject = std::move(subject);
  ++serial_;
  if (messageId) {
    m.messageId = messageId;
  } else {
    const std::string host = table.mail ? domainOf(p) : "news.merrow.example";
    m.messageId = "<" + std::to_string(table.clock % 1000000000) + "." + std::to_string(serial_) +
                  "@" + host + ">";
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
    addParagraph(lines, paragraph(rng_, sentences), sentences > 1 && rng_.chance(0.3));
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
    if (i % 6 == 0) {
      char heading[32];
      std::snprintf(heading, sizeof heading, "%d. Item %d", i / 6 + 1, i / 6 + 1);
      lines.push_back(heading);
    }
    const int sentences = rng_.between(2, 6);
    addParagraph(lines, paragraph(rng_, sentences), rng_.chance(0.35));
  }
  lines.push_back("");
  lines.push_back(std::string("Written by ") + kPeople[author].name +
                  " for the \xA3-a-month subscribers.");
  return fileText(lines);
}

// Mes1 says the body is elsewhere, Mes2 names the file.
void DemoGenerator::putInLongFile(MessageSpec& m, const std::string& content) {
  char rel[32];
  std::snprintf(rel, sizeof rel, "\\LONGMSG\\%08u.TXT", ++longFileNumber_);
  m.mes = {kTooLong, rel, "-", "-", "-", "-"};
  sink_.longFile(rel, content);
}

void DemoGenerator::fillBody(MessageSpec& m, std::vector<std::string> lines) {
  if (splitBody(lines, m.mes)) return;
  if (options_.longMessages) {
    putInLongFile(m, fileText(lines));
    return;
  }
  // Too long for six pieces and no files wanted: keep what fits.
  while (!splitBody(lines, m.mes)) lines.resize(lines.size() * 5 / 6);
}

MessageSpec DemoGenerator::showcaseMessage(Table& table, const Showcase& s,
                                           std::vector<Thread>& shown) {
  MessageSpec m = frame(table, s.author, s.subject, s.dateForm, s.messageId);
  const std::string opening = paragraph(rng_, 2);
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
  if (s.thread < 0 && *s.subject != '\0') table.threads.push_back(std::move(t));
  return m;
}

MessageSpec DemoGenerator::newsMessage(Table& table) {
  const bool reply = !table.threads.empty() && rng_.chance(0.7);
  std::size_t author = rng_.index(kPeople.size());
  std::string subject;
  Thread* thread = nullptr;
  if (reply) {
    // Mostly the newer threads get the answers.
    const std::size_t n = table.threads.size();
    const std::size_t back = std::min(n - 1, rng_.index(4) == 0 ? rng_.index(n) : rng_.index(3));
    thread = &table.threads[n - 1 - back];
    if (author == thread->author)
      author = (author + 1 + rng_.index(kPeople.size() - 1)) % kPeople.size();
    static constexpr std::array<std::pair<const char*, int>, 6> kPrefixes = {
        {{"Re: ", 55}, {"RE:", 12}, {"RE: ", 10}, {"re: ", 7}, {"Re:", 6}, {"Re: Re: ", 6}}};
    int r = static_cast<int>(rng_.below(96));
    const char* prefix = kPrefixes[0].first;
    for (const auto& [text, weight] : kPrefixes) {
      if (r < weight) {
        prefix = text;
        break;
      }
      r -= weight;
    }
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

  MessageSpec m = frame(table, author, subject, std::nullopt, nullptr);
  std::string opening = paragraph(rng_, rng_.between(1, 3));
  if (options_.longMessages && rng_.chance(0.006)) {
    putInLongFile(m, longBody(*m.subject, author));
  } else {
    const int paragraphs = rng_.chance(0.08) ? rng_.between(5, 12) : rng_.between(1, 3);
    fillBody(m, bodyLines(table, author, thread, opening, paragraphs, rng_.chance(0.03)));
  }

  if (thread) {
    thread->author = author;
    thread->lastText = std::move(opening);
  } else {
    table.threads.push_back({subject, author, std::move(opening)});
    if (table.threads.size() > 16) table.threads.erase(table.threads.begin());
  }
  return m;
}

void checkOptions(const DemoOptions& options) {
  if (options.groups < 0)
    throw std::invalid_argument("demo store: the number of groups cannot be negative");
  if (options.messages < 0)
    throw std::invalid_argument("demo store: the number of messages cannot be negative");
  if (!(options.unreadShare >= 0.0 && options.unreadShare <= 1.0))
    throw std::invalid_argument("demo store: the unread share must lie between 0 and 1");
}

class SpecSink : public DemoSink {
 public:
  explicit SpecSink(StoreSpec& spec) : spec_(spec) {}
  void iniRecord(const IniRecord& record) override { spec_.iniInfo.push_back(record); }
  void table(const std::string& name) override { spec_.tables.push_back({name, {}}); }
  void message(const MessageSpec& message) override {
    spec_.tables.back().messages.push_back(message);
  }
  void longFile(const std::string& rel, const std::string& content) override {
    spec_.longFiles.emplace_back(rel, content);
  }

 private:
  StoreSpec& spec_;
};

class WriterSink : public DemoSink {
 public:
  WriterSink(const std::string& dir, StoreWriter& writer) : dir_(dir), writer_(writer) {}
  void iniRecord(const IniRecord& record) override { writer_.addIniRecord(record); }
  void table(const std::string& name) override { writer_.beginTable(name); }
  void message(const MessageSpec& message) override { writer_.addMessage(message); }
  void longFile(const std::string& rel, const std::string& content) override {
    writeLongFile(dir_, rel, content);
  }

 private:
  const std::string& dir_;
  StoreWriter& writer_;
};

}  // namespace

StoreSpec demoStore(const DemoOptions& options) {
  checkOptions(options);
  StoreSpec spec;
  spec.withOutgoing = true;
  SpecSink sink(spec);
  DemoGenerator(options, sink).run();
  return spec;
}

void writeDemoStore(const std::string& dir, const DemoOptions& options) {
  checkOptions(options);
  StoreWriter writer(dir);
  WriterSink sink(dir, writer);
  DemoGenerator(options, sink).run();
  writer.createOutgoing();
  writer.commit();
}

}  // namespace merpsion::storemaker
