// Text rules of the store's character set (cp1252).
#pragma once

#include <string>
#include <string_view>

namespace merpsion::platform {

// Lower case of one cp1252 byte: A-Z, À-Þ (not ×), Š Œ Ž Ÿ.
char foldCase(char c);

// The text with every cp1252 letter lower-cased.
std::string foldCase(std::string_view text);

// Equal without regard to letter case.
bool equalsFolded(std::string_view a, std::string_view b);

}  // namespace merpsion::platform
