// The download side's shared flags, temporary root and lazily made decoder.
#include "download/DownloadShared.h"

#include <new>

std::string TDownloadShared::TempRoot() const {
  std::lock_guard<std::mutex> g(rootMu_);
  // The returned copy is made before the lock is released, so a concurrent SetTempRoot cannot
  // change it midway.
  return tempRoot_;
}

void TDownloadShared::SetTempRoot(const std::string& root) {
  std::lock_guard<std::mutex> g(rootMu_);
  tempRoot_ = root;
}

void TDownloadShared::Reset() {
  queryAnswered.store(false);
  product5CaughtUp.store(false);
  lastQueryTime.store(0);
  SetTempRoot("./temp");
}

// A decoder that was made but is not ready stays in lzw_ and is only asked again; a failed
// allocation leaves lzw_ empty, so the next call tries anew.
MLZW* TDownloadShared::Decoder() {
  if (!lzw_) lzw_.reset(new (std::nothrow) MLZW());
  return lzw_ && lzw_->Ready() ? lzw_.get() : nullptr;
}

uint8_t* TDownloadShared::OutputArea() {
  if (!output_) output_.reset(new (std::nothrow) uint8_t[kRecordBytesMax]);
  return output_.get();
}
