// MString buffer growth, formatting cuts, comparison and case folding, and
// the shared trimming helpers.
#include "utilib/MString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks a string's text together with its Capacity(), because capacity tells whether the text
// sits in the inline buffer (256) or on the heap. Long expected texts are built with std::string,
// so a wrong length or misplaced terminator shows up as a mismatch. The trimming cases use plain
// char arrays and need no MString. No state is shared, so the tests can run in any order.
TEST(MString, DefaultIsEmptyInline) {
  MString s;
  EXPECT_EQ(s.Capacity(), 256);
  EXPECT_EQ(s.GetLength(), 0u);
  EXPECT_TRUE(s == "");
  // Checks the whole inline buffer, since an empty text alone would prove only the first byte
  // zero.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(s.GetBuffer()[i], 0);
}

// Lengths sit on both sides of a step: 254 stays at 256, but 255 already needs 512, although 255
// characters plus the NUL would fit in 256.
TEST(MString, HeapCapacityInStepsOf256) {
  struct TCase {
    size_t length;
    int capacity;
  } cases[] = {{0, 256}, {254, 256}, {255, 512}, {510, 512}, {511, 768}, {1000, 1024}};
  for (const TCase& c : cases) {
    // A fresh object per row is needed because capacity does not shrink, so an earlier long text
    // would hide the step under test.
    MString s;
    std::string text(c.length, 'a');
    s = text.c_str();
    EXPECT_EQ(s.Capacity(), c.capacity) << c.length;
    EXPECT_EQ(std::string(s.c_str()), text) << c.length;
  }
}

TEST(MString, ShortTextAfterLongKeepsHeapBuffer) {
  MString s;
  s = std::string(255, 'x').c_str();
  EXPECT_EQ(s.Capacity(), 512);
  // The pointer is kept because equal capacity alone would not rule out a new block of the same
  // size.
  char* heap = s.GetBuffer();
  s = "short";
  EXPECT_EQ(s.Capacity(), 512);
  EXPECT_EQ(s.GetBuffer(), heap);
  EXPECT_TRUE(s == "short");
  s = std::string(600, 'y').c_str();  // longer again: a bigger buffer
  EXPECT_EQ(s.Capacity(), 768);
  EXPECT_EQ(s.GetLength(), 600u);
}

TEST(MString, CopyPutsLongTextOnHeap) {
  MString shortText("abc");
  MString a(shortText);
  EXPECT_EQ(a.Capacity(), 256);
  EXPECT_TRUE(a == "abc");
  MString longText(std::string(300, 'z').c_str());
  MString b(longText);
  EXPECT_EQ(b.Capacity(), 512);
  EXPECT_NE(b.c_str(), longText.c_str());
  EXPECT_EQ(std::string(b.c_str()), std::string(300, 'z'));
  MString c;
  c = longText;
  EXPECT_EQ(std::string(c.c_str()), std::string(300, 'z'));
}

// The source lies inside the destination's own buffer, so the assignment must cope with
// overlapping memory and must not release the text before reading it.
TEST(MString, AssignFromOwnText) {
  MString s(std::string(300, 'q').c_str());
  s = s.c_str() + 10;  // shrinks in place
  EXPECT_EQ(s.GetLength(), 290u);
  MString t("abcdef");
  t = t.c_str() + 2;
  EXPECT_TRUE(t == "cdef");
  MString u(std::string(254, 'w').c_str());
  std::string big(600, 'w');
  u = big.c_str();
  u = u.c_str();  // same length, capacity unchanged
  EXPECT_EQ(u.GetLength(), 600u);
}

TEST(MString, FormatCutsToCapacity) {
  MString s;
  std::string longText(300, 'f');
  // The result is the uncut length, as with snprintf: 300 is returned while 255 characters and the
  // NUL are stored.
  EXPECT_EQ(s.Format("%s", longText.c_str()), 300);
  EXPECT_EQ(s.Capacity(), 256);
  EXPECT_EQ(std::string(s.c_str()), std::string(255, 'f'));
  EXPECT_EQ(s.Format("%d-%s", 42, "x"), 4);
  EXPECT_TRUE(s == "42-x");
  s.Format("%s/%s", s.c_str(), "y");  // own text as argument
  EXPECT_TRUE(s == "42-x/y");
}

TEST(MString, CompareAndLower) {
  MString s("Ab\xC4\xE3Z9");
  EXPECT_TRUE(s == "Ab\xC4\xE3Z9");
  EXPECT_TRUE(s != "ab\xC4\xE3z9");
  // A matching prefix is not equality.
  EXPECT_TRUE(s != "Ab");
  s.MakeLower();
  EXPECT_TRUE(s == "ab\xC4\xE3z9");  // only A-Z folded
  MString empty;
  empty.MakeLower();
  EXPECT_TRUE(empty == "");
}

TEST(Trim, Table) {
  struct TCase {
    const char* text;
    const char* left;
    const char* right;
  } cases[] = {
      {"   ", "   ", ""},
      {"", "", ""},
      {" \t\r\nab c \r\n", "ab c \r\n", " \t\r\nab c"},
      {"abc", "abc", "abc"},
      {"\t x", "x", "\t x"},
  };
  for (const TCase& c : cases) {
    char left[64], right[64], both[64], both2[64];
    strcpy(left, c.text);
    strcpy(right, c.text);
    TrimLeft(left);
    TrimRight(right);
    EXPECT_STREQ(left, c.left) << c.text;
    EXPECT_STREQ(right, c.right) << c.text;
    // Both trimming orders must agree, even for blanks only: TrimLeft leaves them and TrimRight
    // then empties the text.
    strcpy(both, c.text);
    TrimLeft(both);
    TrimRight(both);
    strcpy(both2, c.text);
    TrimRight(both2);
    TrimLeft(both2);
    EXPECT_STREQ(both, both2) << c.text;
  }
  char blanks[] = "   ";
  TrimLeft(blanks);
  TrimRight(blanks);
  EXPECT_STREQ(blanks, "");
}

}  // namespace
