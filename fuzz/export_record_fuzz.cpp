// SPDX-License-Identifier: GPL-3.0-or-later
// Records, as a store hands their fields to the export, through the
// gathering plan, the message texts (made at once or read at the walk) and
// the walk that writes the message files and lists; then the lists are read
// back as the palmtop and the reconciliation read them. When the fields of
// every candidate are kept instead, the set is written a second time with the
// texts made ahead on worker threads, and the two sets must be the same bytes.
//
// Input: records separated by 0x1e, each of fields separated by 0x1f in the
// order Org_grp, Subject, Message_ID, Fren_name, Read, Date, From, Mes1 to
// Mes6 (missing ones are empty). The first byte chooses the screen width
// (its low six bits), which records' texts are made in the pass (bit 6), or
// that every candidate's fields are kept (bit 7).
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
#include "export/export_files.h"
#include "export/gathering.h"
#include "export/text_makers.h"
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
    platform::makeDirectory(d + "/LONG");
    platform::writeFile(d + "/LONG/1.TXT", "long one\r\nlong two\n");
    platform::makeDirectory(d + "/set");
    return d;
  }();
  return dir;
}

MessageFields fieldsOf(const std::vector<std::string_view>& f, std::string_view group) {
  MessageFields m;
  m.messageId = f[2];
  m.group = group;
  m.subject = f[1];
  m.date = f[5];
  m.from = f[6];
  for (int i = 0; i < 6; ++i) m.mes[i] = f[7 + static_cast<std::size_t>(i)];
  return m;
}

// The texts of kept fields made at the walk, or ahead by makers when given.
class KeptSource final : public MessageSource {
 public:
  KeptSource(TextSpool& spool, const GatherOptions& options, TextMakers* makers, Ui& ui)
      : spool_(spool), options_(options), makers_(makers), ui_(ui) {}
  void beginGroup(const PlannedGroup& group) override {
    if (makers_) makers_->begin(group, ui_);
  }
  std::optional<MadeText> madeText(const PlannedGroup& group, const PlannedMessage& m) override {
    return makers_ ? makers_->text(group, m) : std::nullopt;
  }
  bool madeWholeGroup() const override { return makers_ && makers_->wholeGroup(); }
  void write(const PlannedMessage& m, const std::string& group, MessageWriter& out) override {
    if (!m.kept) __builtin_trap();
    const std::string_view bytes = m.text.size() == m.textBytes
                                       ? std::string_view(m.text)
                                       : spool_.view(m.spoolAt, m.textBytes, scratch_);
    writeMessageText(keptMessageFields(bytes, m, group), options_.storeDir, options_.screenWidth,
                     out);
  }

 private:
  TextSpool& spool_;
  const GatherOptions& options_;
  TextMakers* makers_;
  Ui& ui_;
  std::string scratch_;
};

std::vector<std::string> filesOf(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& name : platform::listFiles(dir, "*", false)) {
    out.push_back(name);
    out.push_back(platform::readFile(dir + "/" + name).value_or("(unreadable)"));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 200000) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool keepAll = (choice & 0x80) != 0;
  GatherOptions options;
  options.storeDir = workDir();
  options.screenWidth = choice & 0x3f;  // 0 (no wrap) to 63
  std::vector<std::vector<std::string_view>> records;
  for (const std::string_view r : split(input, '\x1e')) {
    std::vector<std::string_view> f = split(r, '\x1f');
    f.resize(13);
    records.push_back(std::move(f));
  }
  ExportPlan plan;
  TextSpool spool(workDir() + "/spool.tmp");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& f = records[i];
    IndexRecord record;
    record.group = f[0];
    record.subject = f[1];
    record.messageId = f[2];
    record.friendlyName = f[3];
    record.read = f[4] == "1" ? 1 : 0;
    PlannedMessage* m = plan.add(0, static_cast<std::int64_t>(i), record);
    if (!m) continue;
    if (keepAll)
      keepMessageFields(*m, fieldsOf(f, record.group), plan, spool);
    else if ((((choice >> 6) & 1) + i) % 2 == 0)  // some made in the pass, the others at the walk
      makeMessageText(*m, fieldsOf(f, record.group), options, plan, spool);
  }
  spool.finish();
  FunctionSource source([&](const PlannedMessage& m, const std::string& group, MessageWriter& out) {
    writeMessageText(fieldsOf(records[static_cast<std::size_t>(m.recordId)], group),
                     options.storeDir, options.screenWidth, out);
  });
  QuietUi ui;
  const std::string dir = workDir() + "/set";
  if (keepAll) {
    KeptSource atWalk(spool, options, nullptr, ui);
    writeExportFiles(plan, atWalk, dir, ui, &spool);
    const std::vector<std::string> once = filesOf(dir);
    for (const auto& name : platform::listFiles(dir, "*", false))
      platform::removeFile(dir + "/" + name);
    {
      TextMakers makers(plan, spool.path(), options, 2);
      KeptSource ahead(spool, options, &makers, ui);
      writeExportFiles(plan, ahead, dir, ui, &spool);
    }
    if (filesOf(dir) != once) __builtin_trap();
  } else {
    writeExportFiles(plan, source, dir, ui, &spool);
  }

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
  for (const auto& name : platform::listFiles(dir, "*", false))
    platform::removeFile(dir + "/" + name);
  return 0;
}
