// MFile result codes and edge cases, the record appender, the directory-chain
// creator, the atomic replacement and the whole-file reader.
#include "utilib/MFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "utilib/Clock.h"
#include "utilib/FileLock.h"

namespace {

// Runs each file test in a fresh temporary directory that is removed afterwards, so tests can use
// short fixed names without meeting each other's files. Put writes through the standard library
// and Content reads through ReadWholeFile, so a fault in that reader would show in many tests. The
// tests check result codes as well as the state left on disk, including what must not appear after
// a refusal. The short-name and clock tests need no directory and stand outside the fixture.
class MFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/mfiletest.XXXXXX";
    // mkdtemp overwrites the six X in place, so pattern holds the real name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Content(const std::string& name) const {
    std::string text;
    EXPECT_EQ(ReadWholeFile(Path(name), &text), 0);
    return text;
  }
  void Put(const std::string& name, const std::string& text) const {
    // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
    // file closed before Put returns.
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  bool IsDir(const std::string& name) const {
    struct stat st;
    return stat(Path(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::string dir_;
};

TEST_F(MFileTest, ExistsRemoveRename) {
  Put("a", "x");
  EXPECT_EQ(MFile::Exists(Path("a").c_str()), 0);  // 0 means present
  EXPECT_EQ(MFile::Exists(Path("b").c_str()), -1);
  EXPECT_EQ(MFile::Rename(Path("a").c_str(), Path("b").c_str()), 1);
  EXPECT_EQ(MFile::Exists(Path("b").c_str()), 0);
  EXPECT_EQ(MFile::Rename(Path("a").c_str(), Path("c").c_str()), -1);
  EXPECT_EQ(MFile::Remove(Path("b").c_str()), 1);
  EXPECT_EQ(MFile::Remove(Path("b").c_str()), -1);
}

TEST_F(MFileTest, OpenOfMissingFileCreatesNothing) {
  MFile f;
  // 14 is binary 1110: the low bits 2 ask for read-write, the upper bits are the ignored sharing
  // request.
  EXPECT_EQ(f.Open(Path("none").c_str(), 14), -3);
  EXPECT_EQ(f.GetLastError(), ENOENT);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(MFile::Exists(Path("none").c_str()), -1);
  EXPECT_EQ(f.GetLength(), -2);
  EXPECT_EQ(f.SetLength(3), -2);
  // The null buffer is harmless because the closed check comes before the system call.
  EXPECT_EQ(f.Read(nullptr, 0), -1);
}

TEST_F(MFileTest, InvalidAccessBitsRefusedWithoutTouchingTheFile) {
  // Each value has both low bits set: 7 is 4 + 3, 11 is 8 + 3, 15 is 12 + 3.
  for (unsigned mode : {3u, 7u, 11u, 15u}) {
    MFile f;
    EXPECT_EQ(f.Open(Path("none").c_str(), mode), -1) << mode;
    // Still 0 because the mode is refused before any system call could fail.
    EXPECT_EQ(f.GetLastError(), 0) << mode;
  }
  EXPECT_EQ(MFile::Exists(Path("none").c_str()), -1);
}

TEST_F(MFileTest, ModesGiveTheirAccess) {
  Put("f", "hello");
  // Modes 4 and 12 reduce to 0 (read), 13 to 1 (write) and 14 to 2 (both).
  struct TCase {
    unsigned mode;
    bool canRead, canWrite;
  } cases[] = {{0, true, false}, {4, true, false}, {12, true, false}, {13, false, true},
               {14, true, true}};
  for (const TCase& c : cases) {
    MFile f;
    ASSERT_EQ(f.Open(Path("f").c_str(), c.mode), 1) << c.mode;
    EXPECT_EQ(f.Path(), Path("f"));
    char b;
    EXPECT_EQ(f.Read(&b, 1) == 1, c.canRead) << c.mode;
    // A successful read has moved the position to 1. Writing "h" there would give "hhllo"; at 0 it
    // puts the same letter back, so the final content check holds for every mode.
    f.Seek(0, SEEK_SET);
    EXPECT_EQ(f.Write("h", 1) == 1, c.canWrite) << c.mode;
  }
  EXPECT_EQ(Content("f"), "hello");
}

TEST_F(MFileTest, CreateKeepsExistingContent) {
  Put("f", "keep me");
  MFile f;
  ASSERT_EQ(f.Create(Path("f").c_str()), 1);
  EXPECT_EQ(f.GetLength(), 7);
  f.Close();
  EXPECT_EQ(Content("f"), "keep me");
  ASSERT_EQ(f.Create(Path("new").c_str(), 14), 1);
  EXPECT_EQ(f.GetLength(), 0);
  // Only the file itself is created, not missing parent directories.
  EXPECT_EQ(f.Create(Path("nodir/new").c_str()), -3);
  EXPECT_EQ(f.GetLastError(), ENOENT);
}

TEST_F(MFileTest, LengthPositionAndTimes) {
  MFile f;
  ASSERT_EQ(f.Create(Path("f").c_str()), 1);
  EXPECT_EQ(f.WriteFull("0123456789", 10), 10);
  EXPECT_EQ(f.Seek(4, SEEK_SET), 4);
  EXPECT_EQ(f.GetLength(), 10);
  EXPECT_EQ(f.GetPosition(), 4);  // GetLength puts the position back
  // Position 4 lies inside the 6 remaining bytes, and SetLength has to put it back after its own
  // seeks.
  EXPECT_EQ(f.SetLength(6), 1);
  EXPECT_EQ(f.GetPosition(), 4);
  EXPECT_EQ(f.GetLength(), 6);
  EXPECT_EQ(f.SetLength(20), 1);
  EXPECT_EQ(f.GetLength(), 20);
  EXPECT_EQ(f.Seek(-1, SEEK_SET), -1);
  EXPECT_EQ(f.GetLastError(), EINVAL);
  EXPECT_GT(f.GetModifyTime(), 0);
  EXPECT_GT(f.GetChangeTime(), 0);
  EXPECT_GT(f.GetAccessTime(), 0);
  char buf[8];
  f.Seek(0, SEEK_SET);
  EXPECT_EQ(f.ReadFull(buf, 8), 8);
  // The file now has 6 digits followed by 14 zero bytes from the growth to 20, so the last two of
  // the 8 bytes read are zeros and are left out of the comparison.
  EXPECT_EQ(std::string(buf, 6), "012345");
}

TEST_F(MFileTest, DescriptorZeroCountsAsOpen) {
  // Keeps standard input so that it can be put back at the end. With 0 closed, the next open gets
  // the lowest free number, which is 0; Put uses it briefly and frees it again before the MFile
  // opens.
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  Put("f", "x");
  {
    MFile f;
    ASSERT_EQ(f.Open(Path("f").c_str(), 0), 1);
    EXPECT_EQ(f.Descriptor(), 0);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Close(), 1);
    EXPECT_FALSE(f.IsOpen());
    // F_GETFD fails on a descriptor that is not open, which shows that Close did not take 0 for
    // "no file".
    EXPECT_EQ(fcntl(0, F_GETFD), -1);  // really closed
  }
  dup2(saved, 0);
  close(saved);
}

TEST_F(MFileTest, AppendToFileAddsCrLf) {
  const std::string file = Path("log");
  EXPECT_EQ(AppendToFile(file.c_str(), "abc", 3), 0);
  EXPECT_EQ(Content("log"), "abc\r\n");
  // Uses the string overload. Text that already ends in CR LF still gets its own line end, hence
  // the empty line in the result.
  EXPECT_EQ(AppendToFile(file, std::string("de\r\n")), 0);
  EXPECT_EQ(Content("log"), "abc\r\nde\r\n\r\n");
  EXPECT_EQ(AppendToFile(Path("nodir/log").c_str(), "x", 1), -1);
}

TEST_F(MFileTest, ConcurrentAppendsNeverInterleave) {
  const std::string file = Path("log");
  const int kThreads = 8, kRecords = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Letter and length both identify the writer: thread 2 writes 302 times 'c'. A record mixed
      // with another would fail in one or the other.
      std::string record(300 + t, char('a' + t));
      for (int i = 0; i < kRecords; ++i) AppendToFile(file, record);
    });
  }
  for (auto& th : threads) th.join();
  std::string text = Content("log");
  std::vector<int> counts(kThreads, 0);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(at, end - at);
    int t = line[0] - 'a';
    ASSERT_TRUE(t >= 0 && t < kThreads);
    ASSERT_EQ(line, std::string(300 + t, char('a' + t)));
    ++counts[t];
    at = end + 2;
  }
  // Whole lines alone would not reveal a lost record; the counts do.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[t], kRecords);
}

