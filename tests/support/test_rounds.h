// SPDX-License-Identifier: GPL-3.0-or-later
// How many times a test repeats a case at random (a kill loop, random
// damage): decided here, for every test alike.
#pragma once

namespace merpsion::testing {

// The rounds a repeating test runs: full on a native system; under wine,
// where starting a program or opening a file costs many times more, few (a
// handful: enough to kill a run at its early, middle and late moments). The
// environment variable MERPSION_TEST_ROUNDS, a number of 1 or more, caps
// either count (CI on a slow machine; a quick local run).
int testRounds(int full, int few);

// True when this program runs under wine.
bool underWine();

}  // namespace merpsion::testing
