// CUploader: the upload of the installation's small "*.tn" files (1..10239
// bytes, "sysdata" folder) to the server. It keeps a table of 30 files with a
// change mark each, packs the new and changed ones into m_uploadFileBuf
// (CRC-32, count, 20 lengths, entries) and cuts it into 4072-byte upload
// frames handed to a sink (the module's PutApply). Files that do not fit into
// one buffer (20 entries, 102400 bytes) keep their mark for a later upload.
// The schedule uploads twice an hour at a random minute between 09:00 and
// 16:59. Thread safety: one thread (the apply thread) uses an uploader.
#ifndef DOWNLOAD_UPLOAD_H
#define DOWNLOAD_UPLOAD_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "download/Crc32.h"
#include "transport/Frame.h"
#include "utilib/Clock.h"

constexpr int kUploadSlots = 30;
constexpr int kUploadEntriesMax = 20;
constexpr size_t kUploadBufSize = 102400;
constexpr size_t kUploadHeadSize = 88;  // CRC, count, 20 lengths
constexpr uint32_t kUploadFileMax = 10239;
constexpr int kUploadRescanChangedMax = 20;

class CUploader {
 public:
  using TSink = std::function<bool(const TDataFrame&)>;

  CUploader();
  CUploader(const CUploader&) = delete;
  CUploader& operator=(const CUploader&) = delete;

  // Upload folder, normally "../../" + installation path + "sysdata/".
  void SetFolder(const std::string& folder) { folder_ = folder; }
  const std::string& Folder() const { return folder_; }
  void SetSink(TSink sink) { sink_ = std::move(sink); }
  void SetRandom(std::function<int()> random) { random_ = std::move(random); }
  void SetPendingSleepMs(int ms) { pendingSleepMs_ = ms; }

  void ScanUploadFiles();
  void RescanUploadFiles();
  // Packs every marked file that fits and sends the buffer on socket.
  void UploadChanged(int socket, uint32_t clientNo);
  // Slices the buffer into upload frames; the number of frames queued.
  int sendUploadFileBuf(int socket, uint32_t clientNo);

  // The schedule, run at the end of a logged-in apply pass. lastCheck is the
  // module's shared last-check (and last-connect) time of day.
  void RunSchedule(const TLocalTime& now, int& lastCheck, int socket, uint32_t clientNo);

  // Inspection for tests.
  bool FirstScanPending() const { return firstScanPending_; }
  int TargetMinute() const { return targetMinute_; }
  bool Armed() const { return armed_; }
  const uint8_t* Buffer() const { return m_uploadFileBuf; }
  int MarkedFiles() const;
  int KnownFiles() const;

  // Builds the buffer from the marked files without sending; the number of
  // entries packed (the entry area stays filled until sent).
  int PackMarked();
  size_t EntryAreaLength() const { return areaLength_; }

 private:
  struct TSlot {
    char name[150];
    int32_t mark;
    bool upload;
  };
  int FindSlot(const char* name) const;
  int FreeSlot() const;
  std::string Pattern() const { return folder_ + "*.tn"; }
  bool AppendFile(int slot, uint32_t* entryLength);

  std::string folder_;
  TSlot slots_[kUploadSlots];
  bool firstScanPending_ = true;
  int targetMinute_ = 70;
  bool armed_ = false;
  bool repick_ = false;
  int pendingSleepMs_ = 3000;
  std::function<int()> random_;
  TSink sink_;
  int entries_ = 0;
  size_t areaLength_ = 0;
  uint8_t m_uploadFileBuf[kUploadBufSize];
};

#endif  // DOWNLOAD_UPLOAD_H
