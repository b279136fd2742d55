// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/text_makers.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "export/export_file.h"
#include "palmtop/fields.h"
#include "platform/files.h"

namespace merpsion {

namespace {

// The spooled fields of a group are read in one piece up to this many bytes,
// else message by message.
constexpr std::uint64_t kGroupReadBytes = 4u << 20;
// The most bytes of texts made for one group: the messages past them (a
// group of very long messages) are left to the walk, which writes them
// straight into the file.
constexpr std::size_t kGroupTextBytes = 4u << 20;

// A string that takes bytes up to a cap; past it, it takes none and says so.
class CappedSink final : public ByteSink {
 public:
  CappedSink(std::string& text, std::size_t cap) : text_(text), cap_(cap) {}
  void write(std::string_view bytes) override {
    if (over_ || bytes.size() > cap_ - std::min(cap_, text_.size())) {
      over_ = true;
      return;
    }
    text_.append(bytes);
  }
  bool over() const { return over_; }

 private:
  std::string& text_;
  std::size_t cap_;
  bool over_ = false;
};
// The most buffers of groups let go kept for the next groups.
constexpr std::size_t kSpareBuffers = 8;
// How long the walk waits for a group before it yields to its Ui.
constexpr auto kYieldEvery = std::chrono::milliseconds(20);

// The bytes of the file from offset into out; throws ExportError when it
// cannot.
void readSpool(InputFile& in, const std::string& path, std::uint64_t offset, std::uint64_t bytes,
               std::string& out) {
  out.resize(static_cast<std::size_t>(bytes));
  if (!in.isOpen() || !in.seek(offset) || in.read(out.data(), out.size()) != out.size())
    throw ExportError("The file " + path + " could not be read: " + platform::lastErrorReason() +
                      ".");
}

bool spooled(const PlannedMessage& m) {
  return m.text.size() != m.textBytes;
}

}  // namespace

TextMakers::TextMakers(const ExportPlan& plan, std::string spoolPath, const GatherOptions& options,
                       int workers, std::size_t aheadBytes)
    : plan_(plan),
      spoolPath_(std::move(spoolPath)),
      options_(options),
      aheadBytes_(aheadBytes),
      groups_(plan.groups().size()) {
  const int n = std::max(1, std::min<int>(workers, static_cast<int>(groups_.size())));
  crew_.start(n, [this] { work(); });
}

TextMakers::~TextMakers() = default;

void TextMakers::work() {
  std::string spooled;
  for (;;) {
    std::size_t i;
    {
      std::unique_lock lock(crew_.mutex);
      if (crew_.stopped || next_ >= groups_.size()) return;
      i = next_++;
      // A group the walk has passed is not made; one after it waits for room.
      crew_.changed.wait(lock,
                         [&] { return crew_.stopped || i <= current_ || held_ < aheadBytes_; });
      if (crew_.stopped) return;
      if (i < current_) {
        groups_[i].done = true;
        continue;
      }
    }
    Group made;
    {
      std::lock_guard lock(crew_.mutex);
      made.bytes = crew_.take();
    }
    try {
      make(i, made, spooled);
    } catch (...) {
      made = Group();
      made.error = std::current_exception();
    }
    made.done = true;
    {
      std::lock_guard lock(crew_.mutex);
      if (i >= current_) {
        held_ += made.bytes.capacity();
        groups_[i] = std::move(made);
      } else {
        crew_.keep(made.bytes, kSpareBuffers);
        groups_[i].done = true;
      }
    }
    crew_.changed.notify_all();
  }
}

void TextMakers::make(std::size_t index, Group& out, std::string& spooledBytes) {
  const PlannedGroup& group = plan_.groups()[index];
  out.entries.assign(group.pool.size(), Entry{});
  if (group.held == 0 || group.countOnly) return;
  // The group's spooled fields, in one read when they are near each other.
  std::uint64_t from = std::numeric_limits<std::uint64_t>::max(), to = 0;
  bool anyMade = false;
  for (const PlannedSubject& s : group.subjects)
    for (const std::uint32_t slot : s.messages) {
      const PlannedMessage& m = group.message(slot);
      anyMade = anyMade || m.made;
      if (m.kept && spooled(m)) {
        from = std::min(from, m.spoolAt);
        to = std::max(to, m.spoolAt + m.textBytes);
      }
    }
  std::optional<InputFile> in;
  const bool inOneRead = to > from && to - from <= kGroupReadBytes;
  if (to > from) {
    in.emplace(spoolPath_, false);
    if (inOneRead) readSpool(*in, spoolPath_, from, to - from, spooledBytes);
  }
  std::string own;
  std::string text;
  text.swap(out.bytes);
  // Makes the texts in the walk's order; false when it stopped before the end.
  const auto makeAll = [&]() -> bool {
    if (anyMade) return false;
    for (const PlannedSubject& s : group.subjects)
      for (const std::uint32_t slot : s.messages) {
        const PlannedMessage& m = group.message(slot);
        // Past the offsets a message file can have, the walk takes no more.
        if (!m.kept || text.size() > palmtop::kMaxOffset) return false;
        std::string_view fields = m.text;
        if (spooled(m)) {
          if (inOneRead) {
            fields = std::string_view(spooledBytes)
                         .substr(static_cast<std::size_t>(m.spoolAt - from),
                                 static_cast<std::size_t>(m.textBytes));
          } else {
            readSpool(*in, spoolPath_, m.spoolAt, m.textBytes, own);
            fields = own;
          }
        }
        const std::size_t at = text.size();
        CappedSink sink(text, kGroupTextBytes);
        MessageWriter writer(sink, at);
        writeMessageText(keptMessageFields(fields, m, group.name), options_.storeDir,
                         options_.screenWidth, writer);
        const std::uint32_t lineCount = writer.finish().lineCount;
        if (sink.over()) {
          text.resize(at);
          return false;
        }
        out.entries[slot] = Entry{at, text.size() - at, lineCount, true};
      }
    return true;
  };
  const bool whole = makeAll();
  out.whole = whole;
  out.bytes.swap(text);
  // The one read of a very large group is not kept for the next.
  if (spooledBytes.capacity() > kGroupReadBytes / 4) std::string().swap(spooledBytes);
}

void TextMakers::begin(const PlannedGroup& group, Ui& ui) {
  const auto index = static_cast<std::size_t>(&group - plan_.groups().data());
  std::unique_lock lock(crew_.mutex);
  for (std::size_t i = current_; i < index; ++i) {
    held_ -= groups_[i].bytes.capacity();
    crew_.keep(groups_[i].bytes, kSpareBuffers);
    groups_[i] = Group();
    groups_[i].done = true;
  }
  current_ = index;
  crew_.changed.notify_all();
  Group& g = groups_[index];
  while (!g.done)
    if (!crew_.changed.wait_for(lock, kYieldEvery, [&] { return g.done; })) {
      lock.unlock();
      ui.yield();
      lock.lock();
    }
  if (g.error) std::rethrow_exception(g.error);
}

std::optional<MadeText> TextMakers::text(const PlannedGroup& group, const PlannedMessage& m) const {
  const auto index = static_cast<std::size_t>(&group - plan_.groups().data());
  const auto slot = static_cast<std::size_t>(&m - group.pool.data());
  const Group& g = groups_[index];
  if (index != current_ || slot >= g.entries.size() || !g.entries[slot].made) return std::nullopt;
  const Entry& e = g.entries[slot];
  return MadeText{std::string_view(g.bytes).substr(static_cast<std::size_t>(e.at),
                                                   static_cast<std::size_t>(e.bytes)),
                  e.lineCount};
}

bool TextMakers::wholeGroup() const {
  return groups_[current_].done && groups_[current_].whole;
}

}  // namespace merpsion
