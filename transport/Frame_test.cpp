// Frame builders byte for byte against hand-written bytes, parsers with short
// and oversized payloads, the product tables, and the framing rules over a
// byte stream.
#include "transport/Frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "transport/FrameParser.h"
#include "transport/Lzw.h"
#include "transport/TestPeers_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compares only the frameLength bytes that go on the wire (header plus payload); the rest of the
// record has to be checked separately.
Bytes FrameBytes(const TDataFrame& f) { return Bytes(f.data, f.data + f.frameLength); }

// Header bytes: '$' type sub count(2) no(2) len(2) comp client(2) serial(4) o1 r r o2.
Bytes Head(uint8_t type, uint8_t sub, uint16_t len, uint16_t client, uint32_t serial = 0,
           uint8_t o1 = 0, uint8_t o2 = 0, uint16_t count = 1, uint16_t no = 1) {
  // Multi-byte fields go low byte first: a length of 4072 (0x0FE8) becomes E8 0F at offsets 7 and
  // 8. The compression flag at offset 9 stays 0 here; Wire sets it afterwards.
  return {0x24, type, sub, uint8_t(count), uint8_t(count >> 8), uint8_t(no), uint8_t(no >> 8),
          uint8_t(len), uint8_t(len >> 8), 0, uint8_t(client), uint8_t(client >> 8),
          uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16), uint8_t(serial >> 24),
          o1, 0, 0, o2};
}

// Low byte first, like the header: 0x00012345 is appended as 45 23 01 00.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

TEST(FrameBuild, LoginLogoutRequestAndUpload) {
  TDataFrame f;
  // Fills the record with a non-zero pattern so that any byte the builder leaves unwritten shows
  // up, also behind the end of the frame.
  std::memset(&f, 0xAB, sizeof(f));
  BuildLoginFrame(f, 7, 0x00012345, "secret-password-too-long", "123456");
  // The header has room for only the low 16 bits of the client number (0x2345); the full value
  // opens the payload. The 62 bytes are 4 + 16 for the password + 26 zeros + 16 for the tail.
  Bytes want = Head(0x10, 0x01, 62, 0x2345);
  Put32(want, 0x00012345);
  std::string pw = "secret-password";  // 15 bytes kept, NUL in the 16th
  want.insert(want.end(), pw.begin(), pw.end());
  want.resize(want.size() + 1 + 16 + 4 + 6, 0);
  want.insert(want.end(), {'L', '8', '9', 0, 0, 0, '1', '2', '3', '4', '5', '6', 0, 0, 0, 0});
  EXPECT_EQ(FrameBytes(f), want);
  EXPECT_EQ(f.socket, 7);
  EXPECT_EQ(f.frameLength, 82u);
  // Offset 100 lies behind the 82 frame bytes, so the FrameBytes comparison above can't see it.
  EXPECT_EQ(f.data[100], 0);  // whole record cleared

  BuildLoginFrame(f, 7, 1, "", nullptr);
  // Payload offset 52 is where the digits "123456" stood in the first frame; a null last argument
  // must leave these six bytes zero.
  EXPECT_EQ(Bytes(f.data + 20 + 52, f.data + 20 + 58), Bytes(6, 0));

  BuildLogoutFrame(f, 3, 0x10002);
  // 0x10002 does not fit 16 bits: the header carries 0x0002 and the payload the whole number,
  // followed by 20 zero bytes (4 + 20 = 24).
  want = Head(0x10, 0x02, 24, 0x0002);
  Put32(want, 0x10002);
  want.resize(want.size() + 20, 0);
  EXPECT_EQ(FrameBytes(f), want);

  // All four bytes of the serial differ, so a wrong byte order can't pass unnoticed.
  BuildDataRequestFrame(f, 3, 9, 147, 0x01020304);
  want = Head(0x21, 147, 4, 9, 0x01020304, 1, 2);
  want.resize(want.size() + 4, 0);
  EXPECT_EQ(FrameBytes(f), want);

  // 4072 bytes is the largest slice accepted; one more must be refused. The value 10000 travels in
  // the serial field, and 3 and 2 in the count and number fields.
  Bytes slice(4072, 0x5A);
  ASSERT_TRUE(BuildUploadSliceFrame(f, 3, 9, 3, 2, 10000, slice.data(), slice.size()));
  want = Head(0x10, 0x71, 4072, 9, 10000, 0, 0, 3, 2);
  want.insert(want.end(), slice.begin(), slice.end());
  EXPECT_EQ(FrameBytes(f), want);
  EXPECT_FALSE(BuildUploadSliceFrame(f, 3, 9, 3, 2, 10000, slice.data(), 4073));
}

