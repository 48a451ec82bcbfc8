// Package cutting, head and delete-item readers, title and key helpers, and
// the file-name check, on byte strings built like the server's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "product/Package.h"
#include "product/SafeName.h"
#include "tests/support/TestTree.h"

namespace {

const std::string kMarker("\x01\x02\x03\x04", 4);

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Copies each item, because the callback's pointers lead into data. No keepGoing is passed, so the
// scan runs to its end.
std::vector<std::string> Cut(const std::string& data, bool* complete = nullptr) {
  std::vector<std::string> items;
  bool done = CutPackage(Bytes(data), data.size(), [&](const uint8_t* p, size_t n) {
    items.emplace_back(reinterpret_cast<const char*>(p), n);
  });
  if (complete) *complete = done;
  return items;
}

TEST(CutPackage, SplitsAtEveryMarker) {
  struct Case {
    std::string data;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {kMarker, {""}},                                   // only the lead marker
      {kMarker + "abc", {"abc"}},                        // one item to the end
      {kMarker + "a" + kMarker + "b", {"a", "b"}},
      {kMarker + "a" + kMarker + kMarker + "b", {"a", "", "b"}},  // adjacent markers
      {kMarker + "a" + kMarker, {"a", ""}},              // marker at the very end
      {kMarker + kMarker, {"", ""}},
      {kMarker + "\x01\x02\x03" + "x", {"\x01\x02\x03x"}},  // partial marker stays data
      {kMarker + "ab\x01\x02\x03", {"ab\x01\x02\x03"}},     // partial marker at the end
      {std::string("\x01\x02\x03"), {}},                  // shorter than four bytes
      {std::string(), {}},
  };
  // PrintToString escapes the control bytes of the markers, which keeps a failure message
  // readable.
  for (const Case& c : cases) EXPECT_EQ(Cut(c.data), c.items) << testing::PrintToString(c.data);
}

TEST(CutPackage, IgnoresBytesBeyondTheLimit) {
  // The second marker starts at kPackageLimit + 4, wholly past the limit, so neither it nor "tail"
  // may produce an item.
  std::string data = kMarker + std::string(kPackageLimit, 'x') + kMarker + "tail";
  std::vector<std::string> items = Cut(data);
  ASSERT_EQ(items.size(), 1u);
  // The limit counts the lead marker too: 3210240 - 4 leaves 3210236 bytes for the item.
  EXPECT_EQ(items[0].size(), kPackageLimit - 4);
}

TEST(CutPackage, StopsAtOnceAndKeepsTheRest) {
  std::string data = kMarker + "first" + kMarker + "second" + kMarker + "third";
  std::vector<std::string> items;
  bool stop = false;
  bool done = CutPackage(
      Bytes(data), data.size(),
      [&](const uint8_t* p, size_t n) {
        items.emplace_back(reinterpret_cast<const char*>(p), n);
        // The next keepGoing call sees this before the scan reaches the marker ahead of "third",
        // so "second" is not delivered.
        stop = true;  // a stop request while the first item is processed
      },
      [&] { return !stop; });
  EXPECT_FALSE(done);
  EXPECT_EQ(items, std::vector<std::string>{"first"});

  // A stop while the scan is inside the last item hands out nothing of it.
  items.clear();
  size_t callsAfterSecond = 0;
  done = CutPackage(
      Bytes(data), data.size(),
      [&](const uint8_t* p, size_t n) { items.emplace_back(reinterpret_cast<const char*>(p), n); },
      [&] { return items.size() < 2 || ++callsAfterSecond < 3; });
  EXPECT_FALSE(done);
  EXPECT_EQ(items, (std::vector<std::string>{"first", "second"}));
}

TEST(CutPackage, LeadMarker) {
  EXPECT_TRUE(HasLeadMarker(Bytes(kMarker), 4));
  // All four bytes are present here; the stated length of 3 alone must cause the refusal.
  EXPECT_FALSE(HasLeadMarker(Bytes(kMarker), 3));
  EXPECT_FALSE(HasLeadMarker(Bytes(std::string("\x01\x02\x03\x05")), 4));
}

TEST(FieldInt, LeadingIntegerConversion) {
  struct Case {
    std::string field;
    size_t width;
    int64_t value;
  };
  // The "7" case has a 9 inside the width but behind a NUL, so it must be ignored. The two long
  // digit runs exceed int64 and land on its limits, one for each sign.
  const std::vector<Case> cases = {
      {"123   ", 6, 123},      {"  42", 4, 42},       {"-17", 3, -17},
      {"+5", 2, 5},            {"12ab", 4, 12},       {"", 0, 0},
      {"abc", 3, 0},           {"   ", 3, 0},         {std::string("7\0" "9", 3), 3, 7},
      {"123456", 3, 123},      // only the field's width is read
      {"99999999999999999999999", 23, INT64_MAX},
      {"-99999999999999999999999", 24, INT64_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldInt(Bytes(c.field), c.width), c.value) << c.field;
  // The explicit length 5 keeps the NUL and "cd" in the string, so it is FieldText that has to
  // stop there and not the string's constructor.
  EXPECT_EQ(FieldText(Bytes(std::string("ab\0cd", 5)), 5), "ab");
  EXPECT_EQ(FieldText(Bytes(std::string("abcdef")), 4), "abcd");
}

TEST(ItemHead, StandardLongCodeAndExtendedLayouts) {
  TItemFields f;
  f.serial = "123456789";
  f.market = '1';
  f.code = "600036";
  f.titleId = "07";
  f.date1 = "20240305";
  f.time1 = "101112";
  f.date2 = "20240306";
  f.time2 = "131415";
  f.title = "  a title  ";
  f.classCode = "1234567890123";
  f.data = "DATA";

  std::string std_ = MakeStandardItem(f);
  // Reused by all three parses, which works because each success replaces the whole struct.
  TItemHead h;
  ASSERT_TRUE(ParseItemHead(EItemHead::kStandard, Bytes(std_), std_.size(), &h));
  EXPECT_EQ(h.SerialId, 123456789);
  EXPECT_EQ(h.MarketChar, '1');
  EXPECT_EQ(h.StockCode, "600036");
  EXPECT_EQ(h.TitleId, 7);
  EXPECT_EQ(h.TitleIdText, "07");
  EXPECT_EQ(h.Date1, 20240305u);
  EXPECT_EQ(h.Time1, 101112u);
  EXPECT_EQ(h.Date2, 20240306u);
  EXPECT_EQ(h.Time2, 131415u);
  EXPECT_EQ(h.RawTitle, "  a title  ");
  // DataLen is the number written in the head, while DataLength comes from the item's length; here
  // both must be 4.
  EXPECT_EQ(h.DataLen, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.Data), h.DataLength), "DATA");

