// Transport benchmarks: MLZW decode of a 4 MiB text-like record, "WMC15"
// decode of 4076-byte frame payloads, and the framing of a mixed stream.
// Before the runs it times `uncompress -c` on a .Z of the same text (when
// compress/uncompress exist) for a side-by-side figure.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "transport/Frame.h"
#include "transport/FrameParser.h"
#include "transport/Lzw.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text-like data: words from a small vocabulary with numbers, 4 MiB.
const Bytes& Text() {
  // Built once, on the first call, and shared by every benchmark. The fixed seed gives the same
  // text in each run, so figures stay comparable.
  static Bytes text = [] {
    const char* words[] = {"market ", "index ", "shares ", "report ", "company ", "notice ",
                           "2024-06-30 ", "profit ", "revenue ", "\r\n", "F10 ", "dividend "};
    Bytes t;
    unsigned seed = 12345;
    while (t.size() < (4u << 20)) {
      // Unsigned arithmetic wraps modulo 2^32. The picks below shift the low bits away because
      // they repeat with short periods in such a generator.
      seed = seed * 1103515245u + 12345u;
      const char* w = words[(seed >> 16) % 12];
      t.insert(t.end(), w, w + strlen(w));
      if ((seed >> 8) % 7 == 0) {
        std::string n = std::to_string((seed >> 4) % 100000) + " ";
        t.insert(t.end(), n.begin(), n.end());
      }
    }
    // The last word or number can overshoot the target, so the text is cut to exactly 4,194,304
    // bytes.
    t.resize(4u << 20);
    return t;
  }();
  return text;
}

double NowSec() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void BM_MlzwDecode4MiB(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the codec is then constructed only once.
  static MLZW codec;
  const Bytes& text = Text();
  // The compressed form gets no more room than the text itself, and a result of zero or less ends
  // the benchmark before any timing.
  Bytes z(text.size());
  int zn = codec.CompressBuf(text.data(), static_cast<int>(text.size()), z.data(),
                             static_cast<int>(z.size()));
  if (zn <= 0) {
    state.SkipWithError("compress failed");
    return;
  }
  Bytes out(text.size());
  for (auto _ : state) {
    int n = codec.Decompress(z.data(), zn, out.data(), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(n);
  }
  // Throughput counts decoded bytes, not compressed input. The ratio is compressed size over
  // original size, so smaller means denser.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["ratio"] = double(zn) / double(text.size());
}
BENCHMARK(BM_MlzwDecode4MiB)->Unit(benchmark::kMillisecond);

void BM_Wmc15DecodeFrame(benchmark::State& state) {
  static CWmc15Codec codec;
  Bytes piece(Text().begin(), Text().begin() + 4071);  // expands to at most 4071 (< 4076 - 5)
  Bytes z(5000);
  size_t zn = 0;
  codec.Compress(piece.data(), piece.size(), z.data(), z.size(), &zn);
  Bytes out(kMaxQueuedPayload);
  for (auto _ : state) {
    size_t n = 0;
    // The result is handed to DoNotOptimize so that the compiler cannot drop the call as unused.
    benchmark::DoNotOptimize(codec.Decompress(z.data(), zn, out.data(), out.size(), &n));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(piece.size()));
}
BENCHMARK(BM_Wmc15DecodeFrame);

void BM_ParseMixedStream(benchmark::State& state) {
  static CWmc15Codec codec;
  CFrameParser parser(codec);
  Bytes stream;
  Bytes z(5000);
  size_t zn = 0;
  // One compressed 3000-byte payload is prepared here and reused for every compressed frame, which
  // keeps compression out of the timed loop.
  codec.Compress(Text().data(), 3000, z.data(), z.size(), &zn);
  // Of the 64 frames, the 16 whose number divides by four are compressed and the other 48 are
  // plain. The third head argument cycles through 1 to 24.
  for (int i = 0; i < 64; ++i) {
    TDataFrame f{};
    BuildHead(f.Head(), kTypeProductData, uint8_t(1 + i % 24), 0);
    // Plain lengths run from 137 bytes (i = 1) to 2431 (i = 63), so the parser meets many
    // different frame sizes.
    size_t len = (i % 4 == 0) ? zn : size_t(100 + (i * 37) % 3900);
    f.Head().length = uint16_t(len);
    f.Head().compressed = (i % 4 == 0);
    std::memcpy(f.Payload(), i % 4 == 0 ? z.data() : Text().data(), len);
    // Only the 20 head bytes and the used part of the payload go into the stream, so the next
    // frame or the garbage follows directly.
    stream.insert(stream.end(), f.data, f.data + 20 + len);
    if (i % 8 == 0) stream.insert(stream.end(), {'x', 'y', '$', 0x31});  // garbage
  }
  size_t frames = 0;
  for (auto _ : state) {
    // The same parser takes the whole stream in each pass. The stream ends with a complete frame,
    // as no garbage follows i = 63, so no partial frame is carried into the next pass.
    parser.Parse(stream.data(), stream.size(), [&](const uint8_t*, size_t) { ++frames; });
  }
  benchmark::DoNotOptimize(frames);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_ParseMixedStream);

// Times `uncompress -c` of the same text compressed with `compress -b16`.
void ReportUncompress() {
  if (access("/usr/bin/compress", X_OK) != 0 || access("/usr/bin/uncompress", X_OK) != 0) {
    std::printf("uncompress: not installed, no side-by-side figure\n");
    return;
  }
  // A writable array, since mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/dvbench.XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  std::string in = std::string(dir) + "/text", z = in + ".Z";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before compress reads it.
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(Text().data()), std::streamsize(Text().size()));
  std::string cmd = "compress -c -b16 " + in + " > " + z;
  if (system(cmd.c_str()) == 0) {
    std::string un = "uncompress -c " + z + " > /dev/null";
    double best = 1e9;
    // The fastest of five runs is kept, which filters out disturbance from other processes and a
    // cold file cache.
    for (int i = 0; i < 5; ++i) {
      double t0 = NowSec();
      if (system(un.c_str()) != 0) break;
      best = std::min(best, NowSec() - t0);
    }
    // Our decoder on the same text, best of 5.
    MLZW codec;
    Bytes zz(Text().size()), out(Text().size());
    int zn = codec.CompressBuf(Text().data(), int(Text().size()), zz.data(), int(zz.size()));
    double ours = 1e9;
    for (int i = 0; i < 5; ++i) {
      double t0 = NowSec();
      codec.Decompress(zz.data(), zn, out.data(), int(out.size()));
      ours = std::min(ours, NowSec() - t0);
    }
    // 4 MiB is 4 * 1.048576 = 4.194304 decimal MB, so a best time of 10 ms would print as 419
    // MB/s.
    std::printf("uncompress -c (4 MiB text, incl. process start): %.2f ms = %.0f MB/s\n",
                best * 1e3, 4.0 * 1.048576 / best);
    // A time ratio above 1 means that the in-process decoder was faster; the other side also pays
    // for a shell and a process start.
    std::printf("MLZW::Decompress same text: %.2f ms = %.0f MB/s; uncompress/ours time ratio %.2f\n",
                ours * 1e3, 4.0 * 1.048576 / ours, best / ours);
  }
  // Both files go first because rmdir removes only an empty directory.
  unlink(z.c_str());
  unlink(in.c_str());
  rmdir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before the benchmark flags are parsed, so the comparison is made whatever filter is
  // given.
  ReportUncompress();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