TEST(FrameBuild, StatusAndQuery) {
  uint32_t serials[kProductCount], frames[kProductCount];
  for (int i = 0; i < kProductCount; ++i) {
    // Each index gets its own value, so an entry written to the wrong slot changes the bytes.
    serials[i] = 1000 + uint32_t(i);
    frames[i] = uint32_t(i);
  }
  TDataFrame f;
  BuildStatusFrame(f, 1, 77, serials);
  Bytes want = Head(0x10, 0x09, 108, 77);
  Put32(want, 77);
  // Products 1 to 23 follow each other, but two zero words separate them from product 24. The
  // payload is 4 + 23 * 4 + 8 + 4 = 108 bytes.
  for (int p = 1; p <= 23; ++p) Put32(want, 1000 + uint32_t(p - 1));
  Put32(want, 0);
  Put32(want, 0);
  Put32(want, 1023);  // product 24
  EXPECT_EQ(FrameBytes(f), want);

  BuildQueryFrame(f, 1, 77, serials, frames);
  // 302 = 2 for the item count + 24 items of 10 bytes + 60 zero bytes, which is the room of six
  // more items.
  want = Head(0x10, 0x05, 302, 77, 0, 0, 2);
  want.push_back(24);
  want.push_back(0);
  // Listed in product order: entry 0 is the request code of product 1. Products 6 and 7 have 159
  // and 158, in falling order.
  const uint8_t codes[24] = {29,  2,   3,   4,   28,  159, 158, 8,   9,   10,  11,  147,
                             145, 146, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157};
  for (int i = 0; i < 24; ++i) {
    want.push_back(1);
    want.push_back(codes[i]);
    Put32(want, 1000 + uint32_t(i));
    Put32(want, uint32_t(i));
  }
  want.resize(want.size() + 60, 0);
  EXPECT_EQ(FrameBytes(f), want);
}

// Builds a frame as if it had come from the server. The payload must fit the record behind the 20
// header bytes, since the copy is not bounded here; frameLength tells the parsers how much is
// really there.
TDataFrame Received(uint8_t sub, const Bytes& payload, uint8_t option1 = 0) {
  TDataFrame f{};
  Bytes h = Head(0x10, sub, uint16_t(payload.size()), 0, 0, option1);
  std::memcpy(f.data, h.data(), h.size());
  // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
  if (!payload.empty()) std::memcpy(f.data + 20, payload.data(), payload.size());
  f.frameLength = uint32_t(20 + payload.size());
  return f;
}

