// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/export_file.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace merpsion {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  file_ = platform::openFile(path_, "wb");
  if (!file_) {
    fail();
    return;
  }
  std::setvbuf(file_, nullptr, _IONBF, 0);  // buffer_ is the buffer
  buffer_.reset(new char[kBuffer]);         // not filled: only what is written is read
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

void OutputFile::keep(const std::string& reason) {
  if (status_)
    status_ = platform::failure("The file " + path_ + " could not be written: " + reason + ".");
}

void OutputFile::fail() {
  keep(platform::lastErrorReason());
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  used_ = 0;
}

void OutputFile::flush() {
  if (used_ > 0 && std::fwrite(buffer_.get(), 1, used_, file_) != used_) return fail();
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
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail();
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
  const bool bad = std::fflush(file_) != 0 || std::ferror(file_);
  if (bad) {
    fail();
    return status_;
  }
  // The set is flushed whole before it replaces the last one: the disk
  // starts on this file now, while the next is made.
  platform::startWritingToDisk(file_);
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) keep(platform::lastErrorReason());
  return status_;
}

}  // namespace merpsion