  // At 18 characters this code would be cut in a 6-byte field. The title id and date checks after
  // it show that the later fields are read at their shifted offsets.
  f.code = "10000001.SH.OPTION";
  std::string lng = MakeStandardItem(f, true);
  ASSERT_TRUE(ParseItemHead(EItemHead::kLongCode, Bytes(lng), lng.size(), &h));
  EXPECT_EQ(h.StockCode, "10000001.SH.OPTION");
  EXPECT_EQ(h.TitleId, 7);
  EXPECT_EQ(h.Date2, 20240306u);
  EXPECT_EQ(h.RawTitle, "  a title  ");
  EXPECT_EQ(h.DataLength, 4u);

  f.code = "600036";
  std::string ext = MakeExtendedItem(f);
  ASSERT_TRUE(ParseItemHead(EItemHead::kExtended, Bytes(ext), ext.size(), &h));
  // Thirteen digits do not fit in 32 bits, so this also checks that the value is not narrowed.
  EXPECT_EQ(h.ClassCode, 1234567890123);
  EXPECT_EQ(h.ClassCodeText, "1234567890123");
  EXPECT_EQ(h.DataLen, 4);
  EXPECT_EQ(h.DataLength, 4u);
}

TEST(ItemHead, LengthThresholds) {
  // Blank fields are accepted and read as 0, so the length alone decides each result. The buffer
  // is longer than any length passed, which keeps all reads in bounds.
  std::string big(200, ' ');
  TItemHead h;
  EXPECT_FALSE(ParseItemHead(EItemHead::kStandard, Bytes(big), 125, &h));
  EXPECT_TRUE(ParseItemHead(EItemHead::kStandard, Bytes(big), 126, &h));
  EXPECT_FALSE(ParseItemHead(EItemHead::kLongCode, Bytes(big), 149, &h));
  EXPECT_TRUE(ParseItemHead(EItemHead::kLongCode, Bytes(big), 150, &h));
  EXPECT_FALSE(ParseItemHead(EItemHead::kExtended, Bytes(big), 137, &h));
  ASSERT_TRUE(ParseItemHead(EItemHead::kExtended, Bytes(big), 138, &h));
  EXPECT_EQ(h.DataLength, 0u);  // exactly a head: empty data part
  EXPECT_EQ(HeadSize(EItemHead::kStandard), 125u);
  EXPECT_EQ(HeadSize(EItemHead::kLongCode), 149u);
  EXPECT_EQ(HeadSize(EItemHead::kExtended), 138u);
}

