// SPDX-License-Identifier: GPL-3.0-or-later
// The shared JET tools (Java, Jackcess) beside the project: jet-check judges
// an Access file MerPsion wrote, jet-to-sqlite turns one back into the SQLite
// form. Where Java or the tools are missing, what needs them says that it
// was skipped.
#pragma once

#include <filesystem>
#include <iostream>
#include <string>

#include "support/test_process.h"

#ifndef MERPSION_JET_TOOLS_DIR
#error "MERPSION_JET_TOOLS_DIR names the shared JET tools' directory"
#endif

namespace merpsion::testing {

inline std::string jetTool(const std::string& name) {
  return std::string(MERPSION_JET_TOOLS_DIR) + "/" + name;
}

// True when the tools can run here; says once why not.
inline bool haveJetTools() {
  static const bool have = [] {
    const bool ok = std::filesystem::exists(jetTool("jet-check")) &&
                    runProcess("/bin/sh", {"-c", "command -v java"}, ".").status == 0 &&
                    std::filesystem::exists("/usr/share/java/sqlite-jdbc.jar");
    return ok;
  }();
  if (!have)
    std::cout << "[ SKIPPED  ] the check by the shared JET tools: Java, its three packages or "
              << MERPSION_JET_TOOLS_DIR << " are missing\n";
  return have;
}

// Jackcess's reading of the file: "" when every table is consistent, else
// what it printed ("" too, after saying so, without the tools).
inline std::string jetCheckProblems(const std::string& file) {
  if (!haveJetTools()) return {};
  const auto r = runProcess(jetTool("jet-check"), {file}, ".");
  return r.status == 0 ? std::string() : r.out + r.err;
}

// The Access file in the SQLite form at out; false (after saying so) without
// the tools.
inline bool jetToSqlite(const std::string& file, const std::string& out) {
  if (!haveJetTools()) return false;
  const auto r = runProcess(jetTool("jet-to-sqlite"), {file, out}, ".");
  if (r.status != 0) std::cout << "jet-to-sqlite failed: " << r.out << r.err << "\n";
  return r.status == 0;
}

}  // namespace merpsion::testing
