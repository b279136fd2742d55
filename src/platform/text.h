// Text rules: the letter case of the store's character set (cp1252), and
// splitting a text into lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace merpsion::platform {

// Lower case of one cp1252 byte: A-Z, À-Þ (not ×), Š Œ Ž Ÿ.
char foldCase(char c);

// The text with every cp1252 letter lower-cased.
std::string foldCase(std::string_view text);

// Equal without regard to letter case.
bool equalsFolded(std::string_view a, std::string_view b);

// Hands out the lines of a text one by one, without copying the text. A line
// ends at LF; text after the last LF is a last line (an LF at the very end
// starts none).
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool more() const { return pos_ < text_.size(); }
  // Where the next line starts in the text.
  std::size_t position() const { return pos_; }
  // The next line without its LF; a CR before the LF stays.
  std::string_view nextRaw();
  // The next line without its LF and without a CR at its end.
  std::string_view next();
  // True when the line handed out last was ended by an LF, not by the text's end.
  bool endedByLf() const { return endedByLf_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool endedByLf_ = false;
};

// The line without one CR at its end.
std::string_view withoutTrailingCr(std::string_view line);

}  // namespace merpsion::platform
