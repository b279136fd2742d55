// SPDX-License-Identifier: GPL-3.0-or-later
// The demo store: a seeded, realistic mailbox and set of newsgroups, made by
// the generator (demo_generator.cpp) and either collected into a
// StoreContents (demoStore) or sent straight into SQLite (writeDemoStore), so
// that benchmark sizes never sit in memory and both always produce the same
// store for the same options. Every text is cp1252 bytes, written as \x
// escapes.
#include <stdexcept>
#include <string>

#include "storemaker/demo_generator.h"
#include "storemaker/store_maker.h"
#include "storemaker/store_writer.h"

namespace merpsion::storemaker {

namespace {

void checkOptions(const DemoOptions& options) {
  if (options.groups < 0)
    throw std::invalid_argument("demo store: the number of groups cannot be negative");
  if (options.messages < 0)
    throw std::invalid_argument("demo store: the number of messages cannot be negative");
  if (!(options.unreadShare >= 0.0 && options.unreadShare <= 1.0))
    throw std::invalid_argument("demo store: the unread share must lie between 0 and 1");
}

class ContentsSink : public demo::DemoSink {
 public:
  explicit ContentsSink(StoreContents& contents) : contents_(contents) {}
  void iniRecord(const IniRecord& record) override { contents_.iniInfo.push_back(record); }
  void table(const std::string& name) override { contents_.tables.push_back({name, {}}); }
  void message(const MessageRecord& message) override {
    contents_.tables.back().messages.push_back(message);
  }
  void longFile(const std::string& rel, const std::string& content) override {
    contents_.longFiles.emplace_back(rel, content);
  }

 private:
  StoreContents& contents_;
};

class WriterSink : public demo::DemoSink {
 public:
  WriterSink(const std::string& dir, StoreWriter& writer) : dir_(dir), writer_(writer) {}
  void iniRecord(const IniRecord& record) override { writer_.addIniRecord(record); }
  void table(const std::string& name) override { writer_.beginTable(name); }
  void message(const MessageRecord& message) override { writer_.addMessage(message); }
  void longFile(const std::string& rel, const std::string& content) override {
    writeLongFile(dir_, rel, content);
  }

 private:
  const std::string& dir_;
  StoreWriter& writer_;
};

}  // namespace

StoreContents demoStore(const DemoOptions& options) {
  checkOptions(options);
  StoreContents contents;
  contents.withOutgoing = true;
  ContentsSink sink(contents);
  demo::generateDemoStore(options, sink);
  return contents;
}

void writeDemoStore(const std::string& dir, const DemoOptions& options) {
  checkOptions(options);
  StoreWriter writer(dir);
  WriterSink sink(dir, writer);
  demo::generateDemoStore(options, sink);
  writer.createOutgoing();
  writer.commit();
}

}  // namespace merpsion::storemaker
