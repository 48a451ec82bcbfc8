// The two LZW codecs against the shared vectors (made by an independent
// implementation), the hand-made cases of the manifest, and hostile streams.
#include "transport/Lzw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "transport/LzwCore.h"
#include "transport/TestPeers_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string VectorPath(const std::string& name) {
  return ttest::SourcePath("transport/testdata/lzw/" + name);
}

// The flat "key": value pairs of every {...} object inside the named array of
// manifest.json (the manifest has no nested objects within its arrays).
std::vector<std::map<std::string, std::string>> ManifestArray(const std::string& array) {
  // The file is scanned as plain text rather than parsed as JSON, so the lookups below rely on the
  // manifest keeping its flat layout.
  std::string text = ttest::ReadFile(VectorPath("manifest.json"));
  std::vector<std::map<std::string, std::string>> out;
  size_t at = text.find("\"" + array + "\"");
  // A missing array gives an empty vector, not an error. The tests assert the expected number of
  // entries straight afterwards, so a misspelled name or missing array cannot turn a loop into a
  // silent pass.
  if (at == std::string::npos) return out;
  // The first closing bracket after the name ends the array, so no value inside it may contain
  // that character.
  size_t end = text.find(']', at);
  // Group 1 is the key, group 3 the text of a quoted value and group 4 an integer. Escaped quotes
  // are not understood, and keys may hold only lower-case letters, digits and underscores.
  std::regex pair("\"([a-z_0-9]+)\"\\s*:\\s*(\"([^\"]*)\"|(-?[0-9]+))");
  for (size_t open = text.find('{', at); open != std::string::npos && open < end;
       open = text.find('{', open + 1)) {
    size_t close = text.find('}', open);
    std::string obj = text.substr(open, close - open);
    std::map<std::string, std::string> m;
    for (std::sregex_iterator it(obj.begin(), obj.end(), pair), e; it != e; ++it) {
      // The test is whether group 3 took part in the match, not whether it has text, so an empty
      // quoted value is stored as an empty string.
      m[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[4].str();
    }
    out.push_back(m);
  }
  return out;
}

// Passes the codec only the nominal capacity, although the buffer is 16 bytes longer, and then
// checks that the extra bytes are untouched. A zero or negative result comes back as an empty
// vector, so callers read *result to tell an error from empty output.
Bytes DecodeMlzw(MLZW& codec, const Bytes& in, int capacity, int* result) {
  Bytes out(static_cast<size_t>(capacity) + 16, 0xEE);  // canary bytes past capacity
  *result = codec.Decompress(in.data(), static_cast<int>(in.size()), out.data(), capacity);
  for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
  out.resize(*result > 0 ? static_cast<size_t>(*result) : 0);
  return out;
}

// The WMC15 counterpart of DecodeMlzw. Here the status and the length are separate values, so n is
// used only when the status is kWmcOk; any other status gives an empty vector.
Bytes DecodeWmc(CWmc15Codec& codec, const Bytes& in, size_t capacity, uint16_t* result) {
  Bytes out(capacity + 16, 0xEE);
  size_t n = 0;
  *result = codec.Decompress(in.data(), in.size(), out.data(), capacity, &n);
  for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
  out.resize(*result == kWmcOk ? n : 0);
  return out;
}

TEST(LzwVectors, EveryStreamDecodesAndEncodesByteForByte) {
  auto streams = ManifestArray("streams");
  ASSERT_EQ(streams.size(), 10u);
  MLZW mlzw;
  CWmc15Codec wmc;
  for (auto& s : streams) {
    SCOPED_TRACE(s["name"]);
    Bytes input = ttest::ReadBytes(VectorPath(s["input"]));
    Bytes mstream = ttest::ReadBytes(VectorPath(s["mlzw"]));
    Bytes wstream = ttest::ReadBytes(VectorPath(s["wmc15"]));
    // The stored lengths are compared first, so a damaged or truncated vector file is reported as
    // such and not as a codec failure.
    ASSERT_EQ(input.size(), std::stoul(s["input_len"]));
    ASSERT_EQ(mstream.size(), std::stoul(s["mlzw_len"]));
    ASSERT_EQ(wstream.size(), std::stoul(s["wmc15_len"]));

    int r = 0;
    EXPECT_EQ(DecodeMlzw(mlzw, mstream, static_cast<int>(input.size()), &r), input);
    EXPECT_EQ(r, static_cast<int>(input.size()));
    uint16_t w = 0;
    // The WMC15 decoder stops once its output position exceeds capacity - 5. Five spare bytes put
    // that limit exactly at the input size, the smallest capacity expected to work.
    EXPECT_EQ(DecodeWmc(wmc, wstream, input.size() + 5, &w), input);
    EXPECT_EQ(w, kWmcOk);

    // The producer rules give the same streams.
    Bytes enc(input.size() * 2 + 64, 0);
    // Encode ORs its bits into the output, so enc must start zeroed. The temporary hash table
    // lives until the end of the full expression, which covers the call.
    int64_t n = lzwcore::Encode(input.data(), input.size(), enc.data(), enc.size(), 0,
                                std::vector<lzwcore::THashEntry>(kLzwTableSize).data(),
                                lzwcore::kMlzwEncode);
    ASSERT_GT(n, 0);
    EXPECT_EQ(Bytes(enc.begin(), enc.begin() + n), mstream);
    size_t wn = 0;
    // enc still holds the MLZW stream at this point, so the comparison below also requires
    // Compress to give the right bytes in a buffer that was not zeroed.
    ASSERT_EQ(wmc.Compress(input.data(), input.size(), enc.data(), enc.size(), &wn), kWmcOk);
    EXPECT_EQ(Bytes(enc.begin(), enc.begin() + static_cast<long>(wn)), wstream);

    // CompressBuf gives the stream only when it is shorter than the data.
    Bytes buf(input.size() + 1, 0);
    // Empty input is never handed to CompressBuf. No stream can be shorter than zero bytes, so -1
    // stands in for the result and the else branch below accepts it.
    int c = input.empty() ? -1
                          : mlzw.CompressBuf(input.data(), static_cast<int>(input.size()),
                                             buf.data(), static_cast<int>(buf.size()));
    if (mstream.size() < input.size()) {
      ASSERT_EQ(c, static_cast<int>(mstream.size()));
      EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c), mstream);
    } else {
      EXPECT_EQ(c, -1);
    }
  }
}

