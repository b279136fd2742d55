// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/gathering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace merpsion {
namespace {

TEST(Subjects, OneReplyPrefixAndItsSpaceGo) {
  EXPECT_EQ(normaliseSubject("RE:Lunch"), "Lunch");
  EXPECT_EQ(normaliseSubject("Re: Lunch"), "Lunch");
  EXPECT_EQ(normaliseSubject("Re: Re: Lunch"), "Re: Lunch");
  EXPECT_EQ(normaliseSubject("re:"), "");
  EXPECT_EQ(normaliseSubject("Re"), "Re");
  EXPECT_EQ(normaliseSubject("Reply"), "Reply");
}

// Texts read back from the spool in any order, from a preloaded range and
// around it, are the texts appended; a range past the window is read text by
// text.
TEST(TextSpool, ReadsBackEveryTextInAnyOrder) {
  testing::TempDir dir;
  TextSpool spool(dir.file("messages.tmp"));
  std::vector<std::string> texts;
  std::vector<std::uint64_t> at;
  for (int i = 0; i < 40; ++i) {
    texts.push_back(
        std::string(static_cast<std::size_t>(1 + i * 37), static_cast<char>('a' + i % 26)) +
        std::to_string(i));
    at.push_back(spool.append(texts.back()));
  }
  // One text as long as the window, so that a range holding it passes it.
  texts.push_back(std::string(kSpoolWindow, 'w'));
  at.push_back(spool.append(texts.back()));
  spool.finish();
  const auto end = [&](std::size_t i) { return at[i] + texts[i].size(); };
  std::string out;
  for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{10, 20},
                                 {0, 40},
                                 {30, 40},
                                 {0, 41},
                                 {40, 41},
                                 {5, 5}}) {
    SCOPED_TRACE(std::to_string(from) + "-" + std::to_string(to));
    if (to > from) spool.preload(at[from], end(to - 1));
    for (std::size_t k = 0; k < texts.size(); ++k) {
      const std::size_t i = (k * 17) % texts.size();  // every text, out of order
      spool.read(at[i], texts[i].size(), out);
      ASSERT_EQ(out, texts[i]) << i;
    }
  }
}

}  // namespace
}  // namespace merpsion
