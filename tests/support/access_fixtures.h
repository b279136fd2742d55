// SPDX-License-Identifier: GPL-3.0-or-later
// The stores behind the Access test files in tests/data/jet: each file there
// is the store below, written in the SQLite form and copied into a real JET 4
// file by sqlite-to-jet (tests/data/jet/README.md has the commands). Tests
// write the same store in the SQLite form again and expect both engines to
// read the same bytes.
#pragma once

#include <filesystem>
#include <string>

#include "store/store.h"
#include "storemaker/store_maker.h"

#ifndef MERPSION_TEST_DATA_DIR
#error "MERPSION_TEST_DATA_DIR names the tests/data directory"
#endif

namespace merpsion::testing {

// The committed Access file of a fixture ("edge.mdb").
inline std::string accessFile(const std::string& name) {
  return std::string(MERPSION_TEST_DATA_DIR) + "/jet/" + name;
}

// On Windows Access files are read and written by the Access driver over
// ODBC, which wine does not have: the cases on committed Access files skip
// there when it is missing, and the cases of the read-only JET engine
// (libmdb) skip on Windows altogether.
inline bool accessDriverMissing() {
#ifdef _WIN32
  static const bool missing = [] {
    const auto opened = store::Database::open(accessFile("edge.mdb"));
    return !opened && opened.reason().find("is not installed") != std::string::npos;
  }();
  return missing;
#else
  return false;
#endif
}

#define MERPSION_NEEDS_ACCESS_READER()                                               \
  if (::merpsion::testing::accessDriverMissing())                                    \
  GTEST_SKIP() << "the Microsoft Access Driver (*.mdb) is not installed here (wine " \
                  "has none)"

#ifdef _WIN32
#define MERPSION_OWN_JET_ENGINE_CASE()                                                        \
  GTEST_SKIP() << "MerPsion's own JET reader and writer: on Windows the Access driver reads " \
                  "and writes Access files"
#else
#define MERPSION_OWN_JET_ENGINE_CASE() static_cast<void>(0)
#endif

// Every Windows-1252 byte of 0x80 to 0xFF, the five it leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) among them: Access keeps those as the
// characters U+0081... that Windows reads them as.
inline std::string cp1252Characters() {
  std::string s;
  for (int b = 0x80; b <= 0xFF; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// A body of about 70 KB in lines of 80 and more characters, past a 64 KB
// buffer and across several of the file's pages.
inline std::string longMemoBody() {
  std::string s;
  for (int i = 0; s.size() < 70000; ++i)
    s += "Line " + std::to_string(i) + " of a long body " +
         std::string(static_cast<std::size_t>(60 + i % 50), 'x') + "\xe9\r\n";
  return s;
}

// edge.mdb: cp1252 text, nulls, an empty table, a Memo body over 64 KB, a long
// message file, subjects of the 255 characters a Text field holds, a
// subscribed group without a table.
inline storemaker::StoreContents edgeStore() {
  using storemaker::MessageRecord;
  storemaker::StoreContents contents;
  contents.iniInfo =
      storemaker::iniRecords("Zo\xeb M\xfcller", "zoe@merrow.example", "417", "keep=true",
                             {"merrow.announce", "merrow.chat", "merrow.empty", "merrow.gone"});
  const auto msg = [](std::optional<std::int64_t> read, std::string grp, std::string id,
                      std::optional<std::string> subject, std::optional<std::string> friendly,
                      std::array<std::optional<std::string>, 6> mes) {
    MessageRecord m;
    m.read = read;
    m.orgGrp = std::move(grp);
    m.messageId = std::move(id);
    m.subject = std::move(subject);
    m.date = "Wed, 21 Oct 1998 14:05:33 +0100";
    m.from =
        "Ren\xe9"
        " <rene@example.fr>";
    m.frenName = std::move(friendly);
    m.mes = std::move(mes);
    return m;
  };
  const std::optional<std::string> dash = "-";
  const std::optional<std::string> none;
  const std::string all = cp1252Characters();
  contents.tables.push_back(
      {"Mail",
       {msg(0, "", "<m1@x>", "Caf\xe9 \x80 \x93quoted\x94", "Zo\xeb",
            {"Body " + all + "\r\nsecond line", dash, dash, dash, dash, dash}),
        msg(std::nullopt, "", "<m2@x>", none, none, {none, none, none, none, none, none}),
        msg(-1, "", "<m3@x>", "Read mail", "R", {"read", dash, dash, dash, dash, dash}),
        msg(0, "", "<m4@x>", "Empty piece", "E", {"one", "two", "", dash, "three", dash})}});
  contents.tables.push_back({"merrow:announce",
                             {msg(0, "merrow.announce", "<a1@x>", "Long body", "Editor",
                                  {longMemoBody(), dash, dash, dash, dash, dash}),
                              msg(-1, "merrow.announce", "<a2@x>", "Re: Long body", "Editor",
                                  {"short", dash, dash, dash, dash, dash}),
                              msg(0, "merrow.announce", "<a3@x>", "In a file", "Editor",
                                  {"This message was too long for the database",
                                   "\\LONGMSG\\00000001.TXT", dash, dash, dash, dash}),
                              msg(0, "merrow.announce", "<o'brien@x>", "Quote in the ID", "O'Brien",
                                  {"q", dash, dash, dash, dash, dash})}});
  contents.tables.push_back(
      {"merrow:chat",
       {msg(0, "merrow.chat", "<c1@x>", std::string(255, 's'), "S",
            {std::string(300, 'w') + "\r\n", dash, dash, dash, dash, dash}),
        msg(0, "merrow.chat", "<c2@x>", "RE:" + all.substr(0, 40), "\x8a\x9a\x8c\x9c",
            {"\xa3"
             "5",
             dash, dash, dash, dash, dash}),
        msg(-1, "merrow.chat", "<c3@x>", "re: old", "O", {"old", dash, dash, dash, dash, dash})}});
  contents.tables.push_back({"merrow:empty", {}});
  contents.longFiles = {{"\\LONGMSG\\00000001.TXT",
                         "A long message kept in a file.\r\n" + std::string(200, 'z') + "\r\n"}};
  return contents;
}

// demo.mdb: the store maker's demo store of these options.
inline storemaker::DemoOptions demoOptions() {
  storemaker::DemoOptions o;
  o.seed = 5;
  o.groups = 4;
  o.messages = 150;
  o.unreadShare = 0.5;
  return o;
}

// The fixtures by file name, each writing its SQLite form into a directory.
struct AccessFixture {
  std::string file;
  storemaker::StoreContents (*contents)();
};

inline const AccessFixture kAccessFixtures[] = {
    {"edge.mdb", edgeStore},
    {"demo.mdb", [] { return storemaker::demoStore(demoOptions()); }},
};

// Writes the fixture's SQLite form to sqliteDir, and lays out accessDir as the
// same store in its Access form: the committed file as merrow.mdb and the
// same long-message files beside it.
inline void layOutBoth(const AccessFixture& f, const std::string& sqliteDir,
                       const std::string& accessDir) {
  namespace fs = std::filesystem;
  const storemaker::StoreContents contents = f.contents();
  storemaker::writeStore(sqliteDir, contents);
  fs::create_directories(accessDir);
  fs::copy_file(accessFile(f.file), accessDir + "/merrow.mdb",
                fs::copy_options::overwrite_existing);
  fs::permissions(accessDir + "/merrow.mdb", fs::perms::owner_write, fs::perm_options::add);
  for (const auto& entry : fs::directory_iterator(sqliteDir))
    if (entry.is_directory())
      fs::copy(entry.path(), accessDir + "/" + entry.path().filename().string(),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace merpsion::testing
