// One product's record download: request pacing, frame collection, joining,
// decoding, the package file and the saved "Index".
#include "download/ProductDownloader.h"

#include <cstdlib>
#include <cstring>

#include "app/Log.h"
#include "app/Paths.h"
#include "utilib/Clock.h"
#include "utilib/IniFile.h"
#include "utilib/MFile.h"

namespace {

const uint8_t kLeadMarker[4] = {0x01, 0x02, 0x03, 0x04};

int NowSeconds() { return Clock().Local().SecondsOfDay(); }

int DefaultInterval(int product) { return product == 7 || product == 8 ? 30 : 300; }

}  // namespace

CProductDownloader::CProductDownloader(int product, TDownloadShared& shared)
    : product_(product), shared_(shared), requestInterval_(DefaultInterval(product)) {
  LoadDownloaderConfig();
}

std::string CProductDownloader::Section() const { return StringPrintf("PRODUCT%d", product_); }

void CProductDownloader::LoadDownloaderConfig() {
  const std::string file = ProductIniFile();
  const std::string section = Section();
  // "Index" is an unsigned serial: read as text so values above 2^31 survive.
  const std::string text = ReadIniText(file, section.c_str(), "Index", "0");
  const uint32_t index = uint32_t(strtoul(text.c_str(), nullptr, 10));
  if (!(currentSerial_ != 0 && index == 0)) currentSerial_ = index;
  enabled_ = ReadIniNumber(file, section.c_str(), "Enable", 0) != 0;
  int interval =
      ReadIniNumber(file, section.c_str(), "RequestInterval", DefaultInterval(product_));
  requestInterval_ = interval < 1 ? 300 : interval;
  if (product_ == 5 && !enabled_) shared_.product5CaughtUp.store(true);
  serverSerial_ = currentSerial_;
}

void CProductDownloader::SaveIndex() {
  WriteIniText(ProductIniFile(), Section().c_str(), "Index", std::to_string(currentSerial_));
}

void CProductDownloader::SetSerial(uint32_t value) {
  currentSerial_ = value;
  SaveIndex();
}

void CProductDownloader::ResetDownloader() {
  serverSerial_ = 0;
  frameCount_ = 0;
  frameNo_ = 0;
  storage_ = 0;
  lastRequestTime_ = 0;
  lastCycleStart_ = 0;
  lastRequested_ = 0;
  ClearFrames();
  pending_ = false;
  caughtUp_ = false;
  complete_ = true;
  shared_.queryAnswered.store(false);
  LoadDownloaderConfig();
}

void CProductDownloader::MarkCaughtUp() {
  caughtUp_ = true;
  if (product_ == 5) shared_.product5CaughtUp.store(true);
}

bool CProductDownloader::NeedRequest() {
  const int t = NowSeconds();
  // A request without a complete answer for 30 minutes is given up.
  if (lastRequestTime_ != 0 && (t < lastRequestTime_ || t - lastRequestTime_ > 1800))
    complete_ = true;
  if (!enabled_) {
    caughtUp_ = true;
    return false;
  }
  if (!complete_ || !shared_.queryAnswered.load()) return false;
  if (product_ == 1 && !shared_.product5CaughtUp.load()) return false;
  if (currentSerial_ >= serverSerial_) {
    caughtUp_ = true;
    if (product_ == 5 && serverSerial_ != 0) shared_.product5CaughtUp.store(true);
  }
  if (caughtUp_) {
    if (t >= lastCycleStart_ && t - lastCycleStart_ < requestInterval_) return false;
    lastCycleStart_ = t;
    caughtUp_ = false;
    complete_ = true;
    if (product_ == 5) shared_.product5CaughtUp.store(false);
    WriteLogf(4, "产品[%d]开始新一轮数据请求", product_);
  }
  return complete_;
}

bool CProductDownloader::BuildRequest(TDataFrame& out) {
  if (!enabled_ || serverSerial_ == 0) return false;
  BuildDataRequestFrame(out, -1, 0, uint8_t(RequestCodeOfProduct(product_)), currentSerial_);
  lastRequested_ = currentSerial_;
  lastRequestTime_ = NowSeconds();
  complete_ = false;
  caughtUp_ = false;
  WriteLogf(4, "产品[%d]-记录号[%u]发出数据请求", product_, currentSerial_);
  return true;
}

