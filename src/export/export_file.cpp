// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/export_file.h"

#include <cstring>

#include "platform/files.h"

namespace merpsion {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  const platform::Result<std::FILE*> opened = platform::openFile(path_, "wb");
  if (!opened) {
    fail(opened.reason());
    return;
  }
  file_ = *opened;
  std::setvbuf(file_, nullptr, _IONBF, 0);  // buffer_ is the buffer
  buffer_.reset(new char[kBuffer]);         // not filled: only what is written is read
}

OutputFile::~OutputFile() {
  // A file not closed by close() was given up: how its end went is not told.
  if (file_) (void)platform::closeStream(file_);
}

void OutputFile::keep(const std::string& reason) {
  if (status_)
    status_ = platform::failure("The file " + path_ + " could not be written: " + reason + ".");
}

void OutputFile::fail(const std::string& reason) {
  keep(reason);
  if (file_) {
    (void)platform::closeStream(file_);  // the first failure is the one told
    file_ = nullptr;
  }
  used_ = 0;
}

void OutputFile::flush() {
  if (used_ > 0)
    if (const platform::Status wrote = platform::writeStream(file_, buffer_.get(), used_); !wrote)
      return fail(wrote.reason());
  used_ = 0;
}

void OutputFile::writePast(std::string_view bytes) {
  if (!file_) return keep("it is closed");
  flush();
  if (!file_) return;
  if (bytes.size() < kBuffer) {
    write(bytes);
    return;
  }
  size_ += bytes.size();
  if (const platform::Status wrote = platform::writeStream(file_, bytes.data(), bytes.size());
      !wrote)
    fail(wrote.reason());
}

void OutputFile::writeCountedLinePast(std::string_view text) {
  if (!file_) return keep("it is closed");
  flush();
  if (!file_) return;
  if (text.size() + palmtop::kCountedLineOverhead <= kBuffer) {
    writeCountedLine(text);
    return;
  }
  const auto prefix = palmtop::countedLinePrefix(text.size());
  write(std::string_view(prefix.data(), prefix.size()));
  write(text);
  write("\r\n");
}

void OutputFile::writeFieldLinePast(std::string_view label, std::string_view field) {
  if (!file_) return keep("it is closed");
  flush();
  if (!file_) return;
  if (label.size() + field.size() + palmtop::kCountedLineOverhead <= kBuffer) {
    writeFieldLine(label, field);
    return;
  }
  std::string text(label);
  palmtop::appendFieldText(text, field);
  writeCountedLine(text);
}

platform::Status OutputFile::close() {
  if (!file_) return status_;
  flush();
  if (!file_) return status_;
  if (const platform::Status flushed = platform::flushStream(file_); !flushed) {
    fail(flushed.reason());
    return status_;
  }
  // The set is flushed whole before it replaces the last one: the disk
  // starts on this file now, while the next is made.
  platform::startWritingToDisk(file_);
  std::FILE* f = file_;
  file_ = nullptr;
  if (const platform::Status closed = platform::closeStream(f); !closed) keep(closed.reason());
  return status_;
}

}  // namespace merpsion
