// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_rounds.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <string>

namespace merpsion::testing {

// Settles how often a repeating test runs: testRounds picks a count by platform, then lets the
// environment lower it but not raise it.
bool underWine() {
#ifdef _WIN32
  // Wine's ntdll has this export; Windows' does not.
  static const bool wine = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
#else
  return false;
#endif
}

int testRounds(int full, int few) {
  int rounds = underWine() ? std::min(full, few) : full;
  if (const char* cap = std::getenv("MERPSION_TEST_ROUNDS"); cap && *cap) {
    char* end = nullptr;
    const long n = std::strtol(cap, &end, 10);
    // Text that is not wholly a number, such as "5x", is ignored. From 12 rounds, "5" gives 5 and
    // "50" leaves 12.
    if (*end == '\0' && n >= 1) rounds = static_cast<int>(std::min<long>(rounds, n));
  }
  return std::max(rounds, 1);
}

}  // namespace merpsion::testing
