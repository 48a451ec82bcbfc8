// Tests of the keyboard when descriptor 0 is not a terminal (a pipe): keys
// are the bytes as they come, sign-extended, and end of input is no key.
// The terminal path is exercised through the real program under a
// pseudo-terminal (tests/app_lifecycle_test.cpp).
#include "app/Keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class PipeStdin : public ::testing::Test {
 protected:
  PipeStdin() {
    saved_ = dup(0);
    EXPECT_EQ(pipe(fds_), 0);
    dup2(fds_[0], 0);
    close(fds_[0]);
  }
  ~PipeStdin() override {
    if (fds_[1] >= 0) close(fds_[1]);
    dup2(saved_, 0);
    close(saved_);
  }
  void Send(const char* bytes, size_t n) { ASSERT_EQ(write(fds_[1], bytes, n), ssize_t(n)); }
  void CloseWriter() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  int saved_ = -1;
  int fds_[2] = {-1, -1};
};

TEST_F(PipeStdin, KeysAreBytesSignExtendedAndPendingUntilRead) {
  InitKeyboard();
  EXPECT_FALSE(KeyPressed());  // nothing there: must not block
  Send("a\xff\x1b", 3);
  EXPECT_TRUE(KeyPressed());
  EXPECT_TRUE(KeyPressed());  // still the same pending key
  EXPECT_EQ(ReadKey(), 97);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), -1);  // byte 0xFF
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_FALSE(KeyPressed());
  RestoreKeyboard();
}

TEST_F(PipeStdin, EndOfInputIsNoKey) {
  InitKeyboard();
  Send("q", 1);
  CloseWriter();
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 113);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), -1);
  RestoreKeyboard();
}

}  // namespace