TEST(FrameParse, QueryReplyCountIsBoundedByPayload) {
  Bytes p = {3, 0};  // claims 3 items, holds 2
  for (int i = 0; i < 2; ++i) {
    // Ten bytes per item: the code is at offset 1 and the serial at offsets 2 to 5, low byte
    // first.
    Bytes item = {1, uint8_t(29 + i), uint8_t(10 + i), 0, 0, 0, 9, 9, 9, 9};
    p.insert(p.end(), item.begin(), item.end());
  }
  TReplyItem items[30];
  TDataFrame f = Received(0x06, p);
  // The payload has 22 bytes, so (22 - 2) / 10 = 2 items are read although 3 are claimed.
  ASSERT_EQ(ParseQueryReply(f, items, 30), 2);
  EXPECT_EQ(items[1].code, 30);
  EXPECT_EQ(items[1].serial, 11u);
  // Here the size of the caller's array is the smallest bound.
  EXPECT_EQ(ParseQueryReply(f, items, 1), 1);
  p[0] = 0xFF;  // -1
  p[1] = 0xFF;
  EXPECT_EQ(ParseQueryReply(Received(0x06, p), items, 30), 0);
  // One byte is too short even for the two-byte count.
  EXPECT_EQ(ParseQueryReply(Received(0x06, Bytes{5}), items, 30), 0);
  p[0] = 0x10;  // 32528 items claimed
  p[1] = 0x7F;
  TDataFrame lying = Received(0x06, p);
  // (4076 - 2) / 10 = 407 items would fit the record, so the array size of 30 decides in the end.
  lying.frameLength = 100000;  // clamped to the record's 4076 bytes: 407 items fit
  EXPECT_EQ(ParseQueryReply(lying, items, 30), 30);
}

TEST(FrameParse, LoginAcceptedAndRefused) {
  uint32_t t[kLoginTrailerWords];
  Bytes p(100, 0);
  // The 21 words take up the last 84 of the 100 bytes (16 + 21 * 4 = 100); word i holds i + 1 in
  // its low byte.
  for (int i = 0; i < 21; ++i) p[16 + 4 * i] = uint8_t(i + 1);
  EXPECT_TRUE(ParseLoginAccepted(Received(0x11, p, 1), t));
  EXPECT_EQ(t[0], 1u);
  EXPECT_EQ(t[20], 21u);
  // The same payload counts as refused when option 1 in the header is 0.
  EXPECT_FALSE(ParseLoginAccepted(Received(0x11, p, 0), t));
  // 84 bytes is the exact minimum for 21 words, so 83 must fail and 84 pass.
  EXPECT_FALSE(ParseLoginAccepted(Received(0x11, Bytes(83, 1), 1), t));
  EXPECT_TRUE(ParseLoginAccepted(Received(0x11, Bytes(84, 1), 1), t));

  char reason[256];
  // The reason text starts behind ten other bytes, which must not appear in the result.
  Bytes r(10, 'x');
  std::string text = "bad password";
  r.insert(r.end(), text.begin(), text.end());
  EXPECT_EQ(ParseLoginRefused(Received(0x21, r), reason), text.size());
  EXPECT_STREQ(reason, "bad password");
  // With nothing behind the ten bytes the reason becomes empty, and the text of the previous call
  // must not remain in the buffer.
  EXPECT_EQ(ParseLoginRefused(Received(0x21, Bytes(10, 'x')), reason), 0u);
  EXPECT_STREQ(reason, "");
  EXPECT_EQ(ParseLoginRefused(Received(0x21, Bytes(4), 0), reason), 0u);
  // 400 characters are cut to 255, leaving the last byte of the 256-byte buffer for the NUL.
  Bytes longReason(10 + 400, 'y');
  EXPECT_EQ(ParseLoginRefused(Received(0x21, longReason), reason), 255u);
  EXPECT_EQ(std::string(reason), std::string(255, 'y'));

  TRecordPrefix prefix;
  // 23 bytes end inside the four-byte storage field at offset 20.
  EXPECT_FALSE(ParseRecordPrefix(Received(0x31, Bytes(23)), prefix));
  Bytes rec(30, 0);
  rec[0] = 1;
  rec[20] = rec[21] = rec[22] = rec[23] = 0xFF;
  ASSERT_TRUE(ParseRecordPrefix(Received(0x31, rec), prefix));
  EXPECT_EQ(prefix.hasData, 1);
  EXPECT_EQ(prefix.storage, kStoredAsIs);
}

