// Whole-file delivery for the products that receive complete files (report
// forms, terminal configuration files). The target is first checked to be
// openable for writing, as an in-place write would need; the content then
// replaces the file atomically, so a reader sees the old file or the new
// one, never a mix, and a failed write leaves the old file untouched.
//
// Thread safety: plain function; callable from any thread.
#ifndef PRODUCTS_REPORTFORMS_DELIVERFILE_H
#define PRODUCTS_REPORTFORMS_DELIVERFILE_H

#include <cstddef>
#include <string>

enum class EDeliverResult { kWritten, kOpenFailed, kWriteFailed };

struct TDeliverOutcome {
  EDeliverResult result = EDeliverResult::kWritten;
  int code = 0;  // kOpenFailed: the open result (MFile codes); kWriteFailed: errno
};

// Longest full path a product builds for a delivered file.
constexpr size_t kDeliverPathLimit = 255;

TDeliverOutcome DeliverWholeFile(const std::string& path, const void* data, size_t length);

#endif  // PRODUCTS_REPORTFORMS_DELIVERFILE_H
