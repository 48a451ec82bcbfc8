// CIndex against corrupt and hostile files: slot counts beyond the file,
// offsets and lengths outside the text file, texts too long to buffer, and
// indexes at the entry limit. Nothing may crash or write outside the files;
// each case either fails with the operation's code or treats the entry as
// holding no text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "product/Index.h"
#include "tests/support/IndexFiles.h"
#include "tests/support/TestTree.h"

namespace {

class CorruptIndexTest : public testing::Test {
 protected:
  std::string Idx() const { return tree_.MainDir() + "c.idx"; }
  std::string Txt() const { return tree_.MainDir() + "c.txt"; }
  int Write(TIndexItem item, int slot, const std::string& text, bool ordered) {
    index_.Attach(Idx().c_str(), policy_, "600000");
    int r = index_.WriteFile(Txt().c_str(), "c.txt", item, slot, text.data(), static_cast<int>(text.size()),
                             ordered);
    index_.Reset();
    return r;
  }
  static TIndexItem Entry(uint32_t serial, int32_t offset, int32_t len) {
    TIndexItem e = MakeIndexItem(serial, 20240301);
    e.Offset = offset;
    e.DataLen = len;
    return e;
  }

  TTestTree tree_;
  CIndex index_;
  TIndexPolicy policy_ = {};
};

TEST_F(CorruptIndexTest, SlotCountBeyondTheFile) {
  WriteIndexFile(Idx(), {Entry(1, 0, 3), Entry(2, 3, 3)}, 500);
  TTestTree::WriteFile(Txt(), "onetwo");
  ASSERT_EQ(Write(MakeIndexItem(3, 20240302), 0, "three", true), 0);
  TIndexFile f = ReadIndexFile(Idx());
  EXPECT_EQ(f.head.slotCount, 3);
  ASSERT_EQ(f.entries.size(), 3u);
  EXPECT_EQ(EntryText(TTestTree::ReadFile(Txt()), f.entries[2]), "three");

  // A file cut inside an entry: only whole entries count.
  std::string bytes = TTestTree::ReadFile(Idx());
  TTestTree::WriteFile(Idx(), bytes.substr(0, 16 + 256 + 100));
  ASSERT_EQ(Write(MakeIndexItem(4, 20240303), 0, "four", true), 0);
  EXPECT_EQ(ReadIndexFile(Idx()).head.slotCount, 2);

  // A header cut short.
  TTestTree::WriteFile(Idx(), bytes.substr(0, 12));
  ASSERT_EQ(Write(MakeIndexItem(5, 20240303), 0, "five", true), 0);
  EXPECT_EQ(ReadIndexFile(Idx()).head.slotCount, 1);
}

TEST_F(CorruptIndexTest, EntryOutsideTheTextFileIsReplacedSafely) {
  struct Case {
    int32_t offset, len;
  };
  const Case cases[] = {
      {-5, 10},          // negative offset
      {2147483647, 5},   // offset far beyond the file
      {2147483600, 100}, // offset + length overflow 32 bits
      {0, -3},           // negative length
      {0, 100},          // text file shorter than the entry claims
      {8, 4},            // ends past the end of the file
  };
  for (const Case& c : cases) {
    WriteIndexFile(Idx(), {Entry(1, c.offset, c.len)});
    TTestTree::WriteFile(Txt(), "0123456789");
    ASSERT_EQ(Write(MakeIndexItem(2, 20240302), 1, "new", false), 0) << c.offset << " " << c.len;
    // The old "text" was neither zeroed nor reused: the new one is appended.
    EXPECT_EQ(TTestTree::ReadFile(Txt()), "0123456789new") << c.offset << " " << c.len;
    TIndexFile f = ReadIndexFile(Idx());
    EXPECT_EQ(+f.entries[0].Offset, 10);
    EXPECT_EQ(+f.entries[0].DataLen, 3);
  }
}

TEST_F(CorruptIndexTest, TextTooLongToBuffer) {
  // An old text of 11 MiB cannot be moved through the text buffer: -4.
  const int32_t big = 11 * 1024 * 1024;
  WriteIndexFile(Idx(), {Entry(1, 0, big)});
  TTestTree::WriteFile(Txt(), std::string(static_cast<size_t>(big), 'a'));
  std::string before = TTestTree::ReadFile(Idx());
  EXPECT_EQ(Write(MakeIndexItem(2, 20240302), 1, "new", false), -4);
  EXPECT_EQ(TTestTree::ReadFile(Idx()), before);
  EXPECT_EQ(TTestTree::ReadFile(Txt()).size(), static_cast<size_t>(big));
  // A huge claimed length is refused the same way, without allocating it.
  WriteIndexFile(Idx(), {Entry(1, 0, 2147483647)});
  EXPECT_EQ(Write(MakeIndexItem(2, 20240302), 1, "new", false), -4);

  // 2 MiB is beyond the initial buffer but within the limit: the buffer grows.
  const int32_t mid = 2 * 1024 * 1024;
  WriteIndexFile(Idx(), {Entry(1, 0, mid)});
  TTestTree::WriteFile(Txt(), std::string(static_cast<size_t>(mid), 'b'));
  ASSERT_EQ(Write(MakeIndexItem(2, 20240302), 1, "new", false), 0);
  std::string text = TTestTree::ReadFile(Txt());
  EXPECT_EQ(text.substr(0, 4), std::string("new\0", 4));
  EXPECT_EQ(text.find('b'), std::string::npos);  // old block zeroed
}

TEST_F(CorruptIndexTest, CompactionDropsTextsOutsideTheFile) {
  policy_.compactPercent = 70;
  std::vector<TIndexItem> e;
  std::string text;
  for (uint32_t i = 0; i < 16; ++i) {
    e.push_back(Entry(i, static_cast<int32_t>(text.size()), 6));
    char t[8];
    snprintf(t, sizeof t, "%06u", i);
    text += std::string(t) + "......";
  }
  e[5].Offset = 100000;  // points past the end
  e[9].Offset = -1;
  WriteIndexFile(Idx(), e);
  TTestTree::WriteFile(Txt(), text);
  ASSERT_EQ(Write(MakeIndexItem(99, 20240302), 3, "NEW!!!", false), 0);
  TIndexFile f = ReadIndexFile(Idx());
  std::string after = TTestTree::ReadFile(Txt());
  EXPECT_EQ(after.size(), 14u * 6);
  EXPECT_EQ(+f.entries[5].DataLen, 0);
  EXPECT_EQ(+f.entries[9].DataLen, 0);
  EXPECT_EQ(EntryText(after, f.entries[2]), "NEW!!!");
  EXPECT_EQ(EntryText(after, f.entries[15]), "000015");
  EXPECT_EQ(EntryText(after, f.entries[6]), "000006");
}

TEST_F(CorruptIndexTest, EntryLimit) {
  // More entries than the store accepts: the load fails.
  std::vector<TIndexItem> e(20001);
  for (uint32_t i = 0; i < e.size(); ++i) e[i] = Entry(i + 1, 0, 0);
  WriteIndexFile(Idx(), e);
  TTestTree::WriteFile(Txt(), "");
  EXPECT_EQ(Write(MakeIndexItem(50000, 20240302), 0, "x", true), -1);
  EXPECT_EQ(index_.LastError(), "Index:" + Idx() + " open err\n");

  // At the limit: a further entry would make the index unloadable; refused.
  e.resize(20000);
  WriteIndexFile(Idx(), e);
  std::string before = TTestTree::ReadFile(Idx());
  EXPECT_EQ(Write(MakeIndexItem(50000, 20240302), 0, "x", true), -1);
  EXPECT_EQ(TTestTree::ReadFile(Idx()), before);
  // Replacing an entry by key still works.
  EXPECT_EQ(Write(MakeIndexItem(20000, 20240302), 0, "y", true), 0);
  EXPECT_EQ(Write(MakeIndexItem(1, 20240302), 30000, "y", false), -1);
}

}  // namespace
