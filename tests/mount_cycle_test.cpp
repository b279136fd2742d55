// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-cli on the mounted-palmtop link, as processes: a directory laid
// out as plpfuse lays out a palmtop (DIR/M:/merpsion) plays the palmtop. And
// the time limit of the RCOM link.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "storemaker/store_maker.h"
#include "support/cycle_workspace.h"
#include "support/store_query.h"
#include "support/temp_dir.h"

namespace merpsion {
namespace {

namespace fs = std::filesystem;
using testing::CycleWorkspace;
using testing::fileNames;
using testing::readBytes;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr const char* kNotConnectedText =
    "The Psion is not connected (is it switched on and the cable in?)";

storemaker::StoreContents demo() {
  storemaker::DemoOptions options;
  options.seed = 5;
  options.groups = 3;
  options.messages = 120;
  return storemaker::demoStore(options);
}

// A program directory whose settings choose the palmtop mounted at psion/.
struct MountWorkspace : CycleWorkspace {
  std::string mount = dir.file("psion");
  std::string folder = dir.file("psion/M:/merpsion");
  MountWorkspace() : CycleWorkspace(demo()) {
    fs::create_directories(mount + "/M:");
    const auto r = cli({"setup", "--merrowdir", storeDir, "--link", "mount", "--mount", mount});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
};

TEST(MountCycle, AWholeSyncRoundOnTheMountedPalmtop) {
  MountWorkspace ws;
  EXPECT_NE(
      readBytes(ws.prog + "/merpsion.ini").find("link=mount\r\nmountdir=" + ws.mount + "\r\n"),
      std::string::npos);
  ASSERT_EQ(ws.cli({"get-messages", "--all-groups"}).status, 0);
  const auto sent = ws.cli({"send", "--yes"});
  ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
  EXPECT_NE(sent.out.find("Psion link: File transfer from PC to Psion completed"),
            std::string::npos)
      << sent.out;
  EXPECT_EQ(fileNames(ws.folder), fileNames(ws.outgoing));
  ASSERT_EQ(ws.palmsim({"mark", ws.folder, "--every", "2"}).status, 0);
  ASSERT_EQ(ws.palmsim({"reply", ws.folder, "--count", "3", "--seed", "2"}).status, 0);

  const auto r = ws.cli({"sync", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("== sync complete =="), std::string::npos) << r.out;
  EXPECT_EQ(testing::queryCount(ws.storePath, "SELECT count(*) FROM \"Outgoing\""), 3);
  for (const auto& name : fileNames(ws.folder)) EXPECT_NE(name.substr(0, 3), "rep") << name;
  for (const auto& name : fileNames(ws.outgoing))
    EXPECT_EQ(readBytes(ws.folder + "/" + name), readBytes(ws.outgoing + "/" + name)) << name;
  EXPECT_FALSE(fs::exists(ws.folder + "/mpnew"));
}

// The palmtop unplugged: the message a Psion owner understands, on the
// screen and in the log, and nothing changed.
TEST(MountCycle, AnUnpluggedPalmtopIsNotConnected) {
  MountWorkspace ws;
  ASSERT_EQ(ws.cli({"get-messages"}).status, 0);
  fs::remove_all(ws.mount + "/M:");  // plpfuse gone: nothing mounted
  const auto r = ws.cli({"send", "--yes"});
  EXPECT_EQ(r.status, 4);  // not connected
  EXPECT_NE((r.out + r.err).find(kNotConnectedText), std::string::npos) << r.out << r.err;
  const std::string log = readBytes(ws.prog + "/merpsion.log");
  EXPECT_NE(log.find(kNotConnectedText), std::string::npos) << log;
  EXPECT_TRUE(fileNames(ws.mount).empty());
}

// A link program that never ends is ended at the time limit, and says so.
TEST(MountCycle, ASilentRcomRunEndsAtTheTimeLimit) {
  CycleWorkspace ws;
  ws.replaceRcomWithScript("exec sleep 30\n");
  testing::writeBytes(ws.prog + "/merpsion.ini",
                      readBytes(ws.prog + "/merpsion.ini") + "linktimeout=1\r\n");
  const auto r = ws.cli({"fetch-replies", "--yes"});
  EXPECT_EQ(r.status, 4);  // not connected
  EXPECT_NE((r.out + r.err)
                .find("RCOM did not end within 2 seconds and was ended: the Psion did not "
                      "answer (is it switched on and the cable in?)"),
            std::string::npos)
      << r.out << r.err;
}

// A list cut on its way from the palmtop: its size is not the one the palmtop
// lists, so no read flag changes and the round can be tried again.
TEST(MountCycle, AReturnedListCutOnTheWayChangesNoFlag) {
  CycleWorkspace ws(demo());
  ASSERT_EQ(ws.cli({"get-messages", "--all-groups"}).status, 0);
  ASSERT_EQ(ws.cli({"send", "--yes"}).status, 0);
  ASSERT_EQ(ws.palmsim({"mark", ws.palm, "--every", "2"}).status, 0);
  const auto unread = [&] {
    return testing::queryCount(ws.storePath, "SELECT count(*) FROM \"Mail\" WHERE \"Read\" = 0");
  };
  const auto before = unread();
  ws.replaceRcomWithScript(
      "\"$REAL\" \"$1\" \"$2\" || exit $?\nf=\"" + ws.incoming +
      "/subjects.lst\"\nif [ -f \"$f\" ]; then head -c 100 \"$f\" > \"$f.cut\"; "
      "mv \"$f.cut\" \"$f\"; fi\n");
  auto r = ws.cli({"reconcile", "--yes"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(
      contains(r.out + r.err, "subjects.lst arrived with 100 bytes where the palmtop lists "))
      << r.out << r.err;
  EXPECT_EQ(unread(), before);
  EXPECT_TRUE(fileNames(ws.incoming).empty());
  ws.installRcom(ws.rcomdir, "subst = m: REM::M:\r\n");
  r = ws.cli({"reconcile", "--yes"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(unread(), before);
}

}  // namespace
}  // namespace merpsion
