// A fixture for tests that open file channels in the process itself: each
// test runs in a fresh directory of its own and closes its channels.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/numbered_channels.h"
#include "support/run_binary.h"

namespace kaldo_test {

class ChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    char* current = getcwd(nullptr, 0);
    previous_ = current;
    free(current);
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  }
  void TearDown() override {
    kaldo::CloseAll();
    EXPECT_EQ(chdir(previous_.c_str()), 0);
  }

  TempDir dir_;
  std::string previous_;
};

}  // namespace kaldo_test
