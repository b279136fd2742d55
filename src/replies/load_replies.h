// "Load replies into Halvix database": every reply file rep*.rep of the
// incoming directory becomes one Outgoing record, and its file is deleted once
// the record is committed.
#pragma once

#include <string>

#include "app/app_state.h"
#include "app/outcome.h"
#include "app/ui.h"
#include "replies/outgoing_headers.h"
#include "replies/outgoing_writer.h"

namespace merpsion {

Outcome loadReplies(AppState& state, Ui& ui);

// What one loading run shares between its files.
struct ReplyLoadRun {
  AppState& state;
  Ui& ui;
  OutgoingWriter& writer;
  MessageIdSequence sequence;
};

struct ReplyFileResult {
  enum class Kind { Saved, Unreadable, TooFewLines } kind = Kind::Saved;
  // Where the file is after a save: under its "being loaded" name, for the
  // caller to delete.
  std::string savedPath;
};

// Loads the reply file at path (named replyName in the incoming directory)
// into one new Outgoing record. Just before the record is saved the file is
// renamed to its "being loaded" name; the file is never deleted here. A
// file that cannot be read or has fewer than three lines is left as it is.
// Throws store::StoreError when the store refuses the record (the file then
// has its own name again), and std::runtime_error when the file cannot be
// renamed.
ReplyFileResult loadReplyFile(ReplyLoadRun& run, const std::string& path,
                              const std::string& replyName);

}  // namespace merpsion