TEST(FrameTables, ProductCodes) {
  struct {
    // Several reply codes lead to one product: 13, 29 and 45 all mean product 1. A small code is
    // therefore not always its own product: 12 means product 5, while product 12 answers with 147.
    int code, product;
  } reply[] = {{29, 1},  {45, 1},  {13, 1},  {28, 5},   {44, 5},  {12, 5},  {159, 6},
               {158, 7}, {147, 12}, {145, 13}, {146, 14}, {148, 15}, {157, 24}, {2, 2},
               {24, 24}, {0, 0},   {25, 0},  {144, 0},  {160, 0}, {255, 0}};
  for (auto& c : reply) EXPECT_EQ(ProductOfReplyCode(c.code), c.product) << c.code;
  // Round trip: the code requested for a product must lead back to the same product.
  for (int p = 1; p <= 24; ++p) EXPECT_EQ(ProductOfReplyCode(RequestCodeOfProduct(p)), p) << p;
  EXPECT_EQ(RequestCodeOfProduct(0), 0);
  EXPECT_EQ(RequestCodeOfProduct(25), 0);
  // Data subtypes have a mapping of their own: 13 is product 13 here, but as a reply code it is
  // product 1.
  EXPECT_EQ(ProductOfDataSubtype(25), 7);
  EXPECT_EQ(ProductOfDataSubtype(26), 6);
  EXPECT_EQ(ProductOfDataSubtype(0), 0);
  EXPECT_EQ(ProductOfDataSubtype(27), 0);
  EXPECT_EQ(ProductOfDataSubtype(13), 13);
}

// ---- framing over a byte stream ----------------------------------------------

Bytes Wire(uint8_t sub, const Bytes& payload, bool compressed = false) {
  // The length field holds the size as sent, so for a compressed payload it is the compressed
  // size.
  Bytes b = Head(0x31, sub, uint16_t(payload.size()), 0);
  b[9] = compressed ? 1 : 0;
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

struct Got {
  uint8_t sub;
  Bytes payload;
};

// Feeds the stream in the given pieces, keeping unconsumed bytes like the
// receive buffer does.
class FramingTest : public ::testing::Test {
 protected:
  // pending_ lives as long as the fixture, so a frame may be completed by a later Feed call of the
  // same test.
  std::vector<Got> Feed(const std::vector<Bytes>& pieces) {
    std::vector<Got> got;
    for (const Bytes& p : pieces) {
      pending_.insert(pending_.end(), p.begin(), p.end());
      size_t used = parser_.Parse(pending_.data(), pending_.size(),
                                  [&](const uint8_t* frame, size_t len) {
                                    // The payload is copied at once: the pointer leads into
                                    // pending_ or into the parser's decode area, and neither keeps
                                    // these bytes for long.
                                    got.push_back({frame[2], Bytes(frame + 20, frame + 20 + len)});
                                  });
      // Erasing is possible only after Parse has returned, because plain frames are handed out as
      // pointers into pending_.
      pending_.erase(pending_.begin(), pending_.begin() + long(used));
    }
    return got;
  }
  Bytes Compress(const Bytes& data) {
    // Leaves 64 bytes for the signature and some growth; data that grows by more makes the EXPECT
    // below fail.
    Bytes out(data.size() + 64);
    size_t n = 0;
    EXPECT_EQ(codec_.Compress(data.data(), data.size(), out.data(), out.size(), &n), kWmcOk);
    out.resize(n);
    return out;
  }
  CWmc15Codec codec_;
  CFrameParser parser_{codec_};
  Bytes pending_;
};

TEST_F(FramingTest, SplitHeaderPiecesAndSeveralFramesInOneRead) {
  Bytes a = Wire(1, Bytes(100, 'a'));
  Bytes b = Wire(2, Bytes(7, 'b'));
  Bytes c = Wire(3, Bytes{});
  // Header split at 9 bytes, payload in three pieces.
  EXPECT_TRUE(Feed({Bytes(a.begin(), a.begin() + 9)}).empty());
  // At 50 bytes the header is complete, but only 30 of the 100 payload bytes are there, so Step
  // still returns 0.
  EXPECT_TRUE(Feed({Bytes(a.begin() + 9, a.begin() + 50)}).empty());
  EXPECT_TRUE(Feed({Bytes(a.begin() + 50, a.end() - 1)}).empty());
  auto got = Feed({Bytes(a.end() - 1, a.end())});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, Bytes(100, 'a'));
  EXPECT_TRUE(pending_.empty());

  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  got = Feed({all});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].sub, 1);
  EXPECT_EQ(got[1].payload, Bytes(7, 'b'));
  EXPECT_EQ(got[2].sub, 3);
  // A frame without payload is complete as soon as its 20 header bytes are.
  EXPECT_TRUE(got[2].payload.empty());
}

