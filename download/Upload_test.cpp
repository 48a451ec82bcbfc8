// Tests of the file upload: CRC-32, buffer layout and slicing, files that do
// not fit, rescans, and the trading-day schedule.
#include "download/Upload.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <map>

#include "app/Log.h"
#include "download/DownloadTestSupport.h"

namespace {

// Copies the bytes instead of casting the pointer, because an entry can start at any offset (the
// one after a 19-byte entry at 88 starts at 107). The value is read in the host's byte order.
uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

class UploadTest : public ::testing::Test {
 protected:
  UploadTest() {
    folder = tree.Path("inst/sysdata/");
    TTestTree::Mkdirs(folder);
    up.SetFolder(folder);
    up.SetSink([this](const TDataFrame& f) {
      frames.push_back(f);
      return true;
    });
    // Turns off the default 3000 ms wait before the first scheduled upload; the last test sets it
    // again.
    up.SetPendingSleepMs(0);
  }
  void File(const std::string& name, size_t size, char fill = 'z') {
    TTestTree::WriteFile(folder + name, std::string(size, fill));
  }
  // The upload buffer put back together from the captured frames.
  std::string Reassembled() const {
    std::string s;
    // Payloads are joined in arrival order without looking at frameNo, so a test must clear frames
    // between uploads or two buffers run together.
    for (const TDataFrame& f : frames) s.append(reinterpret_cast<const char*>(f.Payload()), f.PayloadLength());
    return s;
  }
  // Entry names of a reassembled buffer, after checking its CRC and lengths.
  std::vector<std::string> Entries(const std::string& buf) const {
    std::vector<std::string> names;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(buf.data());
    // The CRC covers all that follows its own word: count, length table and entries.
    EXPECT_EQ(Word(b), Crc32(b + 4, buf.size() - 4));
    const uint32_t n = Word(b + 4);
    size_t at = kUploadHeadSize;
    for (uint32_t i = 0; i < n; ++i) {
      // An entry's length counts its 4-byte name length, the name with its NUL and the contents:
      // "a.tn" with 10 bytes gives 4 + 5 + 10 = 19.
      const uint32_t len = Word(b + 8 + 4 * i);
      const uint32_t nameLen = Word(b + at);
      names.emplace_back(buf.data() + at + 4, nameLen - 1);
      at += len;
    }
    // The lengths must add up to the end of the buffer, with no gap or trailing bytes.
    EXPECT_EQ(at, buf.size());
    return names;
  }

  TTestTree tree;
  MScopedFakeClock clock;
  std::string folder;
  CUploader up;
  std::vector<TDataFrame> frames;
};

TEST(Crc32Test, StandardCheckValue) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  // For empty input the initial value and the final inversion cancel out, leaving 0.
  EXPECT_EQ(Crc32("", 0), 0u);
}

TEST_F(UploadTest, BufferOfExactlyOneSliceAndOneByteMore) {
  // 88 head bytes + 4 + "a.tn\0" (5) + file = 4072, then one byte more.
  struct {
    size_t fileSize;
    size_t frames;
    size_t lastPayload;
  } cases[] = {{3975, 1, 4072}, {3976, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileSize);
    frames.clear();
    // Each case needs a fresh uploader: both write "a.tn", and a rewrite within the same second
    // could leave its change mark as it was.
    CUploader u;
    u.SetFolder(folder);
    u.SetSink([this](const TDataFrame& f) {
      frames.push_back(f);
      return true;
    });
    File("a.tn", c.fileSize);
    u.UploadChanged(7, 0x12345);
    ASSERT_EQ(frames.size(), c.frames);
    EXPECT_EQ(frames.back().PayloadLength(), c.lastPayload);
    for (size_t i = 0; i < frames.size(); ++i) {
      const TFrameHead& h = frames[i].Head();
      EXPECT_EQ(uint32_t(h.type), kTypeControl);
      EXPECT_EQ(uint32_t(h.subtype), kSubUpload);
      EXPECT_EQ(uint32_t(h.frameCount), c.frames);
      EXPECT_EQ(uint32_t(h.frameNo), i + 1);
      // The serial holds the length of the whole buffer, the same in each frame of an upload; it
      // is not a running number.
      EXPECT_EQ(uint32_t(h.serial), 88 + 9 + c.fileSize);
      // Just the low 16 bits of the client number reach the header, hence an argument wider than
      // that.
      EXPECT_EQ(uint32_t(h.clientNo), 0x2345);
      EXPECT_EQ(frames[i].socket, 7);
    }
    const std::string buf = Reassembled();
    EXPECT_EQ(Entries(buf), std::vector<std::string>{"a.tn"});
    EXPECT_EQ(buf.substr(88 + 9), std::string(c.fileSize, 'z'));
  }
}

