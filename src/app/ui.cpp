// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui.h"

#include "platform/process.h"

namespace merpsion {

void Ui::waitForChild(platform::ChildProcess& child) {
  child.wait();
}

}  // namespace merpsion
