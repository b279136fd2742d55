// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sender_identity.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/app_state.h"
#include "storemaker/store_maker.h"
#include "support/temp_dir.h"

namespace merpsion {
namespace {

using storemaker::IniRecord;

// Checks how the stored texts become the sender identity, either through a real store on disk or
// by calling senderIdentityFrom directly. For the disk tests, storeOn writes the given records
// into a temporary directory and points state.storePath at merrow.mdb there, so it has to run
// before loadSenderIdentity. Each test holds its TempDir until its checks are done.
void storeOn(AppState& state, const testing::TempDir& dir, std::vector<IniRecord> ini) {
  storemaker::StoreContents contents;
  contents.iniInfo = std::move(ini);
  storemaker::writeStore(dir.path(), contents);
  state.storePath = dir.file("merrow.mdb");
}

TEST(SenderIdentity, FromTheFirstTwoIniInfoRecords) {
  testing::TempDir dir;
  AppState state;
  storeOn(state, dir,
          storemaker::iniRecords("Ann Demo", "ann@merrow.example", "1042", "keep=true",
                                 {"merrow.announce"}));
  loadSenderIdentity(state);
  EXPECT_EQ(state.sender.fromText, "Ann Demo <ann@merrow.example>");
  EXPECT_EQ(state.sender.address, "ann@merrow.example");
  EXPECT_EQ(state.sender.idNumberText, "1042");
  EXPECT_TRUE(state.sender.keepMail);

  // The settings cursor is closed again: another program can write at once.
  sqlite3* other = nullptr;
  // A second connection stands in for the other program. A read statement left open by
  // loadSenderIdentity would keep a shared lock, and with a rollback journal the INSERT would then
  // return SQLITE_BUSY.
  ASSERT_EQ(sqlite3_open(state.storePath.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "INSERT INTO \"Outgoing\" (\"To\") VALUES ('x')", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(other);
}

TEST(SenderIdentity, KeepMailIsExactlyKeepTrueInAnyCase) {
  for (const auto& [text, keep] : std::vector<std::pair<std::string, bool>>{{"keep=true", true},
                                                                            {"KEEP=TRUE", true},
                                                                            {"Keep=True", true},
                                                                            {"keep=true ", false},
                                                                            {"keep = true", false},
                                                                            {" keep=true", false},
                                                                            {"keep=false", false},
                                                                            {"", false}}) {
    // A fresh directory and state for each pair, so no earlier store or keepMail value can decide
    // the result.
    testing::TempDir dir;
    AppState state;
    storeOn(state, dir, storemaker::iniRecords("A", "a@b", "1", text, {}));
    loadSenderIdentity(state);
    EXPECT_EQ(state.sender.keepMail, keep) << '"' << text << '"';
  }
}

TEST(SenderIdentity, NoStoredTextCanAddAHeaderLine) {
  // CR and LF are replaced one by one, so "Eve\r\nBcc" becomes "Eve", two spaces, "Bcc". DEL
  // (0x7f) counts as a control byte as well.
  const SenderIdentity s =
      senderIdentityFrom("Eve\r\nBcc: x@y", "eve@x\r\nX-A: b\t\x7f", "12\r\n", "keep=true");
  EXPECT_EQ(s.fromText, "Eve  Bcc: x@y <eve@x  X-A: b  >");
  EXPECT_EQ(s.address, "eve@x  X-A: b  ");
  EXPECT_EQ(s.idNumberText, "12\r\n");  // read only as a number
  EXPECT_TRUE(s.keepMail);
  // Bytes from 0x80 up are negative where char is signed, so a plain "less than space" test would
  // wrongly blank them.
  const SenderIdentity plain = senderIdentityFrom("Caf\xe9 \x80", "a@b", "", "");
  EXPECT_EQ(plain.fromText, "Caf\xe9 \x80 <a@b>");  // cp1252 letters are text
  EXPECT_FALSE(plain.keepMail);
}

TEST(SenderIdentity, OneRecordNoRecordsNullsAndNoStore) {
  testing::TempDir dir;
  // The empty braces leave every field NULL. Index 0 is Data01 and index 1 is Data02.
  IniRecord first{};
  first[0] = "Ann";
  first[1] = "ann@x";  // Data06 left NULL
  AppState one;
  storeOn(one, dir, {first});
  loadSenderIdentity(one);
  EXPECT_EQ(one.sender.fromText, "Ann <ann@x>");
  EXPECT_EQ(one.sender.idNumberText, "");
  EXPECT_FALSE(one.sender.keepMail);

  testing::TempDir empty;
  AppState none;
  storeOn(none, empty, {});
  // Filled beforehand to show that a store without records clears an old identity.
  none.sender.fromText = "left over";
  loadSenderIdentity(none);
  EXPECT_EQ(none.sender.fromText, "");
  EXPECT_EQ(none.sender.address, "");

  AppState missing;
  missing.storePath = dir.file("missing.mdb");
  loadSenderIdentity(missing);  // silent: no exception, empty identity
  EXPECT_EQ(missing.sender.fromText, "");
}

}  // namespace
}  // namespace merpsion