TEST_F(FramingTest, GarbageAndFalseStartsAreSkipped) {
  Bytes garbage = {'x', 'y', 0};
  // '$' followed by a length above 4096 costs one byte; the real frame after it counts.
  Bytes falseStart = Head(0x31, 9, 4097, 0);
  Bytes good = Wire(4, Bytes{1, 2, 3});
  Bytes stream = garbage;
  stream.insert(stream.end(), falseStart.begin(), falseStart.end());
  stream.insert(stream.end(), good.begin(), good.end());
  // Step first drops the 3 garbage bytes, then only the false '$', then the 19 bytes up to the
  // next '$', where the good frame starts.
  auto got = Feed({stream});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sub, 4);
  EXPECT_EQ(got[0].payload, (Bytes{1, 2, 3}));

  // A '$' inside garbage with an acceptable length holds the parser until complete.
  EXPECT_TRUE(Feed({Bytes{'$', 0x31, 0x01}}).empty());
  // Three bytes are less than a header, so Step asks for more and they stay in the buffer.
  EXPECT_EQ(pending_.size(), 3u);
}

TEST_F(FramingTest, CompressedFramesExpandAndDamagedOnesAreDropped) {
  Bytes text(3000);
  for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t("abcabd"[i % 6]);
  Bytes z = Compress(text);
  Bytes damaged = z;
  damaged[0] = 'X';  // signature broken
  Bytes overflow = Compress(Bytes(5000, 'q'));  // expands past 4076
  // The two bad frames come first: both must be dropped at their full length, or frames 7 and 8
  // would not be found.
  Bytes stream = Wire(5, damaged, true);
  for (const Bytes& w : {Wire(6, overflow, true), Wire(7, z, true), Wire(8, Bytes{9})}) {
    stream.insert(stream.end(), w.begin(), w.end());
  }
  auto got = Feed({stream});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].sub, 7);
  EXPECT_EQ(got[0].payload, text);
  EXPECT_EQ(got[1].sub, 8);
}

TEST_F(FramingTest, PayloadTooLargeForTheRecordIsDroppedAndLogged) {
  ttest::CLogCapture log;
  // 4077 is one byte too many for the record but below the 4096 limit of the header check, so the
  // whole frame is dropped rather than one byte.
  Bytes stream = Wire(1, Bytes(4077, 'z'));
  Bytes fits = Wire(2, Bytes(4076, 'w'));
  Bytes big = Wire(3, Bytes(4096, 'v'));
  stream.insert(stream.end(), fits.begin(), fits.end());
  stream.insert(stream.end(), big.begin(), big.end());
  auto got = Feed({stream});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sub, 2);
  EXPECT_EQ(got[0].payload.size(), 4076u);
  // The frames of 4077 and 4096 bytes are logged; the one of 4076 just fits.
  EXPECT_EQ(log.Count("帧长度超出范围,丢弃"), 2);
  EXPECT_TRUE(pending_.empty());
}

}  // namespace