bool CProductDownloader::AddFrame(const TDataFrame& frame) {
  const TFrameHead& head = frame.Head();
  const uint32_t serial = head.serial;
  const uint32_t no = head.frameNo;
  const uint32_t count = head.frameCount;
  // A frame out of order is rejected before it can touch the record in progress.
  if (frame.frameLength < kFrameHeadSize || no < 1 || no > count ||
      no > uint32_t(kRecordFramesMax)) {
    WriteLogf(3, "产品[%d]-记录号[%u]帧序号错误", product_, serial);
    return false;
  }
  if (serial == currentSerial_) {
    if (IsComplete()) {
      ClearFrames();  // the same serial starts again
      if (serial > serverSerial_) serverSerial_ = serial;
    }
  } else {
    if (!IsComplete()) WriteLogf(3, "产品[%d]-记录号[%u]没有接收完整", product_, currentSerial_);
    ClearFrames();
    currentSerial_ = serial;
    if (serial > serverSerial_) serverSerial_ = serial;
  }
  frameNo_ = no;
  frameCount_ = count;

  const size_t len = frame.PayloadLength();
  frames_[no].assign(frame.Payload(), frame.Payload() + len);
  pending_ = true;

  if (no == 1) {
    WriteLogf(4, "产品[%d]-记录号[%u]开始接收", product_, serial);
    const bool empty = count == 1 && (len == 0 || frame.Payload()[0] == 0);
    const bool echo = count == 1 && serial == lastRequested_;
    if (empty || echo) MarkCaughtUp();
    TRecordPrefix prefix;
    storage_ = ParseRecordPrefix(frame, prefix) ? prefix.storage : 0;
  }
  return true;
}

bool CProductDownloader::IsComplete() {
  uint32_t have = 0;
  for (const auto& kv : frames_)
    if (kv.first <= frameCount_) ++have;
  complete_ = have >= frameCount_;
  return complete_;
}

bool CProductDownloader::IsEmptyRecord() const {
  if (frameCount_ != 1) return false;
  auto it = frames_.find(1);
  return it != frames_.end() && (it->second.empty() || it->second[0] == 0);
}

bool CProductDownloader::JoinFrames(std::vector<uint8_t>& out, bool* tooBig) const {
  size_t total = 0;
  for (const auto& kv : frames_) {
    if (kv.first > frameCount_) continue;
    const size_t skip = kv.first == 1 ? sizeof(TRecordPrefix) : 0;
    if (kv.second.size() < skip) return false;
    total += kv.second.size() - skip;
  }
  if (total > kRecordBytesMax) {
    *tooBig = true;
    return false;
  }
  out.clear();
  out.reserve(total);
  for (const auto& kv : frames_) {
    if (kv.first > frameCount_) continue;
    const size_t skip = kv.first == 1 ? sizeof(TRecordPrefix) : 0;
    out.insert(out.end(), kv.second.begin() + skip, kv.second.end());
  }
  return true;
}

bool CProductDownloader::SaveRecord() {
  if (!pending_ || frames_.empty() || !IsComplete()) return false;
  pending_ = false;
  WriteLogf(4, "产品[%d]-记录号[%u]接收完成", product_, currentSerial_);
  if (IsEmptyRecord()) {
    WriteLogf(4, "产品[%d]-记录号[%u]接收到空包", product_, currentSerial_);
    caughtUp_ = true;
    return false;
  }

  std::vector<uint8_t> joined;
  bool tooBig = false;
  const bool joinedOk = JoinFrames(joined, &tooBig);
  // The frames are no longer needed: keep only the received marks.
  for (auto& kv : frames_) std::vector<uint8_t>().swap(kv.second);
  if (!joinedOk && !tooBig) return false;

  const uint8_t* data = joined.data();
  int length = -1;
  if (joinedOk && storage_ == kStoredAsIs) {
    length = int(joined.size());
  } else if (joinedOk) {
    MLZW* lzw = shared_.Decoder();
    uint8_t* out = shared_.OutputArea();
    if (lzw != nullptr && out != nullptr) {
      length = lzw->Decompress(joined.data(), int(joined.size()), out, int(kRecordBytesMax));
      data = out;
    }
  }
  if (length < 0) {
    WriteLogf(2, "产品[%d]-记录号[%u]解压缩失败", product_, currentSerial_);
    return false;
  }
  if (product_ != 4 && product_ != 10 &&
      (length < 4 || std::memcmp(data, kLeadMarker, sizeof kLeadMarker) != 0)) {
    WriteLogf(3, "产品[%d]-记录号[%u]数据格式不正确", product_, currentSerial_);
    return false;
  }
  if (!WritePackage(data, size_t(length))) return false;
  SaveIndex();
  return true;
}

bool CProductDownloader::WritePackage(const uint8_t* data, size_t length) {
  const std::string folder = StringPrintf("%s/P%d", shared_.TempRoot().c_str(), product_);
  const std::string name = StringPrintf("%s/%u.dat", folder.c_str(), currentSerial_);
  // Written under a name the workers' "*.dat" search does not match, then
  // renamed into place: a package file is never seen half written.
  const std::string part = name + ".part";
  if (MFile::Exists(folder.c_str()) != 0) CreateDirectories(folder.c_str());
  bool ok = false;
  {
    MFile file;
    if (file.Create(part.c_str()) == 1 && file.SetLength(0) == 1)
      ok = file.WriteFull(data, length) == ssize_t(length);
  }
  if (ok) ok = MFile::Rename(part.c_str(), name.c_str()) == 1;
  if (!ok) {
    MFile::Remove(part.c_str());
    WriteLogf(2, "写临时文件%s错误", name.c_str());
  }
  return ok;
}
