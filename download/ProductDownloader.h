// CProductDownloader follows one product (1..24) through the server's
// numbered records: decides when to ask for the next record, builds the data
// request, collects the record's frames in any order, joins and decodes them
// and writes the package file "<root>/P<n>/<serial>.dat" (written under a
// temporary name and renamed, so a worker never sees half a file), then saves
// the serial as "Index" in the product settings file.
// Frames are kept only while a record is being assembled (at most 1200 frames,
// at most 4 MiB joined or decoded; a record beyond that is dropped).
// Thread safety: one thread (the apply thread) uses a downloader.
#ifndef DOWNLOAD_PRODUCTDOWNLOADER_H
#define DOWNLOAD_PRODUCTDOWNLOADER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "download/DownloadShared.h"
#include "transport/Frame.h"

class CProductDownloader {
 public:
  CProductDownloader(int product, TDownloadShared& shared);
  CProductDownloader(const CProductDownloader&) = delete;
  CProductDownloader& operator=(const CProductDownloader&) = delete;

  // Reads "Index", "Enable" and "RequestInterval" of section "PRODUCT<n>".
  void LoadDownloaderConfig();
  void SaveIndex();
  void SetSerial(uint32_t value);
  void ResetDownloader();

  bool NeedRequest();
  bool BuildRequest(TDataFrame& out);
  bool AddFrame(const TDataFrame& frame);
  bool IsComplete();
  bool SaveRecord();

  int Product() const { return product_; }
  uint32_t CurrentSerial() const { return currentSerial_; }
  uint32_t ServerSerial() const { return serverSerial_; }
  void SetServerSerial(uint32_t value) { serverSerial_ = value; }
  uint32_t LastFrameNo() const { return frameNo_; }
  bool Enabled() const { return enabled_; }
  bool CaughtUp() const { return caughtUp_; }
  int RequestInterval() const { return requestInterval_; }

 private:
  std::string Section() const;
  void ClearFrames() { frames_.clear(); }
  bool IsEmptyRecord() const;
  void MarkCaughtUp();
  // Joins the payloads in frame order into out; false when a length is
  // negative (silent) or the record is larger than the limit (*tooBig set).
  bool JoinFrames(std::vector<uint8_t>& out, bool* tooBig) const;
  bool WritePackage(const uint8_t* data, size_t length);

  const int product_;
  TDownloadShared& shared_;
  uint32_t serverSerial_ = 0;
  uint32_t currentSerial_ = 0;
  uint32_t frameCount_ = 0;
  uint32_t frameNo_ = 0;
  bool enabled_ = false;
  bool caughtUp_ = false;
  bool complete_ = true;
  bool pending_ = false;  // frames arrived since the record was last saved or dropped
  uint32_t storage_ = 0;
  int lastRequestTime_ = 0;
  int lastCycleStart_ = 0;
  int requestInterval_ = 300;
  uint32_t lastRequested_ = 0;
  // Received frames of the record in progress: frame number -> whole frame
  // bytes as queued (header and payload).
  std::map<uint32_t, std::vector<uint8_t>> frames_;
};

#endif  // DOWNLOAD_PRODUCTDOWNLOADER_H
