// Ending the listed worm threads: the messages, the failures, and the
// priority put back.
#include <gtest/gtest.h>

#include "thread_scan_fixture.h"
#include "threads/terminate_worm_threads.h"

namespace {

using namespace threads_scenario;

TEST_F(ThreadScanTest, TerminatesEveryListedThreadAndRestoresThePriority) {
  StartUp();
  winsim::Process& host = AddServiceHost(machine);
  winsim::Thread& first = host.AddThread(0x00A00040);
  winsim::Thread& refused = host.AddThread(0x00A00080);
  refused.fails.terminate = ERROR_ACCESS_DENIED;
  winsim::Thread& unopenable = host.AddThread(0x00A000C0);
  unopenable.fails.open = ERROR_INVALID_PARAMETER;
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  g_WormThreadList.get() = {first.id, refused.id, unopenable.id, first.id};

  EXPECT_EQ(TerminateWormThreads(), 1);
  std::wstring f = std::to_wstring(first.id), r = std::to_wstring(refused.id), u = std::to_wstring(unopenable.id);
  EXPECT_EQ(NewMessages(), (std::vector<std::wstring>{
                               L"Terminate thread [" + f + L"] ", L"success\n",
                               L"Terminate thread [" + r + L"] ", L"failed\n",
                               L"OpenThread fail [" + u + L"] [87]\n",
                               // Listed twice: the second attempt finds the thread gone.
                               L"OpenThread fail [" + f + L"] [87]\n",
                           }));
  EXPECT_EQ(NewConsole(), "Terminate thread [" + std::to_string(first.id) + "] success\r\nTerminate thread [" +
                              std::to_string(refused.id) + "] failed\r\n");
  EXPECT_TRUE(first.Ended());
  EXPECT_FALSE(refused.Ended());
  EXPECT_FALSE(unopenable.Ended());
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
  // The list keeps every id.
  EXPECT_EQ(WormThreads().size(), 4u);
  EXPECT_THAT(machine.OpenResources(), testing::Each(testing::HasSubstr("ZelvaneLog")));
}

}  // namespace
