#pragma once

#include "Transport/BackgroundTask.h"

#include <stop_token>
#include <type_traits>

namespace varnel {

// The way a task that a press started runs, where it is not tied to its page (most writes): it runs to its end
// even when its page goes. `work` gets no stop token, so nothing the page does on its way out reaches it; it must
// capture by value all it needs (the client, the inputs as they were at the press, a code provider that outlives
// the page, whose prompt going still cancels a write waiting on it). Its outcome belongs to its page alone:
// `done` runs on the main thread while `page` exists and is dropped once it is gone, so no other screen changes.
// A load tied to the screen (the one its appearance starts) goes through runInBackground with the page's stop.
template <typename Work, typename Done>
void runPressedTask(QObject *page, Work work, Done done)
{
    static_assert(std::is_invocable_v<Work &>, "a pressed task takes no stop token from its page");
    runInBackground(page, std::move(work), std::move(done));
}

// For a read a press started that is not tied to its page either: it runs to its end; only its outcome is
// dropped with the page. A load the page's appearance started passes the page's own stop instead.
inline std::stop_token untiedFromPage()
{
    return {};
}

} // namespace varnel
