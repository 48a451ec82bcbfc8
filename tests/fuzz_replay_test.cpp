// Replays every kept fuzz input (the regressions of each target and its seed
// corpus) through the same target bodies the libFuzzer programs run, so the
// faults the fuzzers found stay fixed in the ordinary build. A target that
// detects a broken property aborts, which fails the test program.
#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Paths.h"
#include "tests/fuzz/targets/EtcMenu.h"
#include "tests/fuzz/targets/Framing.h"
#include "tests/fuzz/targets/Index.h"
#include "tests/fuzz/targets/Ini.h"
#include "tests/fuzz/targets/Lzw.h"
#include "tests/fuzz/targets/Products.h"

namespace {

struct TTarget {
  const char* name;
  void (*run)(const uint8_t*, size_t);
};

const TTarget kTargets[] = {
    {"framing", FuzzFraming}, {"lzw", FuzzLzw},     {"ini", FuzzIni},
    {"products", FuzzProducts}, {"index", FuzzIndex}, {"etcmenu", FuzzEtcMenu},
};

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzReplayTest : public testing::TestWithParam<TTarget> {
 protected:
  void SetUp() override {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) cwd_ = buf;
  }
  void TearDown() override {
    SetProgramPathForTest("");
    if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) perror("chdir");
  }
  std::string cwd_;
};

TEST_P(FuzzReplayTest, KeptInputsPass) {
  const std::string base = std::string(DV_SOURCE_DIR) + "/tests/fuzz/";
  std::vector<std::string> files = FilesIn(base + "regressions/" + GetParam().name);
  std::vector<std::string> seeds = FilesIn(base + "corpus/" + GetParam().name);
  ASSERT_FALSE(seeds.empty()) << "no seed corpus for " << GetParam().name;
  files.insert(files.end(), seeds.begin(), seeds.end());
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    GetParam().run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<TTarget>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
