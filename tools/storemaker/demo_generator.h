// SPDX-License-Identifier: GPL-3.0-or-later
// The demo store's generator: makes the whole store record by record, the
// same for the same options, and hands each piece to a sink.
#pragma once

#include <string>

#include "storemaker/store_maker.h"

namespace merpsion::storemaker::demo {

// Receives the store in the order it is written.
class DemoSink {
 public:
  virtual ~DemoSink() = default;
  virtual void iniRecord(const IniRecord& record) = 0;
  virtual void table(const std::string& name) = 0;
  virtual void message(const MessageRecord& message) = 0;
  virtual void longFile(const std::string& rel, const std::string& content) = 0;
};

// Makes the "INI Info" records, then Mail (opening with the showcase
// messages) and every group's table, each message with its date, sender,
// subject and body.
void generateDemoStore(const DemoOptions& options, DemoSink& sink);

}  // namespace merpsion::storemaker::demo