TEST_F(UploadTest, NoFilesNoFramesAndOnlyQualifyingFilesAreTaken) {
  up.UploadChanged(3, 1);
  EXPECT_TRUE(frames.empty());
  File("empty.tn", 0);
  File("big.tn", kUploadFileMax + 1);
  File("other.txt", 10);
  up.UploadChanged(3, 1);
  EXPECT_TRUE(frames.empty());
  // Exactly at the limit of 10239 bytes, where big.tn is one byte over; the rejected files are
  // still in the folder and must stay out of the buffer.
  File("ok.tn", kUploadFileMax);
  up.UploadChanged(3, 1);
  EXPECT_EQ(Entries(Reassembled()), std::vector<std::string>{"ok.tn"});
}

TEST_F(UploadTest, FilesThatDoNotFitWaitForTheNextUpload) {
  // An entry takes 4 + 7 + 10000 = 10011 bytes, so the 102312 bytes after the head hold at most
  // ten, and size, not the 20-entry limit, ends a buffer. 25 files thus need at least three
  // uploads.
  for (int i = 0; i < 25; ++i) File(StringPrintf("f%02d.tn", i), 10000);
  std::map<std::string, int> seen;
  for (int round = 0; round < 4; ++round) {
    frames.clear();
    up.UploadChanged(3, 1);
    if (frames.empty()) break;
    const std::string buf = Reassembled();
    EXPECT_LE(buf.size(), kUploadBufSize - 1);
    for (const std::string& n : Entries(buf)) ++seen[n];
  }
  EXPECT_EQ(seen.size(), 25u);
  for (const auto& kv : seen) EXPECT_EQ(kv.second, 1) << kv.first;
  EXPECT_EQ(up.MarkedFiles(), 0);
}

TEST_F(UploadTest, OnlyChangedFilesAreSentAgain) {
  File("a.tn", 10);
  File("b.tn", 20);
  up.UploadChanged(3, 1);
  EXPECT_EQ(Entries(Reassembled()).size(), 2u);
  frames.clear();
  up.UploadChanged(3, 1);
  EXPECT_TRUE(frames.empty());

  // Another modification time of day marks b.tn again; a new file is added.
  timeval times[2] = {{1700000000, 0}, {1700000000 + 3600, 0}};
  ASSERT_EQ(utimes((folder + "b.tn").c_str(), times), 0);
  File("c.tn", 5);
  up.UploadChanged(3, 1);
  auto names = Entries(Reassembled());
  // Sorted because the packing order is not part of what is tested.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.tn", "c.tn"}));
}

TEST_F(UploadTest, ScheduleUploadsOnceAtTheRandomMinuteOfEachHalfHour) {
  File("a.tn", 10);
  up.SetRandom([] { return 13; });  // 13 % 10 = 3 minutes after arming
  int last = 0;
  auto at = [&](int h, int m, int s) {
    TLocalTime t;
    t.year = 2024, t.month = 3, t.day = 1, t.hour = h, t.minute = m, t.second = s;
    up.RunSchedule(t, last, 3, 1);
  };
  // Minutes 30 and 0 both arm the schedule within its hours, so here it is the hour alone that
  // keeps it unarmed.
  at(8, 30, 0);
  at(17, 0, 0);
  EXPECT_FALSE(up.Armed());
  at(9, 0, 0);
  EXPECT_TRUE(up.Armed());
  EXPECT_EQ(up.TargetMinute(), 3);
  at(9, 2, 0);
  EXPECT_TRUE(frames.empty());
  // Only 60 s after the previous call, yet the first upload is not held back by the 61 s spacing
  // checked below.
  at(9, 3, 0);
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_FALSE(up.Armed());
  EXPECT_FALSE(up.FirstScanPending());

  // Afterwards the schedule runs at most once per 61 s.
  last = 9 * 3600 + 10 * 60;
  at(9, 11, 0);
  EXPECT_EQ(last, 9 * 3600 + 10 * 60) << "60 s later: no check";
  at(9, 11, 1);
  EXPECT_EQ(last, 9 * 3600 + 11 * 60 + 1);

  // m = 30 arms again; a random 0 uploads in the same check.
  up.SetRandom([] { return 20; });
  File("a.tn", 11);
  // The second element is the modification time; a fixed value makes the change visible even if
  // the rewrite falls in the same second as the first write.
  timeval times[2] = {{1700000000, 0}, {1700000000 + 7, 0}};
  ASSERT_EQ(utimes((folder + "a.tn").c_str(), times), 0);
  at(9, 30, 0);
  EXPECT_EQ(frames.size(), 2u);
  // Outside the trading day nothing is uploaded, armed or not.
  at(16, 59, 59 + 0);
  at(17, 30, 0);
  EXPECT_EQ(frames.size(), 2u);
}

TEST_F(UploadTest, FirstScheduledUploadSleepsThreeSeconds) {
  File("a.tn", 10);
  up.SetPendingSleepMs(3000);
  // With 0 the target is the arming minute itself, so one call at 10:00 arms, waits and uploads.
  up.SetRandom([] { return 0; });
  int last = 0;
  TLocalTime t;
  t.hour = 10, t.minute = 0;
  const int64_t before = Clock().MonotonicMs();
  up.RunSchedule(t, last, 3, 1);
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(Clock().MonotonicMs() - before, 3000);
}

}  // namespace
