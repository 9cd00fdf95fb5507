// The fake target the model and driver tests run on: a frame it does not understand fails the
// test that sent it with the frame and what the fake accepts, instead of being skipped.

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "communication/CCommunication.h"
#include "testkit/FakeBdmTarget.h"

namespace quorix {
namespace {

using testing::FakeAdapter;
using testing::FakeBdmTarget;
using ::testing::HasSubstr;

// What the fake says about one exchange it cannot follow; empty when it followed it.
std::string Complaint(const std::function<void(CCommunication&)>& exchange) {
  FakeAdapter adapter;
  CCommunication channel(adapter.link, adapter.handle);
  try {
    exchange(channel);
  } catch (const FakeBdmTarget::UnexpectedFrame& complaint) {
    // Silent from then on: the operation in progress cannot go on as if nothing happened.
    std::uint32_t value = 0;
    EXPECT_FALSE(channel.ReadWord32(0x1000, value));
    return complaint.what();
  }
  return {};
}

TEST(FakeBdmTarget, NamesTheFrameItDidNotExpectAndWhatItAccepts) {
  const struct {
    const char* what;
    std::function<void(CCommunication&)> exchange;
    const char* named;
  } cases[] = {
      {"an instruction it does not execute", [](CCommunication& c) { c.BdmExec(0x7C0802A6); },
       "unexpected instruction frame 0x7C0802A6"},
      {"a store through another register", [](CCommunication& c) { c.BdmExec(0x90620004); },
       "unexpected instruction frame 0x90620004"},
      {"data nobody asked for", [](CCommunication& c) { c.BdmData(0x1234); },
       "unexpected data frame 0x00001234 with no mfspr rD,DPDR before it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string complaint = Complaint(c.exchange);
    EXPECT_THAT(complaint, HasSubstr(c.named));
    EXPECT_THAT(complaint, HasSubstr("stw r3,0(r2) (0x90620000)"));
  }
  // What it understands passes without a word.
  const std::string quiet = Complaint([](CCommunication& c) {
    std::uint32_t value = 0;
    EXPECT_TRUE(c.WriteWord32(0x2FC000, 7));
    EXPECT_TRUE(c.ReadWord32(0x2FC000, value));
    EXPECT_EQ(value, 7u);
  });
  EXPECT_EQ(quiet, "");
}

TEST(FakeBdmTarget, AFrameFromAnotherThreadFailsTheTest) {
  FakeAdapter adapter;
  CCommunication channel(adapter.link, adapter.handle);
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::thread([&] { channel.BdmExec(0x7C0802A6); }).join(),
                                         "unexpected instruction frame 0x7C0802A6");
}

}  // namespace
}  // namespace quorix
