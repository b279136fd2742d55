// SPDX-License-Identifier: GPL-3.0-or-later
#include "replies/outgoing_writer.h"

#include "app/long_step.h"
#include "replies/outgoing_headers.h"

namespace merpsion {

namespace {

constexpr std::string_view kMessageIdHead = "Message-ID: <";

}  // namespace

platform::Result<std::unique_ptr<OutgoingWriter>> OutgoingWriter::open(const std::string& storePath,
                                                                       int busyTimeoutMs) {
  platform::Result<std::unique_ptr<store::Database>> opened =
      store::Database::open(storePath, busyTimeoutMs);
  if (!opened) return opened.status();
  // Its callers show the sentence alone.
  const platform::Result<store::TablePresence> has = (*opened)->hasTable(store::kOutgoing);
  if (!has) return has.status();
  if (*has == store::TablePresence::Absent)
    return platform::Status::failure("The message store " + storePath + " has no table \"" +
                                         std::string(store::kOutgoing) + "\".",
                                     store::StoreError::Kind::NoTable);
  return std::unique_ptr<OutgoingWriter>(new OutgoingWriter(std::move(*opened)));
}

OutgoingWriter::Saved OutgoingWriter::addAll(
    const std::vector<OutgoingRecord>& records, Ui& ui,
    const std::function<void(std::size_t added)>& afterEach) {
  if (records.empty()) return {};
  std::size_t added = 0;
  platform::Status refused;
  platform::Result<std::unique_ptr<store::Transaction>> begun = store::Transaction::begin(*db_);
  if (!begun) return {0, begun.status()};
  store::Transaction& transaction = **begun;
  platform::Result<std::unique_ptr<store::RecordInserter>> inserter = store::RecordInserter::open(
      *db_, store::kOutgoing,
      {"To", "Subject", "Message", "From", "Date", "References", "Filename", "Mail", "Keep"});
  if (!inserter) return {0, inserter.status()};
  const auto yesNo = [](bool b) { return store::FieldValue(std::int64_t{b ? 1 : 0}); };
  for (const auto& r : records) {
    refused = (*inserter)->add({r.to, r.subject, r.message, r.from, r.date, std::string("-"),
                                std::string("\\"), yesNo(r.mail), yesNo(r.keep)});
    // The records before the refused one are saved when the store still
    // can (a refused insert leaves the transaction open; a full disk may
    // have ended it, and then the commit fails and saves none).
    if (!refused) break;
    afterEach(++added);
  }
  if (!refused && added == 0) return {0, refused};
  // A batch's commit syncs the store's journal and file: the window
  // keeps answering meanwhile. Only the transaction is touched by the step.
  const platform::Status committed =
      runLongStep(ui, [&transaction] { return transaction.commit(); });
  // A commit that failed saved none; the first refusal is the reason.
  if (!committed) return {0, refused ? committed : refused};
  return {added, refused};
}

platform::Result<std::vector<std::string>> OutgoingWriter::messageIds(
    const std::function<void()>& yield) {
  std::vector<std::string> ids;
  std::size_t visited = 0;
  const platform::Status scanned =
      db_->scan(store::kOutgoing, {"Date"}, [&](const store::ScannedRecord& r) {
        if ((++visited & 0x3ff) == 0) yield();
        const std::string_view date = r.text(0);
        if (!date.starts_with(kMessageIdHead)) return true;
        const std::string_view id = date.substr(kMessageIdHead.size());
        const std::size_t end = id.find('>');
        if (end != std::string_view::npos) ids.emplace_back(id.substr(0, end));
        return true;
      });
  if (!scanned) return scanned;
  return ids;
}

platform::Result<std::vector<std::string>> OutgoingWriter::held(
    const std::map<std::string, OutgoingText>& byStamp, const std::function<void()>& yield) {
  std::vector<std::string> found;
  if (byStamp.empty()) return found;
  std::size_t visited = 0;
  const platform::Status scanned = db_->scan(
      store::kOutgoing, {"Date", "To", "Subject", "Message"}, [&](const store::ScannedRecord& r) {
        if ((++visited & 0x3ff) == 0) yield();
        const auto it = byStamp.find(messageIdKey(r.text(0)));
        if (it != byStamp.end() && r.text(1) == it->second.to && r.text(2) == it->second.subject &&
            r.text(3) == it->second.message)
          found.push_back(it->first);
        return true;
      });
  if (!scanned) return scanned;
  return found;
}

}  // namespace merpsion
