#include "export/gathering.h"

#include <unordered_map>

#include "export/export_file.h"
#include "export/message_date.h"
#include "export/wrap_text.h"
#include "palmtop/counted_line.h"
#include "palmtop/message_file.h"
#include "palmtop/subject_index.h"
#include "platform/paths.h"

namespace merpsion {

namespace {

using palmtop::kMaxCountedLine;
using palmtop::kThreadKeyWidth;

constexpr std::string_view kLongMessage = "This message was too long for the database";

// Writes one message's text to the temporary file, breaking any line (up to
// CR LF) that would pass the counted line's limit, and counts the lines.
// Every text given to put ends with CR LF.
class TempWriter {
 public:
  explicit TempWriter(OutputFile& out) : out_(out), start_(out.size()) {}

  void put(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size()) {
      std::size_t end = text.find("\r\n", p);
      if (end == std::string_view::npos) end = text.size();  // never: callers end with CR LF
      std::string_view line = text.substr(p, end - p);
      while (line.size() > kMaxCountedLine) {
        out_.write(line.substr(0, kMaxCountedLine));
        out_.write("\r\n");
        ++lines_;
        line.remove_prefix(kMaxCountedLine);
      }
      out_.write(line);
      out_.write("\r\n");
      ++lines_;
      p = end + 2;
    }
  }
  void putLine(std::string_view line) {
    std::string s(line);
    s += "\r\n";
    put(s);
  }
  std::uint32_t lines() const { return lines_; }
  std::uint64_t start() const { return start_; }
  std::uint64_t size() const { return out_.size() - start_; }

 private:
  OutputFile& out_;
  std::uint64_t start_;
  std::uint32_t lines_ = 0;
};

std::string cutKey(std::string key) {
  if (key.size() > kThreadKeyWidth) key.resize(kThreadKeyWidth);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

void writeLongBody(TempWriter& out, const std::string& path, int width) {
  InputFile in(path);
  if (!in.isOpen()) {
    out.putLine(kUnreadableBody);
    return;
  }
  std::string line;
  while (in.readLine(line)) {
    out.putLine(wrapText(line, width));
  }
  if (in.failed()) out.putLine(kUnreadableBody);
}

}  // namespace

std::string normaliseSubject(std::string_view subject) {
  if (subject.size() >= 3 && (subject[0] == 'r' || subject[0] == 'R') &&
      (subject[1] == 'e' || subject[1] == 'E') && subject[2] == ':') {
    subject.remove_prefix(3);
    if (!subject.empty() && subject[0] == ' ') subject.remove_prefix(1);
  }
  return std::string(subject);
}

void gatherMessages(store::RecordCursor& cursor, const std::vector<ChosenTable>& chosen,
                    const GatherOptions& options, GatheredTable& table, Ui& ui) {
  table.clear();
  table.tempFile = platform::joinPath(options.tempDir, kTempFileName);
  OutputFile temp(table.tempFile);
  std::unordered_map<std::string, std::uint32_t> groupIndex;
  std::uint32_t count = 0;
  std::string body;
  for (const ChosenTable& t : chosen) {
    const bool isMail = t.table == store::kMail;
    cursor.setRecordSource(t.table);
    try {
      cursor.reload();
    } catch (const store::StoreError& e) {
      if (e.kind() != store::StoreError::Kind::NoTable) throw;
      ui.printLine("   The group " + t.group + " is not in the message store; skipped.");
      ui.yield();
      continue;
    }
    if (cursor.atEnd()) continue;
    for (; !cursor.atEnd(); cursor.moveNext()) {
      const int read = cursor.yesNo("Read");
      if (read == 1 && (isMail ? options.transferMail : options.unreadNewsOnly)) {
        ui.yield();
        continue;
      }
      const std::uint32_t n = count + 1;
      GatheredMessage m;
      m.row = n;
      m.readFlag = read;
      const std::string group = isMail ? std::string(store::kMail) : cursor.text("Org_grp");
      const auto [it, added] =
          groupIndex.try_emplace(group, static_cast<std::uint32_t>(table.groups.size()));
      if (added) table.groups.push_back(group);
      m.group = it->second;
      const std::string subject = normaliseSubject(cursor.text("Subject"));
      m.messageId = cursor.text("Message_ID");
      const std::string sender = cursor.text("From");
      std::string friendly = cursor.text("Fren_name");
      if (isMail) {
        m.threadKey = cutKey(std::move(friendly));
        m.summary = subject;
      } else {
        m.threadKey = cutKey(subject);
        m.summary = std::move(friendly);
      }

      TempWriter out(temp);
      body.clear();
      palmtop::appendMessageHeader(
          body, {m.messageId, sender, group, subject, dateLine(cursor.text("Date"))});
      out.put(body);
      const std::string mes1 = cursor.text("Mes1");
      if (mes1.compare(0, kLongMessage.size(), kLongMessage) == 0) {
        writeLongBody(out, options.storeDir + platform::fromStorePath(cursor.text("Mes2")),
                      options.screenWidth);
      } else {
        static const char* const kPieces[6] = {"Mes1", "Mes2", "Mes3", "Mes4", "Mes5", "Mes6"};
        for (int i = 0; i < 6; ++i) {
          body = i == 0 ? mes1 : cursor.text(kPieces[i]);
          if (body == "-") continue;
          body = wrapText(body, options.screenWidth);
          body += "\r\n";
          out.put(body);
        }
      }
      m.lineCount = out.lines();
      m.tempOffset = out.start();
      m.tempBytes = out.size();
      table.rows.push_back(std::move(m));
      count = n;
      ui.yield();
    }
  }
  temp.close();
}

}  // namespace merpsion