TEST(DeleteItem, LayoutsByLength) {
  TDeleteItem d;
  std::string d21 = MakeDeleteItem("77", '1', "600000", "05");
  ASSERT_TRUE(ParseDeleteItem(Bytes(d21), d21.size(), &d));
  EXPECT_EQ(d.SerialId, 77);
  EXPECT_EQ(d.MarketChar, '1');
  EXPECT_EQ(d.StockCode, "600000");
  EXPECT_EQ(d.TitleId, 5);

  std::string d45 = MakeDeleteItem("78", '0', "OPT123", "06", true);
  // The size picks the layout, so it is pinned first: 12 + 1 + 30 + 2 = 45.
  ASSERT_EQ(d45.size(), 45u);
  ASSERT_TRUE(ParseDeleteItem(Bytes(d45), d45.size(), &d));
  // FieldText strips no blanks, so a match means the code is followed by a NUL in its 30-byte
  // field.
  EXPECT_EQ(d.StockCode, "OPT123");
  EXPECT_EQ(d.TitleId, 6);

  // Built by hand as 12 + 1 + 6 + 2 + 2 bytes: "03" lands at 19 and "08" at 21.
  std::string d23 = PadField("79", 12) + "0" + "000001" + "03" + "08";
  ASSERT_TRUE(ParseDeleteItem(Bytes(d23), d23.size(), &d));
  EXPECT_EQ(d.SerialId, 79);
  EXPECT_EQ(d.KeyPrefix, "03");
  EXPECT_EQ(d.TitleId, 8);

  std::string d8 = "600000xy";
  ASSERT_TRUE(ParseDeleteItem(Bytes(d8), d8.size(), &d));
  EXPECT_EQ(d.StockCode, "600000");
  // d still held serial 79 from the item before, so 0 shows that nothing of an earlier result is
  // left behind.
  EXPECT_EQ(d.SerialId, 0);

  // Mostly the neighbours of the accepted lengths, to show that the match is exact and a longer
  // item is not read as a shorter one.
  for (size_t n : {0u, 7u, 20u, 22u, 24u, 44u, 46u}) {
    std::string s(n, '1');
    EXPECT_FALSE(ParseDeleteItem(Bytes(s), n, &d)) << n;
  }
}

TEST(Titles, IndexAndPrefixedTitles) {
  // The tab stops the trailing trim, so the blanks after it go and it stays itself.
  EXPECT_EQ(IndexTitle("  title\t  "), "title\t");
  EXPECT_EQ(IndexTitle("      "), "");
  EXPECT_EQ(IndexTitle(std::string(70, 'a')), std::string(63, 'a'));
  EXPECT_EQ(PrefixedTitle("03  the title  "), "the title");
  EXPECT_EQ(PrefixedTitle("03"), "");
  // Two prefix characters are dropped and 62 of the 70 that follow are kept.
  EXPECT_EQ(PrefixedTitle("03" + std::string(70, 'b')), std::string(62, 'b'));

  EXPECT_EQ(PrefixedSerial("03", 1234), 31234u);
  EXPECT_EQ(PrefixedSerial("12", 5), 125u);
  // The joined text is "099", whose leading zero adds nothing.
  EXPECT_EQ(PrefixedSerial("00", 99), 99u);
  // The joined number 99999999999999 fits in int64 but passes 2147483647, so it is the later clamp
  // that acts.
  EXPECT_EQ(PrefixedSerial("99", 999999999999), 2147483647u);

  char field[8];
  // Eight bytes hold seven characters and the NUL.
  CopyField(field, sizeof field, "0123456789");
  EXPECT_STREQ(field, "0123456");
  // Characters of the longer text remain behind the new NUL at index 2; the string comparison
  // stops before them.
  CopyField(field, sizeof field, "ab");
  EXPECT_STREQ(field, "ab");
}

TEST(SafeName, SingleComponentOnly) {
  EXPECT_TRUE(IsSafeFileName("600000"));
  // Two dots inside a longer name are accepted; the name ".." itself is refused below.
  EXPECT_TRUE(IsSafeFileName("a..b"));
  // The last entry needs its explicit length, or the string would end at the NUL and be just "a".
  for (const std::string& bad : {std::string(""), std::string("."), std::string(".."),
                                 std::string("../x"), std::string("a/b"), std::string("/"),
                                 std::string("a\0b", 3)})
    EXPECT_FALSE(IsSafeFileName(bad)) << bad;
  // The empty name is the one input for which the two checks are shown to differ; ".." is refused
  // by both.
  EXPECT_TRUE(IsSafeFileNameOrEmpty(""));
  EXPECT_FALSE(IsSafeFileNameOrEmpty(".."));
}

}  // namespace
