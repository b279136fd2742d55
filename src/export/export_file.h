// SPDX-License-Identifier: GPL-3.0-or-later
// The files of an export run: a buffered writer that keeps its first
// failure (a sentence naming the file and the reason) for its close to give.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "palmtop/counted_line.h"
#include "palmtop/fields.h"
#include "platform/result.h"

namespace merpsion {

// Creates a file anew (binary) and writes it through a buffer of its own.
// The first failure ("The file PATH could not be written: REASON.": it could
// not be created, a write failed, a write came after the close) is kept; the
// writes after it write nothing, and close() gives it.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes) {
    if (file_ && bytes.size() <= kBuffer - used_) {
      copy(buffer_.get() + used_, bytes);
      used_ += bytes.size();
      size_ += bytes.size();
      return;
    }
    writePast(bytes);
  }
  // The counted line of text (palmtop/counted_line.h): its prefix, the text
  // and CR LF.
  void writeCountedLine(std::string_view text) {
    const std::size_t n = text.size() + palmtop::kCountedLineOverhead;
    if (!file_ || n > kBuffer - used_) return writeCountedLinePast(text);
    char* at = buffer_.get() + used_;
    palmtop::putCountedLinePrefix(at, text.size());
    copy(at + palmtop::kCountedLinePrefix, text);
    std::memcpy(at + palmtop::kCountedLinePrefix + text.size(), "\r\n", 2);
    used_ += n;
    size_ += n;
  }
  // The counted line of label and the fieldText of field.
  void writeFieldLine(std::string_view label, std::string_view field) {
    const std::size_t n = label.size() + field.size();
    if (!file_ || n + palmtop::kCountedLineOverhead > kBuffer - used_)
      return writeFieldLinePast(label, field);
    char* at = buffer_.get() + used_;
    palmtop::putCountedLinePrefix(at, n);
    at += palmtop::kCountedLinePrefix;
    copy(at, label);
    copy(at + label.size(), field);
    palmtop::blankControlBytes(at + label.size(), field.size());
    std::memcpy(at + n, "\r\n", 2);
    used_ += n + palmtop::kCountedLineOverhead;
    size_ += n + palmtop::kCountedLineOverhead;
  }
  // Flushes and closes; a failure is the first one met, and then the file
  // is not whole.
  [[nodiscard]] platform::Status close();
  // The first failure so far; success while there is none.
  [[nodiscard]] const platform::Status& status() const { return status_; }
  // Bytes written so far.
  std::uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }

 private:
  static constexpr std::size_t kBuffer = 1 << 16;
  // The bytes to at; an empty view may have no data at all.
  static void copy(char* at, std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  }
  // Keeps the reason (the system's, of the call that failed) as the failure, and
  // closes.
  void fail(const std::string& reason);
  // Keeps reason as the failure, unless one is kept already.
  void keep(const std::string& reason);
  void flush();
  // write and writeCountedLine when the bytes do not fit in the buffer.
  void writePast(std::string_view bytes);
  void writeCountedLinePast(std::string_view text);
  void writeFieldLinePast(std::string_view label, std::string_view field);
  std::string path_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  platform::Status status_;
};

}  // namespace merpsion
