// Console statistics: the traffic counters of the data client printed as two
// lines ("发送…" and "接收…"), large counts in units of 万 frames and of
// K or M bytes.
//
// Thread safety: the counters are passed in by value; out is written with
// stdio, which locks the stream.
#ifndef APP_STATISTICS_H
#define APP_STATISTICS_H

#include <cstdint>
#include <cstdio>

void PrintStatistics(uint32_t framesSent, uint32_t bytesSent, uint32_t framesRecv,
                     uint32_t bytesRecv, FILE* out);

#endif  // APP_STATISTICS_H
