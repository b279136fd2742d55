// SPDX-License-Identifier: GPL-3.0-or-later
// Records, as a store hands their fields to the export, through the
// gathering plan, the kept fields, and the walk that writes the message
// files and lists with the export's own texts (PlannedTexts); then the lists
// are read back as the palmtop and the reconciliation read them. The set is
// written twice: with no budget, every text made from its record read again,
// and with the fields kept up to a group's budget and their texts made from
// them; they must be the same bytes.
//
// Input: records separated by 0x1e, each of fields separated by 0x1f: the
// group, Read ("1" for read), then the fields of kMessageFields but Read in
// its order (missing ones are empty). The first byte chooses the screen
// width (its low six bits) and the group's budget (its top two).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui.h"
#include "export/export_walk.h"
#include "export/gathering.h"
#include "export/message_fields.h"
#include "palmtop/counted_line.h"
#include "palmtop/message_index.h"
#include "platform/files.h"

namespace {

using namespace merpsion;

class QuietUi final : public Ui {
 public:
  void clearProgress() override {}
  void printProgress(const std::vector<std::string>&, bool) override {}
  BoxAnswer messageBox(std::string_view, std::string_view, BoxIcon, BoxButtons) override {
    return BoxAnswer::Ok;
  }
  void beep() override {}
  void yield() override {}
  bool selectNewsgroups(NewsgroupSelection&) override { return false; }
};

std::vector<std::string_view> split(std::string_view s, char c) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = s.find(c);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

const std::string& workDir() {
  static const std::string dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "export-record-fuzz-XXXXXX").string();
    char* name = mkdtemp(pattern.data());
    if (!name) std::abort();
    const std::string d(name);
    if (!platform::makeDirectory(d + "/LONG")) __builtin_trap();
    if (!platform::writeFile(d + "/LONG/1.TXT", "long one\r\nlong two\n")) __builtin_trap();
    if (!platform::makeDirectory(d + "/set")) __builtin_trap();
    return d;
  }();
  return dir;
}

// A record: its group, its Read text, then the fields of kMessageFields
// but Read, in the table's order.
struct Record {
  std::string_view group;
  int read = 0;
  std::vector<std::string_view> values;  // by kMessageFields' order, Read empty

  std::string_view field(std::string_view name) const {
    for (std::size_t k = 0; k < kFieldCount; ++k)
      if (kMessageFields[k].name == name) return values[k];
    return {};
  }
  TextFields texts() const {
    TextFields t;
    std::size_t n = 0;
    for (std::size_t k = 0; k < kFieldCount; ++k)
      if (kMessageFields[k].text) t[n++] = values[k];
    return t;
  }
};

std::vector<std::string> filesOf(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& name : platform::listFiles(dir, "*", false).value_or({"(unreadable)"})) {
    out.push_back(name);
    out.push_back(platform::readFile(dir + "/" + name).value_or("(unreadable)"));
  }
  return out;
}

// The records read again by their ids, as the store would give them.
class Reread final : public RecordFields {
 public:
  explicit Reread(const std::vector<Record>& records) : records_(records) {}
  platform::Result<store::RecordPresence> read(const PlannedMessage& m, const Use& use) override {
    use(records_[static_cast<std::size_t>(m.recordId)].texts());
    return store::RecordPresence::Present;
  }

 private:
  const std::vector<Record>& records_;
};

