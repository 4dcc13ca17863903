/*
 * Checks that the recording output keeps messages in order, counts opens and closes, and calls its
 * send hook, even after a failed open.
 */
#include "support/RecordingOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::midi {
namespace {

using testing::ElementsAre;

TEST(RecordingOutput, RecordsInOrderEvenWhenOpenFails) {
  TRecordingOutput output;
  output.FailOpen = true;
  std::vector<std::string> trace;
  output.OnSend = [&](std::uint32_t message) { trace.push_back(std::to_string(message)); };

  EXPECT_FALSE(output.Open());
  output.ShortMsg(0x000005C0u);
  trace.push_back("key lit");
  output.ShortMsg(0x007F3C90u);
  output.ShortMsg(0x007F3C80u);
  output.Close();

  EXPECT_THAT(output.Messages, ElementsAre(0x000005C0u, 0x007F3C90u, 0x007F3C80u));
  // The hook writes decimal, so 0x5C0 appears as 1472. "key lit" in second place shows that the
  // hook runs before ShortMsg returns.
  EXPECT_THAT(trace, ElementsAre("1472", "key lit", "8338576", "8338560"));
  EXPECT_EQ(output.OpenCount, 1);
  EXPECT_EQ(output.CloseCount, 1);
}

}  // namespace
}  // namespace velmora::midi
