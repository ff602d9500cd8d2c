#include "lib/task_pool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "lib/command_router.h"

namespace ferrant::lib {
namespace {

TEST(TaskPool, ConcurrentTasksAllRunAndOverlap) {
  std::atomic<int> done{0}, running{0}, most_at_once{0};
  {
    TaskPool pool(4);
    for (int i = 0; i < 64; ++i)
      pool.submit([&] {
        int now = ++running;
        for (int seen = most_at_once; now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
        ++done;
      });
  }  // the destructor runs what is queued, then joins
  EXPECT_EQ(done, 64);
  EXPECT_GT(most_at_once, 1);
}

// Commands share nothing but the detector's store: the router may be entered from many threads.
TEST(CommandRouter, ConcurrentCallsAnswerIndependently) {
  TaskPool pool(8);
  std::vector<std::future<CommandAnswer>> answers;
  for (int i = 0; i < 32; ++i) {
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    answers.push_back(promise->get_future());
    pool.submit([promise, i] {
      CommandContext ctx{};
      nlohmann::json args = {{"code", std::to_string(i)}, {"compareInterval", std::to_string(i)}};
      promise->set_value(run_command("detect_track", args, ctx));
    });
  }
  for (int i = 0; i < 32; ++i) {
    CommandAnswer a = answers[i].get();
    EXPECT_EQ(a.text, "invalid args `compareInterval` for command `detect_track`: invalid type: string \"" +
                          std::to_string(i) + "\", expected i64");
  }
}

}  // namespace
}  // namespace ferrant::lib