// Writes the set of records into dir as the export gathers and writes it:
// the candidates' fields kept up to budget bytes a group, the rest read
// again at the walk. Returns the plan.
ExportPlan writeSet(const std::vector<Record>& records, GatherOptions options, std::uint64_t budget,
                    const std::string& dir, Ui& ui) {
  options.groupTextBytes = budget;
  ExportPlan plan;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    IndexRecord record;
    record.group = r.group;
    record.subject = r.field("Subject");
    record.messageId = r.field("Message_ID");
    record.friendlyName = r.field("Fren_name");
    record.read = r.read;
    if (PlannedMessage* m = plan.add(0, static_cast<std::int64_t>(i), record))
      keepFields(*m, r.texts(), options, plan);
  }
  Reread reread(records);
  PlannedTexts texts(reread, options);
  // The fuzz writes into a directory of its own: a file that cannot be
  // written is a fault of the machine, not of the records.
  if (!writeExportFiles(plan, texts, dir, ui)) __builtin_trap();
  return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 200000) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  GatherOptions options;
  options.storeDir = workDir();
  options.screenWidth = choice & 0x3f;  // 0 (no wrap) to 63
  std::vector<Record> records;
  for (const std::string_view text : split(input, '\x1e')) {
    std::vector<std::string_view> f = split(text, '\x1f');
    f.resize(kFieldCount + 1);
    Record r;
    r.group = f[0];
    r.read = f[1] == "1" ? 1 : 0;
    std::size_t next = 2;
    for (std::size_t k = 0; k < kFieldCount; ++k)
      r.values.push_back(kMessageFields[k].name == "Read" ? std::string_view() : f[next++]);
    records.push_back(std::move(r));
  }
  // The texts made from the kept fields (up to a budget that the top bits
  // choose) are the bytes of those made from the records read again.
  QuietUi ui;
  const std::string dir = workDir() + "/set";
  const std::uint64_t budgets[] = {kGroupTextBytes, 0, 2000, 200};
  writeSet(records, options, 0, dir, ui);
  const std::vector<std::string> atWalk = filesOf(dir);
  const auto names = platform::listFiles(dir, "*", false);
  if (!names) __builtin_trap();
  for (const auto& name : *names)
    if (!platform::removeFile(dir + "/" + name)) __builtin_trap();
  const ExportPlan plan = writeSet(records, options, budgets[choice >> 6], dir, ui);
  if (filesOf(dir) != atWalk) __builtin_trap();

  // Every message record points at whole counted lines of its group's file,
  // and its ID field reads back as the reconciliation reads it.
  const auto messageIndex = platform::readFile(dir + "/subjects.lst");
  if (!messageIndex || !platform::isRegularFile(dir + "/grouplst.lst")) __builtin_trap();
  // (The group index itself is the palmtop writer's: a group name with a
  // line end in it is its concern.)
  std::vector<std::string> files;
  for (std::size_t g = 1;; ++g) {
    char name[16];
    std::snprintf(name, sizeof name, "/msg%05zu.msg", g);
    const auto file = platform::readFile(dir + name);
    if (!file) break;
    files.push_back(*file);
  }
  std::size_t pos = 0, records_ = 0;
  while (pos < messageIndex->size()) {
    const auto text = palmtop::decodeCountedLine(*messageIndex, pos);
    if (!text || text->size() < 13) __builtin_trap();
    ++records_;
    const std::size_t start = std::stoul(text->substr(0, 7));
    const std::size_t lines = std::stoul(text->substr(8, 3));
    // The group number closes the record; the ID field reads back whole
    // unless the ID holds "%&$" or the summary "$%&" (the export names those).
    const auto field = palmtop::findIdField(*text);
    if (!field || text->size() < 16) __builtin_trap();
    const std::string digits = text->substr(text->size() - 3);
    if (digits.find_first_not_of("0123456789") != std::string::npos) __builtin_trap();
    const std::size_t group = std::stoul(digits);
    if (group < 1 || group > files.size() || lines > 999) __builtin_trap();
    const std::string& file = files[group - 1];
    std::size_t at = start;
    for (std::size_t l = 0; l < lines; ++l)
      if (!palmtop::decodeCountedLine(file, at)) __builtin_trap();
    if (file.compare(at, 2, "\r\n") != 0) __builtin_trap();
  }
  if (records_ > plan.held()) __builtin_trap();
  const auto left = platform::listFiles(dir, "*", false);
  if (!left) __builtin_trap();
  for (const auto& name : *left)
    if (!platform::removeFile(dir + "/" + name)) __builtin_trap();
  return 0;
}