TEST(LzwVectors, HandMadeCasesGiveTheirResults) {
  auto cases = ManifestArray("cases");
  ASSERT_EQ(cases.size(), 8u);
  MLZW mlzw;
  CWmc15Codec wmc;
  for (auto& c : cases) {
    SCOPED_TRACE(c["name"]);
    Bytes stream = ttest::ReadBytes(VectorPath(c["stream"]));
    int capacity = std::stoi(c["capacity"]);
    // A case marked ok is judged by its output bytes, any other by the numeric code alone. The
    // bytes written before a failure are not compared.
    bool ok = c["result"] == "ok";
    if (c["variant"] == "mlzw") {
      int r = 0;
      Bytes out = DecodeMlzw(mlzw, stream, capacity, &r);
      if (ok) {
        EXPECT_EQ(out, ttest::Hex(c["output_hex"]));
      } else {
        EXPECT_EQ(r, std::stoi(c["code"]));
      }
    } else {
      uint16_t r = 0;
      Bytes out = DecodeWmc(wmc, stream, static_cast<size_t>(capacity), &r);
      if (ok) {
        EXPECT_EQ(r, kWmcOk);
        EXPECT_EQ(out, ttest::Hex(c["output_hex"]));
      } else {
        EXPECT_EQ(r, std::stoi(c["code"]));
      }
    }
  }
}

