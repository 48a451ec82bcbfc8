// PrintStatistics: four pieces, frames then bytes for each direction; frame
// counts above 10000 in units of 10000 (万), byte counts above 1 MiB in M
// (>> 20), else in K (>> 10).
// Thread safety: see Statistics.h.
#include "app/Statistics.h"

namespace {

void PrintFrames(FILE* out, const char* label, uint32_t frames) {
  if (frames > 10000)
    fprintf(out, "%s：%u万个、", label, frames / 10000);
  else
    fprintf(out, "%s：%u个、", label, frames);
}

void PrintBytes(FILE* out, const char* label, uint32_t bytes) {
  if (bytes > 1048576)
    fprintf(out, "%s：%uM\r\n", label, bytes >> 20);
  else
    fprintf(out, "%s：%uK\r\n", label, bytes >> 10);
}

}  // namespace

void PrintStatistics(uint32_t framesSent, uint32_t bytesSent, uint32_t framesRecv,
                     uint32_t bytesRecv, FILE* out) {
  if (out == nullptr) return;
  PrintFrames(out, "发送数据包", framesSent);
  PrintBytes(out, "发送字节数", bytesSent);
  PrintFrames(out, "接收数据包", framesRecv);
  PrintBytes(out, "接收字节数", bytesRecv);
  fflush(out);
}
