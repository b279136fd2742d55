// SPDX-License-Identifier: GPL-3.0-or-later
// One long blocking step of an operation (a store's commit, a batch of file
// deletions) run without starving the window: the step runs on a worker
// thread while the calling thread calls ui.yield() every few milliseconds,
// until the step has ended. Then the step's value is returned, or what it
// threw is thrown again.
//
// The step runs beside the event loop, so it must touch nothing that the Ui,
// the windows or the event loop touch: no Ui call, no part of AppState that
// a window reads; only what the operation alone holds (its own store
// connection and transaction, its own files and values). The calling thread
// leaves what the step uses alone until runLongStep returns.
//
// The step always runs to its end. An Exit pressed meanwhile only hides the
// window and lets the operation end; a yield that throws waits for the step
// before its exception goes on, so a commit is never torn off half-way and
// nothing the step uses is destroyed under it. With a Ui whose yield does
// little (the command line's) the caller simply waits. When no thread can be
// started the step runs on the calling thread.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/ui.h"

namespace merpsion {

namespace detail {
void runBesideUi(Ui& ui, const std::function<void()>& step);
}

template <typename Step>
std::invoke_result_t<Step&> runLongStep(Ui& ui, Step&& step) {
  using Result = std::invoke_result_t<Step&>;
  if constexpr (std::is_void_v<Result>) {
    detail::runBesideUi(ui, [&] { step(); });
  } else {
    std::optional<Result> result;
    detail::runBesideUi(ui, [&] { result.emplace(step()); });
    return std::move(*result);
  }
}

}  // namespace merpsion