// A stream from (code, width) pairs, MSB first, optionally after the signature.
Bytes Stream(const std::vector<std::pair<uint32_t, int>>& codes, bool signature,
             size_t extraBytes = 0) {
  // The total is rounded up to whole bytes and the rest stays zero: four 9-bit codes are 36 bits,
  // so they take 5 bytes with 4 zero bits at the end. The buffer must start zeroed because the
  // bits are ORed in.
  size_t bits = 0;
  for (auto& c : codes) bits += static_cast<size_t>(c.second);
  size_t start = signature ? kWmcSignatureSize : 0;
  Bytes out(start + (bits + 7) / 8 + extraBytes, 0);
  if (signature) std::memcpy(out.data(), kWmcSignature, kWmcSignatureSize);
  // Codes start on the byte after the signature. With the five signature bytes the first code
  // begins at bit 40, without them at bit 0.
  int64_t pos = static_cast<int64_t>(start) * 8;
  for (auto& c : codes) {
    EXPECT_EQ(MLZW::PutBitToBuf(out.data(), static_cast<int>(out.size()), pos, c.first, c.second),
              1);
    pos += c.second;
  }
  // The extra bytes are filled with ones, so the tail left after the last code is distinct from
  // zero padding.
  for (size_t i = 0; i < extraBytes; ++i) out[out.size() - 1 - i] = 0xFF;
  return out;
}

std::vector<std::pair<uint32_t, int>> Nine(std::initializer_list<uint32_t> codes) {
  std::vector<std::pair<uint32_t, int>> v;
  for (uint32_t c : codes) v.push_back({c, 9});
  return v;
}

TEST(LzwHostile, BadStreamsAreRejectedWithoutOverrun) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, int>> codes;
    size_t extra;
    int mlzwResult;
    uint16_t wmcResult;
  };
  // Each 257 is written in the width in force before it takes effect. Starting from 9 bits, the
  // seven codes at widths 9 to 15 leave the decoder reading 16-bit codes.
  std::vector<std::pair<uint32_t, int>> widenTo16 = Nine({'A'});
  for (int w = 9; w < 16; ++w) widenTo16.push_back({257, w});
  std::vector<std::pair<uint32_t, int>> past = widenTo16;
  // 35023 fits easily in 16 bits, so the rejection has to come from the check on the code's value
  // and not from its width.
  past.push_back({35023, 16});
  past.push_back({256, 16});
  std::vector<std::pair<uint32_t, int>> widenTo17 = widenTo16;
  // One more 257 at 16 bits asks for 17, beyond the largest width of either format.
  widenTo17.push_back({257, 16});
  widenTo17.push_back({256, 17});
  std::vector<std::pair<uint32_t, int>> widenTo16Wmc = widenTo16;
  // This stream separates the two formats. MLZW accepts 16-bit codes, reads the end code and
  // returns 1 for the single 'A'; WMC15 stops at 15 bits and must refuse the last 257.
  widenTo16Wmc.push_back({256, 16});
  // The first free code is 259, and the first code after a start or restart adds no entry, so 259
  // has nothing to refer to there. After 'A' and 'B' only 259 exists, which leaves 300 well out of
  // reach. In the cut case eight 9-bit codes fill exactly 9 bytes, and the one extra byte holds 8
  // bits, one too few for another code.
  const std::vector<Case> cases = {
      {"kwkwk code as the first code", Nine({259, 256}), 0, -4, kWmcBadCode},
      {"kwkwk code right after a restart", Nine({'A', 258, 259, 256}), 0, -4, kWmcBadCode},
      {"widen code as the first code", Nine({257, 256}), 0, -4, kWmcBadCode},
      {"code beyond the next free code", Nine({'A', 'B', 300, 256}), 0, -4, kWmcBadCode},
      {"code past 35022", past, 0, -4, kWmcBadCode},
      {"17-bit codes", widenTo17, 0, -4, kWmcBadCode},
      {"16-bit codes in a 15-bit format", widenTo16Wmc, 0, 1, kWmcBadCode},
      {"code cut by the end of input", Nine({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}), 1, -2,
       kWmcTruncated},
  };
  MLZW mlzw;
  CWmc15Codec wmc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int r = 0;
    // Both codecs get the same codes, with only the signature added for WMC15. The capacities are
    // far above the few bytes these streams produce, so a capacity error cannot hide the expected
    // result.
    DecodeMlzw(mlzw, Stream(c.codes, false, c.extra), 4096, &r);
    EXPECT_EQ(r, c.mlzwResult);
    uint16_t w = 0;
    DecodeWmc(wmc, Stream(c.codes, true, c.extra), 4076, &w);
    EXPECT_EQ(w, c.wmcResult);
  }
}

