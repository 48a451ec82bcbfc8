// The "*.tn" file table, the upload buffer, its slicing and the schedule.
#include "download/Upload.h"

#include <cstdlib>
#include <cstring>

#include "app/Log.h"
#include "utilib/FindFile.h"
#include "utilib/MFile.h"

namespace {

int32_t ChangeMark(int32_t modifyTime) {
  return MClock::ToLocal(time_t(modifyTime)).SecondsOfDay();
}

bool Qualifies(const MFindData& d) {
  return (d.Attributes & MFindFile::kDirectory) == 0 && d.Size >= 1 && d.Size <= kUploadFileMax &&
         !d.FullName.empty() && d.FullName.size() < 150;
}

void PutWord(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

}  // namespace

CUploader::CUploader() {
  std::memset(slots_, 0, sizeof slots_);
  std::memset(m_uploadFileBuf, 0, sizeof m_uploadFileBuf);
  random_ = [] { return rand(); };
}

int CUploader::FindSlot(const char* name) const {
  for (int i = 0; i < kUploadSlots; ++i)
    if (slots_[i].name[0] != '\0' && std::strcmp(slots_[i].name, name) == 0) return i;
  return -1;
}

int CUploader::FreeSlot() const {
  for (int i = 0; i < kUploadSlots; ++i)
    if (slots_[i].name[0] == '\0') return i;
  return -1;
}

int CUploader::MarkedFiles() const {
  int n = 0;
  for (const TSlot& s : slots_) n += s.name[0] != '\0' && s.upload;
  return n;
}

int CUploader::KnownFiles() const {
  int n = 0;
  for (const TSlot& s : slots_) n += s.name[0] != '\0';
  return n;
}

void CUploader::ScanUploadFiles() {
  MFindFile find;
  MFindData d;
  int taken = 0;
  for (int r = find.FindFirst(Pattern().c_str(), &d); r == 1 && taken < kUploadSlots;
       r = find.FindNext(&d)) {
    if (!Qualifies(d) || FindSlot(d.FullName.c_str()) >= 0) continue;
    int slot = FreeSlot();
    if (slot < 0) break;
    snprintf(slots_[slot].name, sizeof slots_[slot].name, "%s", d.FullName.c_str());
    slots_[slot].mark = ChangeMark(d.ModifyTime);
    slots_[slot].upload = true;
    ++taken;
  }
}

void CUploader::RescanUploadFiles() {
  MFindFile find;
  MFindData d;
  int changed = 0;
  for (int r = find.FindFirst(Pattern().c_str(), &d); r == 1 && changed < kUploadRescanChangedMax;
       r = find.FindNext(&d)) {
    if (!Qualifies(d)) continue;
    const int32_t mark = ChangeMark(d.ModifyTime);
    int slot = FindSlot(d.FullName.c_str());
    if (slot >= 0) {
      if (slots_[slot].mark == mark) continue;
    } else {
      slot = FreeSlot();
      if (slot < 0) continue;  // table full: the file waits for a free slot
      snprintf(slots_[slot].name, sizeof slots_[slot].name, "%s", d.FullName.c_str());
    }
    slots_[slot].mark = mark;
    slots_[slot].upload = true;
    ++changed;
  }
}

bool CUploader::AppendFile(int slot, uint32_t* entryLength) {
  const std::string path = folder_ + slots_[slot].name;
  MFile file;
  if (file.Open(path.c_str(), MFile::kRead) != 1) return false;  // keeps its mark
  off_t size = file.GetLength();
  if (size < 0) size = 0;
  if (size > off_t(kUploadFileMax)) size = kUploadFileMax;
  const uint32_t nameLen = uint32_t(std::strlen(slots_[slot].name) + 1);
  const size_t need = 4 + nameLen + size_t(size);
  // A file that does not fit this buffer keeps its mark for a later upload.
  if (kUploadHeadSize + areaLength_ + need > kUploadBufSize - 1) return false;
  uint8_t* at = m_uploadFileBuf + kUploadHeadSize + areaLength_;
  PutWord(at, nameLen);
  std::memcpy(at + 4, slots_[slot].name, nameLen);
  ssize_t got = file.ReadFull(at + 4 + nameLen, size_t(size));
  if (got < 0) got = 0;
  if (got < ssize_t(size)) WriteLog(0, "一个文件上传读取解析错误");
  *entryLength = uint32_t(4 + nameLen + size_t(got));
  areaLength_ += *entryLength;
  return true;
}

int CUploader::PackMarked() {
  for (int i = 0; i < kUploadSlots && entries_ < kUploadEntriesMax; ++i) {
    if (slots_[i].name[0] == '\0' || !slots_[i].upload) continue;
    uint32_t entryLength = 0;
    if (!AppendFile(i, &entryLength)) continue;
    PutWord(m_uploadFileBuf + 8 + 4 * entries_, entryLength);
    ++entries_;
    slots_[i].upload = false;
  }
  if (entries_ > 0) {
    PutWord(m_uploadFileBuf + 4, uint32_t(entries_));
    PutWord(m_uploadFileBuf, Crc32(m_uploadFileBuf + 4, kUploadHeadSize - 4 + areaLength_));
  }
  return entries_;
}

void CUploader::UploadChanged(int socket, uint32_t clientNo) {
  if (firstScanPending_) {
    ScanUploadFiles();
    firstScanPending_ = false;
  }
  RescanUploadFiles();
  if (PackMarked() > 0) sendUploadFileBuf(socket, clientNo);
  entries_ = 0;
  areaLength_ = 0;
  std::memset(m_uploadFileBuf, 0, kUploadHeadSize);
}

int CUploader::sendUploadFileBuf(int socket, uint32_t clientNo) {
  const size_t total = kUploadHeadSize + areaLength_;
  if (total > kUploadBufSize - 1) return 0;
  const size_t slices = (total + kUploadSliceMax - 1) / kUploadSliceMax;
  TDataFrame frame;
  int queued = 0;
  for (size_t i = 1; i <= slices; ++i) {
    const size_t offset = (i - 1) * kUploadSliceMax;
    const size_t length = i < slices ? kUploadSliceMax : total - offset;
    if (!BuildUploadSliceFrame(frame, socket, clientNo, uint16_t(slices), uint16_t(i),
                               uint32_t(total), m_uploadFileBuf + offset, length))
      continue;
    if (sink_) sink_(frame);
    ++queued;
  }
  return queued;
}

void CUploader::RunSchedule(const TLocalTime& now, int& lastCheck, int socket,
                            uint32_t clientNo) {
  const int t = now.SecondsOfDay();
  if (!firstScanPending_ && t >= lastCheck && t - lastCheck <= 60) return;
  lastCheck = t;
  if (!(now.hour > 8 && now.hour <= 16)) return;
  const int m = now.minute;
  if (m == 0 || m == 30) {
    armed_ = true;
    repick_ = true;
  }
  if (repick_) {
    int r = random_ ? random_() : 0;
    targetMinute_ = m + (r < 0 ? -(r % 10) : r % 10);
    repick_ = false;
  }
  if (m == targetMinute_ && armed_) {
    const bool wasPending = firstScanPending_;
    UploadChanged(socket, clientNo);
    armed_ = false;
    repick_ = true;
    if (wasPending && pendingSleepMs_ > 0) Clock().SleepMs(pendingSleepMs_);
  }
}