TEST_F(MFileTest, CreateDirectoriesMakesTheChain) {
  EXPECT_EQ(CreateDirectories(Path("a/b/c/").c_str()), 0);
  EXPECT_TRUE(IsDir("a") && IsDir("a/b") && IsDir("a/b/c"));
  EXPECT_EQ(CreateDirectories(Path("a/b/c").c_str()), 0);  // exists already
  EXPECT_EQ(CreateDirectories(Path("a//d//").c_str()), 0);
  EXPECT_TRUE(IsDir("a/d"));
  Put("file", "x");
  // The parent exists but is a regular file, so the recursion reports success for it and the
  // second mkdir is what fails.
  EXPECT_EQ(CreateDirectories(Path("file/sub").c_str()), -1);
  // Long paths have no fixed limit.
  std::string deep = "deep";
  // Thirty levels below "deep" make a relative path of 534 characters and a recursion just as
  // deep.
  for (int i = 0; i < 30; ++i) deep += "/level" + std::to_string(i) + std::string(10, 'x');
  EXPECT_EQ(CreateDirectories(Path(deep).c_str()), 0);
  EXPECT_TRUE(IsDir(deep));
}

TEST(CreateDirectories, ShortNamesAreLeftAlone) {
  // Relative one-character names: nothing is made in the working directory.
  for (const char* path : {"x/", "x", "/", "", "y//"}) {
    // "x/" and "y//" shrink to one character once the trailing slashes are dropped, which returns
    // 0 before any mkdir.
    EXPECT_EQ(CreateDirectories(path), 0) << path;
  }
  EXPECT_EQ(MFile::Exists("x"), -1);
  EXPECT_EQ(MFile::Exists("y"), -1);
}

