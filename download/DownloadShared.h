// State the data receive module shares with its 24 product downloaders: the
// query-answered flag, the product-5 caught-up flag, the temporary root, the
// time of the last data query and the record decoder with its output area.
// The module owns one object and hands it to every downloader, so each class
// can also be built alone in a test with its own object.
// Thread safety: the flags and the root may be read from any thread; the
// decoder and its output area belong to the apply thread.
#ifndef DOWNLOAD_DOWNLOADSHARED_H
#define DOWNLOAD_DOWNLOADSHARED_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "transport/Lzw.h"

constexpr size_t kRecordBytesMax = 4u * 1024 * 1024;  // decoded and joined record limit
constexpr int kRecordFramesMax = 1200;                // frames of one record

class TDownloadShared {
 public:
  TDownloadShared() = default;
  TDownloadShared(const TDownloadShared&) = delete;
  TDownloadShared& operator=(const TDownloadShared&) = delete;

  std::atomic<bool> queryAnswered{false};
  std::atomic<bool> product5CaughtUp{false};
  std::atomic<int> lastQueryTime{0};  // seconds since midnight

  std::string TempRoot() const;
  void SetTempRoot(const std::string& root);

  // Back to the initial values (the root becomes "./temp").
  void Reset();

  // Apply thread only: the record decoder and a kRecordBytesMax output area,
  // allocated on first use and kept. nullptr when the allocation fails.
  MLZW* Decoder();
  uint8_t* OutputArea();

 private:
  mutable std::mutex rootMu_;
  std::string tempRoot_ = "./temp";  // guarded by rootMu_
  std::unique_ptr<MLZW> lzw_;
  std::unique_ptr<uint8_t[]> output_;
};

#endif  // DOWNLOAD_DOWNLOADSHARED_H
