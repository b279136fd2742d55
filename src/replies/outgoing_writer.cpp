#include "replies/outgoing_writer.h"

#include "replies/outgoing_headers.h"

namespace merpsion {

OutgoingWriter::OutgoingWriter(const std::string& storePath, int busyTimeoutMs) {
  cursor_.setDatabasePath(storePath);
  cursor_.setRecordSource(std::string(store::kOutgoing));
  cursor_.setBusyTimeout(busyTimeoutMs);
  cursor_.reload();
}

void OutgoingWriter::add(const OutgoingRecord& r) {
  const auto yesNo = [](bool b) { return store::FieldValue(std::int64_t{b ? 1 : 0}); };
  cursor_.addAndSave({
      {"To", r.to},
      {"Subject", r.subject},
      {"Message", r.message},
      {"From", r.from},
      {"Date", r.date},
      {"References", std::string("-")},
      {"Filename", std::string("\\")},
      {"Mail", yesNo(r.mail)},
      {"Keep", yesNo(r.keep)},
  });
}

std::string OutgoingWriter::newestMessageIdStamp() {
  constexpr std::string_view head = "Message-ID: <";
  std::string newest;
  for (cursor_.moveFirst(); !cursor_.atEnd(); cursor_.moveNext()) {
    const std::string date = cursor_.text("Date");
    if (!date.starts_with(head) || date.size() < head.size() + 14) continue;
    const std::string stamp = date.substr(head.size(), 14);
    if (stamp > newest && parseTimestamp(stamp)) newest = stamp;
  }
  return newest;
}

bool OutgoingWriter::holds(std::string_view to, std::string_view subject, std::string_view message,
                           std::string_view datePrefix) {
  bool found = false;
  for (cursor_.moveFirst(); !cursor_.atEnd() && !found; cursor_.moveNext())
    found = cursor_.text("Date").starts_with(datePrefix) && cursor_.text("To") == to &&
            cursor_.text("Subject") == subject && cursor_.text("Message") == message;
  // Run the cursor to the end so that it holds no read lock on the store.
  while (!cursor_.atEnd()) cursor_.moveNext();
  return found;
}

}  // namespace merpsion
