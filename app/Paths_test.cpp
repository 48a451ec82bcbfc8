// Tests of the file locations: ProgramDir from the invocation path, SplitPath,
// and the paths derived with and without "KFConfig.ini" (re-read every call).
#include "app/Paths.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestTree.h"

namespace {

// Checks path splitting on literal paths and the derived locations against a temporary tree. The
// first group feeds invocation paths through the process-wide override, which has to be emptied
// again so that later tests see the real command line. The second group writes different config
// files into the tree's bin directory and compares complete path strings, so a missing slash or a
// wrongly chosen default shows up.
struct TDirCase {
  const char* invocation;
  const char* programDir;
};

class ProgramDirTest : public ::testing::TestWithParam<TDirCase> {
 protected:
  // Runs after each case, also after a failed one, so no invocation path leaks into the next test.
  ~ProgramDirTest() override { SetProgramPathForTest(""); }
};

TEST_P(ProgramDirTest, IsInvocationPathUpToLastSlash) {
  SetProgramPathForTest(GetParam().invocation);
  EXPECT_EQ(ProgramDir(), GetParam().programDir);
  EXPECT_EQ(ConfigFile(), std::string(GetParam().programDir) + "KFConfig.ini");
}

// "/dovizovu" yields an empty directory because its only slash is at index 0; "a/b.d/c/prog.x"
// shows that a dot in a directory name does not disturb the split.
INSTANTIATE_TEST_SUITE_P(
    Invocations, ProgramDirTest,
    ::testing::Values(TDirCase{"./dovizovu", "./"}, TDirCase{"/opt/x/dovizovu", "/opt/x/"},
                      TDirCase{"dovizovu", ""}, TDirCase{"/dovizovu", ""},
                      TDirCase{"./x", ""},  // 3 characters: nothing is split
                      TDirCase{"a/b.d/c/prog.x", "a/b.d/c/"},
                      TDirCase{"../bin/dovizovu", "../bin/"}));

TEST(SplitPathTest, SetsRootDirectoryNameAndExtension) {
  std::string root, dir, name, ext;
  SplitPath("/opt/x/dv.tar.gz", &root, &dir, &name, &ext);
  EXPECT_EQ(root, "/");
  EXPECT_EQ(dir, "opt/x/");
  EXPECT_EQ(name, "dv");
  EXPECT_EQ(ext, ".tar.gz");

  // Without a slash SplitPath does not write root and directory, so values left from the first
  // call would make the next check fail.
  root = dir = name = ext = "";
  SplitPath("dovizovu", &root, &dir, &name, &ext);
  EXPECT_EQ(root + dir, "");
  EXPECT_EQ(name, "dovizovu");
  EXPECT_EQ(ext, "");
}

TEST(ProgramDirTest, LongInvocationPathIsKeptWhole) {
  // Six parts of 60 letters plus a slash each, after the leading slash, make a directory of 1 + 6
  // * 61 = 367 characters.
  std::string dir = "/";
  for (int i = 0; i < 6; ++i) dir += std::string(60, char('a' + i)) + "/";
  SetProgramPathForTest(dir + "dovizovu");
  EXPECT_EQ(ProgramDir(), dir);
  SetProgramPathForTest("");
}

TEST(ProgramDirTest, RealCommandLineNamesThisTestProgram) {
  SetProgramPathForTest("");
  const std::string path = GetProgramPath();
  ASSERT_GE(path.size(), 9u);
  EXPECT_NE(path.find("_tests"), std::string::npos) << path;
  // When the path holds no slash, npos + 1 wraps to 0 and the expected directory is empty, as
  // ProgramDir gives it.
  EXPECT_EQ(ProgramDir(), path.substr(0, path.rfind('/') + 1));
}

class DerivedPathsTest : public ::testing::Test {
 protected:
  // The expectations need the program path to lie in this directory while tree_ exists; the
  // fixture itself sets no override.
  std::string Bin() const { return tree_.Root() + "/bin/"; }
  void WriteConfig(const std::string& text) { TTestTree::WriteFile(Bin() + "KFConfig.ini", text); }
  TTestTree tree_;
};

TEST_F(DerivedPathsTest, WithoutConfigFileUseOldDefaults) {
  EXPECT_EQ(LogDir(), Bin() + "../Log/SA018003/");
  EXPECT_EQ(LockFilePath("given/x.lck"), Bin() + "given/x.lck");
  EXPECT_EQ(ZixunIniFile(), Bin() + "../Upload/SA018003/zixun.ini");
  EXPECT_EQ(ZixunTmpIniFile(), Bin() + "../Upload/SA018003/zixunTmp.ini");
  EXPECT_EQ(ProductIniFile(), Bin() + "../Share/ZA018001/sysdata/kfinfo/product.ini");
}

TEST_F(DerivedPathsTest, EmptyConfigFileGivesTableDefaultsAndDvparam) {
  WriteConfig("");
  EXPECT_EQ(LogDir(), Bin() + "../Log/SA018003/");
  // The argument is ignored here, unlike in the test above: the file exists, so the built-in lock
  // file replaces the absent key.
  EXPECT_EQ(LockFilePath("given/x.lck"), Bin() + "../Share/ZA018001/dovizovu.lck");
  EXPECT_EQ(ZixunIniFile(), Bin() + "../Upload/SA018003/zixun.ini");
  EXPECT_EQ(ProductIniFile(), Bin() + "../Share/ZA018001/sysdata/kfinfo/dvparam.ini");
}

TEST_F(DerivedPathsTest, ConfigValuesAreReadAgainAtEveryCall) {
  WriteConfig("[APP_PATH]\r\nLogFilePath = logs/\r\nLockFile = run/a.lck\r\n"
              "ZixunIniPath = zx/\r\nProductIniPath = pr/\r\n");
  EXPECT_EQ(LogDir(), Bin() + "logs/");
  EXPECT_EQ(LockFilePath("given/x.lck"), Bin() + "run/a.lck");
  EXPECT_EQ(ZixunIniFile(), Bin() + "zx/zixun.ini");
  EXPECT_EQ(ZixunTmpIniFile(), Bin() + "zx/zixunTmp.ini");
  EXPECT_EQ(ProductIniFile(), Bin() + "pr/dvparam.ini");

  // The rewrite drops "ProductIniPath", so its directory returns to the default while the name
  // stays "dvparam.ini".
  WriteConfig("[APP_PATH]\r\nLogFilePath = other/\r\n");
  EXPECT_EQ(LogDir(), Bin() + "other/");
  EXPECT_EQ(ProductIniFile(), Bin() + "../Share/ZA018001/sysdata/kfinfo/dvparam.ini");
}

TEST_F(DerivedPathsTest, ValuesAreCutAt99Characters) {
  WriteConfig("[APP_PATH]\r\nLogFilePath = " + std::string(120, 'L') + "\r\n");
  // Of the 120 letters 99 remain; no slash is added to the cut value.
  EXPECT_EQ(LogDir(), Bin() + std::string(99, 'L'));
}

TEST_F(DerivedPathsTest, UnreadableConfigFileGivesDefaults) {
  // A directory in the place of the file exists but cannot be read as one.
  TTestTree::Mkdirs(Bin() + "KFConfig.ini");
  EXPECT_EQ(LogDir(), Bin() + "../Log/SA018003/");
  // "dvparam.ini" proves that the directory passed the existence check and that the defaults came
  // from the failed read, not from the branch for a missing file.
  EXPECT_EQ(ProductIniFile(), Bin() + "../Share/ZA018001/sysdata/kfinfo/dvparam.ini");
}

// Paths are pure text joined to the invocation directory, which need not exist; ".." is not
// resolved.
TEST(DerivedPathsNoTree, MissingProgramDirectoryGivesDefaults) {
  SetProgramPathForTest("/nonexistent-dv-dir/sub/dovizovu");
  EXPECT_EQ(LogDir(), "/nonexistent-dv-dir/sub/../Log/SA018003/");
  EXPECT_EQ(LockFilePath("../l.lck"), "/nonexistent-dv-dir/sub/../l.lck");
  SetProgramPathForTest("");
}

}  // namespace
