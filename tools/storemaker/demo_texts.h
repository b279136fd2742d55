// SPDX-License-Identifier: GPL-3.0-or-later
// The demo store's words: group names, subjects, sentences and links, and
// how bodies are wrapped, put together and split over Mes1 to Mes6.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/seeded_random.h"

namespace merpsion::storemaker::demo {

// The i-th group (from 0): the first six are the usual demo's groups;
// further ones are numbered.
std::string groupName(int i);

extern const std::array<const char*, 32> kTopics;
extern const std::array<const char*, 32> kSentences;
extern const std::array<const char*, 4> kUrls;

// Mes1's text for a body kept in a long-message file.
extern const char* const kTooLong;

// Word-wraps text into lines of at most width characters (longer words stay whole).
void wrapInto(std::vector<std::string>& lines, const std::string& text, std::size_t width,
              const std::string& prefix = "");

// sentences sentences of kSentences, never the same one twice in a row.
std::string paragraph(tools::SeededRandom& rng, int sentences);

// Adds a paragraph either wrapped at 72 or, as some mail programs send it, as
// one line (then longer than 80 when it holds two sentences or more).
void addParagraph(std::vector<std::string>& lines, const std::string& text, bool oneLine);

// Lines from to to (exclusive) joined by CR LF.
std::string joinLines(const std::vector<std::string>& lines, std::size_t from, std::size_t to);

// Every line ended by CR LF.
std::string fileText(const std::vector<std::string>& lines);

// Splits body lines over Mes1 to Mes6: each piece is whole lines joined by
// CR LF (the reader ends each piece with a line break of its own); unused
// pieces are "-". Returns false when the body needs more than six pieces.
bool splitBody(const std::vector<std::string>& lines,
               std::array<std::optional<std::string>, 6>& mes);

}  // namespace merpsion::storemaker::demo
