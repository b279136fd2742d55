// SPDX-License-Identifier: GPL-3.0-or-later
#include "storemaker/demo_texts.h"

#include <cstdio>
#include <string_view>

namespace merpsion::storemaker::demo {

namespace {

// Supplies the words of the demo messages and lays their bodies out as lines. A body grows as a
// vector of lines: paragraph draws sentences, addParagraph appends them wrapped or unwrapped, and
// splitBody packs the lines into six database fields. When splitBody refuses a body, fileText can
// give the same lines as file content, with kTooLong as the text left in the database. The only
// randomness is the generator passed to paragraph, so the order of its draws and of the table
// entries decides which text a seed gives.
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

}  // namespace

// The index must not be negative: it would pass the size test and then become a huge array index.
std::string groupName(int i) {
  if (i < static_cast<int>(kGroupNames.size())) return kGroupNames[static_cast<std::size_t>(i)];
  char buf[32];
  // The number is i + 1, so the first name made here, for i = 30, is "merrow.local.area031". Three
  // digits are a minimum: i = 999 gives "area1000", and the longest int still fits the buffer.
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

// Greedy wrap that breaks at spaces only and appends to lines without clearing them. The width
// counts the text alone; the prefix is put in front afterwards. Empty text adds no line.
void wrapInto(std::vector<std::string>& lines, const std::string& text, std::size_t width,
              const std::string& prefix) {
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view word(text.data() + pos, end - pos);
    // The 1 is the space before the word. With width 10, "aaaa" and "bbbbb" share a line (4 + 1 +
    // 5 = 10) and a following "ccc" starts a new one. The test for an empty line lets a word
    // longer than the width through without first pushing an empty line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(prefix + line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    pos = end + 1;
  }
  // The loop pushes a line only when the next word does not fit, so the last line is still pending
  // here.
  if (!line.empty()) lines.push_back(prefix + line);
}

// Makes one draw per sentence, so a change in the number of sentences shifts what every later user
// of the same rng gets.
std::string paragraph(tools::SeededRandom& rng, int sentences) {
  std::string text;
  // Starts past the last index, so the first draw is taken as it is.
  std::size_t previous = kSentences.size();
  for (int i = 0; i < sentences; ++i) {
    // Draws from one index fewer and steps over the previous one, which rules out a repeat without
    // drawing again. After sentence 5, a draw of 4 stays 4 and a draw of 5 becomes 6.
    std::size_t k = rng.index(kSentences.size() - 1);
    if (k >= previous) ++k;  // never the same sentence twice in a row
    if (i) text += ' ';
    text += kSentences[k];
    previous = k;
  }
  return text;
}

void addParagraph(std::vector<std::string>& lines, const std::string& text, bool oneLine) {
  if (oneLine)
    lines.push_back(text);
  else
    wrapInto(lines, text, 72);
}

// No line break follows the last line, unlike in fileText. Equal bounds give an empty string; to
// must not exceed the number of lines.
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

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be visible in this source file only.
const char* const kTooLong = "This message was too long for the database";

// Fills pieces greedily in line order and never cuts a line, so a single line above the limit
// becomes an oversized piece of its own.
bool splitBody(const std::vector<std::string>& lines,
               std::array<std::optional<std::string>, 6>& mes) {
  constexpr std::size_t kPieceBytes = 500;  // a piece holds whole lines up to this size
  std::vector<std::string> pieces;
  std::size_t start = 0, size = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The 2 is the CR LF that joinLines puts before every line but the first of a piece, so size
    // matches the joined length exactly.
    const std::size_t add = lines[i].size() + (i > start ? 2 : 0);
    // Lines of 300, 150 and 100 bytes give 300, then 452, then 554, so the third opens a new piece
    // with size 100. Requiring i > start keeps an oversized first line from producing an empty
    // piece.
    if (i > start && size + add > kPieceBytes) {
      pieces.push_back(joinLines(lines, start, i));
      start = i;
      size = lines[i].size();
    } else {
      size += add;
    }
  }
  // Collects the lines after the last cut; an empty body has none and leaves all six fields at
  // "-".
  if (start < lines.size()) pieces.push_back(joinLines(lines, start, lines.size()));
  // Leaves before mes is touched, so on false the caller's fields still hold what they held
  // before.
  if (pieces.size() > mes.size()) return false;
  for (std::size_t i = 0; i < mes.size(); ++i) mes[i] = i < pieces.size() ? pieces[i] : "-";
  return true;
}

}  // namespace merpsion::storemaker::demo
