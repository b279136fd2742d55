// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-mount-worker: does the file work on a mounted palmtop for
// MerPsion, which starts it and sends it requests on its standard input
// and reads the answers on its standard output. A palmtop that stops
// answering holds this process, not MerPsion.
#include "platform/mounted_files.h"

int main() {
  return merpsion::platform::serveMountRequests(0, 1);
}