TEST(TodayYmd, UsesTheClock) {
  MScopedFakeClock clock;
  clock->SetLocal(2024, 3, 1, 0, 0, 1);
  // Year * 10000 + month * 100 + day, so March 1 keeps its zeros as 0301.
  EXPECT_EQ(TodayYmd(), 20240301);
  clock->SetLocal(2023, 12, 31, 23, 59, 59);
  EXPECT_EQ(TodayYmd(), 20231231);
}

TEST_F(MFileTest, ReplaceFileContentKeepsModeAndFollowsLinks) {
  Put("t", "old");
  // An unusual mode, so that it can only come from copying the old file's permissions and not from
  // the creation mode under a common umask.
  ASSERT_EQ(chmod(Path("t").c_str(), 0604), 0);
  ASSERT_EQ(symlink(Path("t").c_str(), Path("l").c_str()), 0);  // absolute link
  ASSERT_EQ(ReplaceFileContent(Path("l"), "new content", 11), 0);
  EXPECT_EQ(Content("t"), "new content");
  struct stat st;
  ASSERT_EQ(lstat(Path("l").c_str(), &st), 0);
  // The link must survive; renaming over it would have left a regular file here.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(Path("t").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // A missing file is created; an empty content gives an empty file.
  EXPECT_EQ(ReplaceFileContent(Path("fresh"), "", 0), 0);
  EXPECT_EQ(Content("fresh"), "");
  // Failures leave no temporary file and keep errno.
  mkdir(Path("d").c_str(), 0755);
  errno = 0;
  // Refused by the file type check, before a temporary file is made.
  EXPECT_EQ(ReplaceFileContent(Path("d"), "x", 1), -1);
  EXPECT_EQ(errno, EISDIR);
  // Here creating the temporary file fails, because its directory is missing.
  EXPECT_EQ(ReplaceFileContent(Path("nodir/f"), "x", 1), -1);
  EXPECT_EQ(errno, ENOENT);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++entries;
  // A forgotten temporary file would raise this count.
  EXPECT_EQ(entries, 4);  // t, l, fresh, d
}

TEST_F(MFileTest, ReadWholeFile) {
  std::string big(100000, 'q');
  // A zero byte at the end shows that the content is measured by bytes read and not as a C string.
  big[99999] = '\0';
  Put("big", big);
  std::string out = "stale";
  EXPECT_EQ(ReadWholeFile(Path("big"), &out), 0);
  EXPECT_EQ(out, big);
  EXPECT_EQ(ReadWholeFile(Path("none"), &out), -1);
  mkdir(Path("d").c_str(), 0755);
  // A directory can be opened for reading, but read fails on it, so this covers the error path
  // after a successful open.
  EXPECT_EQ(ReadWholeFile(Path("d"), &out), -1);
}

TEST_F(MFileTest, FileMutexSharedAcrossSpellings) {
  Put("f", "x");
  // A relative link, so it has to be resolved from the directory it lies in.
  ASSERT_EQ(symlink("f", Path("link").c_str()), 0);
  std::mutex& m = FileMutex(Path("f"));
  // Addresses are compared because two spellings exclude each other only if they yield the same
  // mutex object.
  EXPECT_EQ(&m, &FileMutex(dir_ + "/./f"));
  EXPECT_EQ(&m, &FileMutex(dir_ + "//f"));
  EXPECT_EQ(&m, &FileMutex(Path("link")));
  EXPECT_NE(&m, &FileMutex(Path("other")));
  // The same must hold for relative names of a file that does not exist.
  EXPECT_EQ(&FileMutex("././no-such-file.ini"), &FileMutex("no-such-file.ini"));
  EXPECT_EQ(&FileMutex("./no-such-file.ini"), &FileMutex("no-such-file.ini"));
}

// The first appends to a new daily log used to take another mutex than the
// later ones (the key changed once the file existed), so entries interleaved.
TEST_F(MFileTest, FileMutexKeepsItsKeyWhenTheFileAppears) {
  // "sub" has to exist, or the system could not resolve "sub/.." in the path.
  mkdir(Path("sub").c_str(), 0755);
  const std::string viaDots = dir_ + "/sub/../new.log";
  std::mutex& before = FileMutex(viaDots);
  Put("new.log", "x");
  EXPECT_EQ(&before, &FileMutex(viaDots));
  EXPECT_EQ(&before, &FileMutex(Path("new.log")));
}

}  // namespace
