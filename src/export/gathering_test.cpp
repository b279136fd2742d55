// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/gathering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palmtop/counted_line.h"
#include "palmtop/message_index.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace merpsion {
namespace {

TEST(Subjects, OneReplyPrefixAndItsSpaceGo) {
  EXPECT_EQ(subjectWithoutReply("RE:Lunch"), "Lunch");
  EXPECT_EQ(subjectWithoutReply("Re: Lunch"), "Lunch");
  EXPECT_EQ(subjectWithoutReply("Re: Re: Lunch"), "Re: Lunch");
  EXPECT_EQ(subjectWithoutReply("re:"), "");
  EXPECT_EQ(subjectWithoutReply("Re"), "Re");
  EXPECT_EQ(subjectWithoutReply("Reply"), "Reply");
}

// A message's summary (a news message's friendly name, a mail's subject) is
// cut so that its record, with the ID, fits one counted line.
TEST(ExportPlan, ASummaryPastACountedLineIsCutToFitTheRecord) {
  const std::string id = "<1@x>";
  const std::string longText(palmtop::kMaxCountedLine, 'n');
  const std::size_t room = palmtop::kMaxCountedLine - palmtop::kMessageRecordFixed - id.size();
  for (const std::string_view group : {std::string_view("comp.sys.psion"), store::kMail}) {
    SCOPED_TRACE(std::string(group));
    const bool mail = group == store::kMail;
    ExportPlan plan;
    const PlannedMessage* m =
        plan.add(0, 1,
                 {group, mail ? std::string_view(longText) : "Lunch", id,
                  mail ? std::string_view("ann") : std::string_view(longText), 0});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->summary, longText.substr(0, room));
  }
}

}  // namespace
}  // namespace merpsion
