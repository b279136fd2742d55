// The record writer on the store's Outgoing table: one cursor for one loading
// run, through which each reply's record is added and saved.
#pragma once

#include <string>
#include <string_view>

#include "store/store.h"

namespace merpsion {

// The fields a reply sets; References ("-") and Filename ("\") are fixed.
struct OutgoingRecord {
  std::string to;
  std::string subject;
  std::string message;
  std::string from;
  std::string date;  // the header block: Message-ID line, then Date line
  bool mail = false;
  bool keep = false;
};

class OutgoingWriter {
 public:
  // Opens the cursor on "Outgoing" of the store. Throws store::StoreError.
  OutgoingWriter(const std::string& storePath, int busyTimeoutMs);

  // Adds a new record with the reply's values and saves it; when this returns
  // the record is committed. Throws store::StoreError, and then nothing was
  // added.
  void add(const OutgoingRecord& record);

  // The newest timestamp of the Message-ID lines ("Message-ID: <" and a
  // 14-digit date and time) in the Date fields of Outgoing; empty when there
  // is none.
  std::string newestMessageIdStamp();

  // True when a record with exactly this To, Subject and Message has a Date
  // field beginning with datePrefix. Streams the table once.
  bool holds(std::string_view to, std::string_view subject, std::string_view message,
             std::string_view datePrefix);

 private:
  store::RecordCursor cursor_;
};

}  // namespace merpsion