TEST(LzwHostile, SignatureAndEndOfInput) {
  CWmc15Codec wmc;
  uint16_t r = 0;
  // Three bytes that match the start of the signature are still too short to hold it, and count as
  // truncated input.
  DecodeWmc(wmc, Bytes{'W', 'M', 'C'}, 4076, &r);
  EXPECT_EQ(r, kWmcTruncated);
  DecodeWmc(wmc, Bytes{}, 4076, &r);
  EXPECT_EQ(r, kWmcTruncated);
  // Signature alone: nothing to decode, success.
  EXPECT_TRUE(DecodeWmc(wmc, Bytes{'W', 'M', 'C', '1', '5'}, 4076, &r).empty());
  EXPECT_EQ(r, kWmcOk);
  MLZW mlzw;
  int m = 0;
  // MLZW needs an explicit 256 to finish, so empty input is an error here, while WMC15 accepts a
  // bare signature.
  DecodeMlzw(mlzw, Bytes{}, 4096, &m);
  EXPECT_EQ(m, -2);
}

TEST(LzwHostile, ExpansionPastCapacityStopsAtTheLimit) {
  // A long run of one byte makes late codes stand for long strings, so a single code can step far
  // over the limit.
  Bytes zeros(20000, 0);
  MLZW mlzw;
  Bytes stream(zeros.size(), 0);
  int n = mlzw.CompressBuf(zeros.data(), static_cast<int>(zeros.size()), stream.data(),
                           static_cast<int>(stream.size()));
  ASSERT_GT(n, 0);
  stream.resize(static_cast<size_t>(n));
  // Each capacity is below the 20000 bytes the stream expands to, and 19999 misses by one. The
  // canary check in DecodeMlzw shows that nothing was written past the limit.
  for (int capacity : {0, 1, 100, 19999}) {
    SCOPED_TRACE(capacity);
    int r = 0;
    DecodeMlzw(mlzw, stream, capacity, &r);
    EXPECT_EQ(r, -1);
  }
  CWmc15Codec wmc;
  Bytes ws(zeros.size(), 0);
  size_t wn = 0;
  ASSERT_EQ(wmc.Compress(zeros.data(), zeros.size(), ws.data(), ws.size(), &wn), kWmcOk);
  ws.resize(wn);
  // Capacities 0 and 3 are smaller than the margin of 5, where an unsigned capacity - 5 would wrap
  // round to a huge limit. 20004 gives a limit of 19999, one byte short; 20005 below is the first
  // that fits.
  for (size_t capacity : {size_t{0}, size_t{3}, size_t{4076}, size_t{20004}}) {
    SCOPED_TRACE(capacity);
    uint16_t r = 0;
    DecodeWmc(wmc, ws, capacity, &r);
    EXPECT_EQ(r, kWmcCapacity);
  }
  uint16_t r = 0;
  EXPECT_EQ(DecodeWmc(wmc, ws, 20005, &r), zeros);
}

TEST(LzwRules, CodesWidenOnlyOn257) {
  // 600 single-byte codes in 9 bits (entries pass 511 without a 257), then
  // the entry 300 = bytes 41 and 42 of the run.
  std::vector<std::pair<uint32_t, int>> codes;
  Bytes expect;
  for (int i = 0; i < 600; ++i) {
    // The values stay within 0 to 250, so each one is its own single-byte code and none collides
    // with the control codes from 256 up.
    uint8_t b = static_cast<uint8_t>((i * 7) % 251);
    codes.push_back({b, 9});
    expect.push_back(b);
  }
  // Entry 259 joins bytes 0 and 1, so entry 300 joins bytes 41 and 42, here the values 36 and 43.
  // By now the 600 codes have defined entries up to 857, yet the code is still read in 9 bits.
  codes.push_back({300, 9});
  expect.push_back(expect[41]);
  expect.push_back(expect[42]);
  codes.push_back({256, 9});
  MLZW mlzw;
  int r = 0;
  EXPECT_EQ(DecodeMlzw(mlzw, Stream(codes, false), 4096, &r), expect);
  CWmc15Codec wmc;
  uint16_t w = 0;
  EXPECT_EQ(DecodeWmc(wmc, Stream(codes, true), 4076, &w), expect);
  EXPECT_EQ(w, kWmcOk);
}

TEST(LzwRules, ReuseAcrossStreamsKeepsNoState) {
  // The same objects decode a long stream and then a short one correctly.
  MLZW mlzw;
  Bytes text = ttest::ReadBytes(VectorPath("text_64k.in"));
  Bytes big = ttest::ReadBytes(VectorPath("text_64k.mlzw"));
  Bytes small = ttest::ReadBytes(VectorPath("kwkwk.mlzw"));
  int r = 0;
  // The long stream goes first so that the dictionary is full of its entries. The short stream
  // then decodes correctly only if none of them leak into it.
  EXPECT_EQ(DecodeMlzw(mlzw, big, 70000, &r), text);
  EXPECT_EQ(DecodeMlzw(mlzw, small, 100, &r), ttest::ReadBytes(VectorPath("kwkwk.in")));
}

TEST(LzwBits, PutBitToBufAndFindChildNode) {
  uint8_t buf[3] = {0, 0, 0};
  // Three bits are skipped, so five of the nine ones end byte 0 (0x1F) and the other four begin
  // byte 1 (0xF0).
  EXPECT_EQ(MLZW::PutBitToBuf(buf, 3, 3, 0x1FF, 9), 1);
  EXPECT_EQ(buf[0], 0x1F);
  EXPECT_EQ(buf[1], 0xF0);
  // 16 + 9 = 25 bits, one more than the 24 in the buffer.
  EXPECT_EQ(MLZW::PutBitToBuf(buf, 3, 16, 0x1FF, 9), -1);  // would pass the end
  EXPECT_EQ(MLZW::PutBitToBuf(buf, 3, 24, 1, 1), -1);
  // Widths 0 and 33 are refused whatever the position, even though the buffer has room at bit 0.
  EXPECT_EQ(MLZW::PutBitToBuf(buf, 3, 0, 1, 0), -1);
  EXPECT_EQ(MLZW::PutBitToBuf(buf, 3, 0, 1, 33), -1);

  MLZW m;
  // The impossible starting value makes a call that leaves slot unwritten fail the comparison.
  int slot = -1;
  ASSERT_EQ(m.FindChildNode(5, 'A', &slot), 1);
  // For parent 5 and 'A' the hash is 5 ^ 8320 = 8325, reduced by the table size. The result 1
  // covers a free slot as well as a match, since this object has compressed nothing yet.
  EXPECT_EQ(slot, (5 ^ ('A' << 7)) % kLzwTableSize);
  ASSERT_EQ(m.FindChildNode(0, 0, &slot), 1);
  EXPECT_EQ(slot, 0);
  // After compressing "ABABAB..." the pair ('A','B') sits in its slot.
  Bytes data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = i % 2 ? 'B' : 'A';
  Bytes out(64);
  ASSERT_GT(m.CompressBuf(data.data(), 64, out.data(), 64), 0);
  ASSERT_EQ(m.FindChildNode('A', 'B', &slot), 1);
  EXPECT_EQ(slot, ('A' ^ ('B' << 7)) % kLzwTableSize);
}

}  // namespace
