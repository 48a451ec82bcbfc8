// MIniFile parsing, lookups and byte-exact rewrites, and the one-shot
// helpers on real files: missing and hostile files, permissions, symbolic
// links and concurrent writers.
#include "utilib/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "utilib/MFile.h"

namespace {

// Returns the text even when the read fails, since a fatal ASSERT cannot be used in a function
// that returns a value; the failure is recorded with the path and the caller's comparison then
// fails as well.
std::string Slurp(const std::string& path) {
  std::string text;
  EXPECT_EQ(ReadWholeFile(path, &text), 0) << path;
  return text;
}

// Binary mode keeps CR LF, lone CR and NUL bytes exactly as given. The stream closes when the
// function returns, so the file can be opened again straight after the call.
void Spit(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Gives each test a fresh directory, so fixed names such as "missing" start out absent and tests
// running in parallel do not meet.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, so it
    // needs this writable string, and dir_ may be taken from it only after the call.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/initest.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// Runs one change purely in memory: Parse instead of Open, Serialize instead of Close. SetString
// must report 1 even when the new value equals the old one, as several rows of kRewrites do.
std::string Rewritten(const std::string& text, const char* section, const char* key,
                      const char* value) {
  MIniFile ini;
  EXPECT_EQ(ini.Parse(text.data(), text.size()), 1);
  EXPECT_EQ(ini.SetString(section, key, value), 1);
  return ini.Serialize();
}

// ---------------------------------------------------------------- lookups

struct TLookupCase {
  // Printed when a row fails; the loops over the tables have no other way to tell which row it
  // was.
  const char* what;
  std::string text;
  const char* section;
  const char* key;
  std::string expected;  // "DEF" is the default passed in
};

// 45 characters over the 255 limit on values. It has to stay above both tables: objects in one
// source file are initialised in order of definition, and kRewrites keeps a pointer into this
// string.
const std::string kLongValue(300, 'v');

// An empty section name addresses the keys before the first header. In "a=1\rjunk=5\nb=2" the CR
// ends the value of a, the bytes up to the LF are carried along as plain text, and parsing resumes
// after the LF; so junk yields DEF while b yields 2. A tab also ends a value, but a new element
// may start right behind it.
const TLookupCase kLookups[] = {
    {"plain key", "[s]\r\nk=v\r\n", "s", "k", "v"},
    {"blanks around name and value cut", "[s]\r\n  my key  =  some value  \r\n", "s", "my key",
     "some value"},
    {"names ignore ASCII case", "[Sec]\r\nKey=1\r\n", "sEC", "kEY", "1"},
    {"missing section", "[s]\r\nk=v\r\n", "t", "k", "DEF"},
    {"missing key", "[s]\r\nk=v\r\n", "s", "x", "DEF"},
    {"empty value is empty, not default", "[s]\r\nk=\r\n", "s", "k", ""},
    {"root section before first header", "r=0\r\n[s]\r\nk=v\r\n", "", "r", "0"},
    {"root key not in named section", "r=0\r\n[s]\r\nk=v\r\n", "s", "r", "DEF"},
    {"header with blanks names same section", "[Info]\r\na=1\r\n[ INFO ]\r\nb=2\r\n", "info",
     "b", "2"},
    {"duplicate header continues first", "[Info]\r\na=1\r\n[x]\r\n[INFO]\r\nb=2\r\n", "Info", "a",
     "1"},
    {"later duplicate key wins", "a=1\r\na=2\r\n", "", "a", "2"},
    {"tab ends a value", "a=1\tb=2\r\n", "", "a", "1"},
    {"text after tab is a new element", "a=1\tb=2\r\n", "", "b", "2"},
    {"semicolon starts a comment", "a=Value ;note\r\n", "", "a", "Value"},
    {"comment line ignored", ";a=1\r\n", "", "a", "DEF"},
    {"CR hides the rest of the line", "a=1\rjunk=5\nb=2\r\n", "", "junk", "DEF"},
    {"line after CR..LF is read", "a=1\rjunk=5\nb=2\r\n", "", "b", "2"},
    {"value may hold = and [", "k=a=b[c]\r\n", "", "k", "a=b[c]"},
    {"line without = dropped", "junk\r\nk=v\r\n", "", "junk", "DEF"},
    {"broken header dropped, keys stay in root", "[s\r\nk=v\r\n", "", "k", "v"},
    {"value at end without line end", "[s]\r\nk=last", "s", "k", "last"},
    {"LF-only line ends", "[s]\nk=v\nj=w\n", "s", "j", "w"},
    {"value cut to 255", "k=" + kLongValue + "\r\n", "", "k", std::string(255, 'v')},
};

// A failed parse ends the test, while a wrong value only marks its row and lets the others run.
// DEF differs from the empty string, which is how the row with an empty value tells a present key
// from a missing one.
TEST(IniLookup, Table) {
  for (const TLookupCase& c : kLookups) {
    MIniFile ini;
    ASSERT_EQ(ini.Parse(c.text.data(), c.text.size()), 1) << c.what;
    EXPECT_EQ(ini.GetString(c.section, c.key, "DEF"), c.expected) << c.what;
  }
}

// The default stands in for a missing entry only, not for a value that is no number: "abc" and the
// empty value give 0, not 42. In base ten "0x10" stops at the x and gives 0, and "12abc" gives 12.
TEST(IniLookup, GetIntFollowsStrtolBaseTen) {
  const std::string text = "[n]\r\nempty=\r\nhex=0x10\r\nmixed=12abc\r\nneg= -7\r\nword=abc\r\n";
  MIniFile ini;
  ASSERT_EQ(ini.Parse(text.data(), text.size()), 1);
  EXPECT_EQ(ini.GetInt("n", "empty", 42), 0);
  EXPECT_EQ(ini.GetInt("n", "hex", 42), 0);
  EXPECT_EQ(ini.GetInt("n", "mixed", 42), 12);
  EXPECT_EQ(ini.GetInt("n", "neg", 42), -7);
  EXPECT_EQ(ini.GetInt("n", "word", 42), 0);
  EXPECT_EQ(ini.GetInt("n", "missing", 42), 42);
  EXPECT_EQ(ini.GetInt("none", "missing", -5), -5);
}

TEST(IniLookup, DuplicateHeaderKeysAllUnderFirstSection) {
  const std::string text = "[Info]\r\na=1\r\n[other]\r\nx=0\r\n[INFO]\r\nb=2\r\n";
  MIniFile ini;
  ASSERT_EQ(ini.Parse(text.data(), text.size()), 1);
  // Three headers must give two sections, because [INFO] matches [Info]. The count is asserted
  // before indexing so that a wrong parse cannot read past the end of the vector.
  ASSERT_EQ(ini.Sections().size(), 2u);
  EXPECT_EQ(ini.Sections()[0].name, "Info");
  ASSERT_EQ(ini.Sections()[0].keys.size(), 2u);
  EXPECT_EQ(ini.Sections()[0].keys[1].name, "b");
}

// --------------------------------------------------------------- rewrites

struct TRewriteCase {
  const char* what;
  std::string before;
  const char* section;
  const char* key;
  // Goes to SetString as it stands, so the characters must outlive the table; the row with the
  // long value points into kLongValue.
  const char* value;
  std::string after;
};

// 1503 bytes: the semicolon, 1500 letters and CR LF. Like kLongValue it must be defined before the
// table that uses it.
const std::string kLongComment = ";" + std::string(1500, 'c') + "\r\n";

// Serialize writes each key as "name = value", including keys the change did not touch: setting a
// also turns "b =  2  " into "b = 2". Other text is copied byte for byte, though blanks cut from a
// value are lost, so "Value ;note" becomes "Value;note". A line end is added only where the next
// element would otherwise share the line: "k=v\n" keeps its lone LF, while "[s]" gains CR LF
// before "[t]".
const TRewriteCase kRewrites[] = {
    {"new section into empty file", "", "version", "mainver", "3",
     "[version]\r\nmainver = 3\r\n"},
    {"value with trailing comment", "Name=Value ;note\r\n", "", "Name", "Value",
     "Name = Value;note\r\n"},
    {"leading blank of a key line kept", "[s]\r\n k=v\r\n", "s", "k", "v", "[s]\r\n k = v\r\n"},
    {"unchanged value still normalised", "[s]\r\na=1\r\nb =  2  \r\n", "s", "a", "1",
     "[s]\r\na = 1\r\nb = 2\r\n"},
    {"value replaced in place", "[s]\r\na=1\r\nb=2\r\n", "s", "a", "9",
     "[s]\r\na = 9\r\nb = 2\r\n"},
    {"root key appended before first header", "r=1\r\n[s]\r\nk=v\r\n", "", "n", "2",
     "r = 1\r\nn = 2\r\n[s]\r\nk = v\r\n"},
    {"key appended behind blank lines and comments of the last key",
     "[a]\r\nx=1\r\n\r\n;c\r\n[b]\r\ny=2\r\n", "a", "z", "3",
     "[a]\r\nx = 1\r\n\r\n;c\r\nz = 3\r\n[b]\r\ny = 2\r\n"},
    {"key into section without keys", "[a]\r\n;c\r\n[b]\r\n", "a", "k", "1",
     "[a]\r\n;c\r\nk = 1\r\n[b]\r\n"},
    {"duplicate header folded into first", "[Info]\r\na=1\r\n[ INFO ]\r\nb=2\r\n", "info", "a",
     "1", "[Info]\r\na = 1\r\nb = 2\r\n"},
    {"duplicate key line merged", "a=1\r\na=2\r\n", "", "a", "2", "a = 2\r\n"},
    {"tab-terminated value", "a=1\tb=2\r\n", "", "a", "1", "a = 1\tb = 2\r\n"},
    {"text after CR kept verbatim", "a=1\rjunk=5\nb=2\r\n", "", "b", "2",
     "a = 1\rjunk=5\nb = 2\r\n"},
    {"broken lines kept verbatim", "junk\r\n[s\r\n[t]\r\nk=v\r\n", "t", "k", "w",
     "junk\r\n[s\r\n[t]\r\nk = w\r\n"},
    {"long comment block survives whole", "[s]\r\n" + kLongComment + "k=v\r\n" + kLongComment,
     "s", "k", "v", "[s]\r\n" + kLongComment + "k = v\r\n" + kLongComment},
    {"key after last line without line end gets CR LF", "[s]\r\nk=v", "s", "n", "1",
     "[s]\r\nk = v\r\nn = 1\r\n"},
    {"key after trailing comment without line end", "[s]\r\nk=v ;c", "s", "n", "1",
     "[s]\r\nk = v;c\r\nn = 1\r\n"},
    {"section after header without line end", "[s]", "t", "n", "1", "[s]\r\n[t]\r\nn = 1\r\n"},
    {"section after stray text without line end", "junk", "t", "n", "1",
     "junk\r\n[t]\r\nn = 1\r\n"},
    {"section after a last line ended by LF only", "k=v\n", "t", "n", "1",
     "k = v\n[t]\r\nn = 1\r\n"},
    {"name keeps its first spelling", "[Sec]\r\nKey=1\r\n", "SEC", "KEY", "2",
     "[Sec]\r\nKey = 2\r\n"},
    {"value cut to 255", "", "s", "k", kLongValue.c_str(),
     "[s]\r\nk = " + std::string(255, 'v') + "\r\n"},
    {"value cannot inject lines", "", "s", "k", "a\r\n[evil]\r\nx=1", "[s]\r\nk = a\r\n"},
};

// Checks each row twice: the exact bytes, then that a second parse of those bytes finds the value
// that was set.
TEST(IniRewrite, Table) {
  for (const TRewriteCase& c : kRewrites) {
    std::string after = Rewritten(c.before, c.section, c.key, c.value);
    EXPECT_EQ(after, c.after) << c.what;
    // What was written reads back with the value set.
    MIniFile again;
    ASSERT_EQ(again.Parse(after.data(), after.size()), 1);
    std::string expected = c.value;
    // Applies the same cuts as SetString: first at a line break, then at 255 characters.
    // "a\r\n[evil]\r\nx=1" is expected back as "a". Without a line break find_first_of gives npos
    // and substr keeps the whole text.
    expected = expected.substr(0, expected.find_first_of("\r\n")).substr(0, 255);
    EXPECT_EQ(again.GetString(c.section, c.key, "DEF"), expected) << c.what;
  }
}

// Each value is s * 10 + k, unique over the file, so a key that lands in the wrong section shows
// up as a wrong number. Only key1 of sec2, formerly 21, may change.
TEST(IniRewrite, LongCommentKeepsEverySectionAndKey) {
  std::string text;
  for (int s = 0; s < 5; ++s) {
    text += "[sec" + std::to_string(s) + "]\r\n" + kLongComment;
    for (int k = 0; k < 4; ++k) text += "key" + std::to_string(k) + "=" + std::to_string(s * 10 + k) + "\r\n" + kLongComment;
  }
  MIniFile ini;
  ASSERT_EQ(ini.Parse(text.data(), text.size()), 1);
  ASSERT_EQ(ini.SetString("sec2", "key1", "x"), 1);
  std::string out = ini.Serialize();
  MIniFile again;
  ASSERT_EQ(again.Parse(out.data(), out.size()), 1);
  ASSERT_EQ(again.Sections().size(), 5u);
  for (int s = 0; s < 5; ++s) {
    for (int k = 0; k < 4; ++k) {
      std::string sec = "sec" + std::to_string(s), key = "key" + std::to_string(k);
      std::string want = (s == 2 && k == 1) ? "x" : std::to_string(s * 10 + k);
      EXPECT_EQ(again.GetString(sec.c_str(), key.c_str(), "DEF"), want);
    }
  }
  size_t comments = 0;
  // Moving on by one byte is enough to count each block once, since a match must begin with a
  // semicolon and a block holds just one.
  for (size_t at = out.find(kLongComment); at != std::string::npos;
       at = out.find(kLongComment, at + 1))
    ++comments;
  // Five sections, each with one comment behind the header and one behind each of its four keys: 5
  // * (1 + 4) = 25.
  EXPECT_EQ(comments, 25u);
}

// A repeated header hands its text to the first one; the rewrite used to
// put that text on the key line before it, so "b" came back as "xb".
TEST(IniRewrite, TextMovedByARepeatedHeaderDoesNotJoinAKey) {
  // The input stops right after the last x on purpose: that text has no line end of its own, so
  // after it moves to the first [s] it could run into whatever is written next.
  const std::string text = "a=1\n[s]x\nb=3\n[s]x";
  MIniFile ini;
  ASSERT_EQ(ini.Parse(text.data(), text.size()), 1);
  // Looked up before the rewrite as well, so that a failure further down points to Serialize and
  // not to Parse.
  ASSERT_EQ(ini.GetString("s", "b", "DEF"), "3");
  const std::string out = ini.Serialize();
  MIniFile again;
  ASSERT_EQ(again.Parse(out.data(), out.size()), 1);
  EXPECT_EQ(again.GetString("", "a", "DEF"), "1");
  EXPECT_EQ(again.GetString("s", "b", "DEF"), "3");
  EXPECT_EQ(again.GetString("s", "xb", "DEF"), "DEF");
}

// ------------------------------------------------------------ on real files

TEST_F(IniFileTest, VersionExampleWritesFourLines) {
  // The file has to be created first, because WriteIniString only changes existing ones. Each call
  // is a full cycle of open, change and replace, so the later writes also show that the section is
  // reused and the earlier keys survive.
  const std::string file = Path("version.ini");
  MFile f;
  ASSERT_EQ(f.Create(file.c_str()), 1);
  f.Close();
  EXPECT_EQ(WriteIniString("version", "mainver", "3", file.c_str()), 1);
  EXPECT_EQ(WriteIniString("version", "childver", "1", file.c_str()), 1);
  EXPECT_EQ(WriteIniString("version", "buildno", "89", file.c_str()), 1);
  EXPECT_EQ(Slurp(file), "[version]\r\nmainver = 3\r\nchildver = 1\r\nbuildno = 89\r\n");
  EXPECT_EQ(ReadIniInt("VERSION", "BuildNo", 0, file.c_str()), 89);
}

TEST_F(IniFileTest, WriteNeverCreatesAFile) {
  const std::string file = Path("missing.ini");
  EXPECT_EQ(WriteIniString("s", "k", "v", file.c_str()), -1);
  // Exists returns 0 for a file that is there, so a nonzero result means absent. It is tested
  // after each call, to show which of the two forms created a file.
  EXPECT_NE(MFile::Exists(file.c_str()), 0);
  EXPECT_EQ(WriteIniText(file, "s", "k", "v"), -1);
  EXPECT_NE(MFile::Exists(file.c_str()), 0);
}

TEST_F(IniFileTest, ReadIniStringBoundsTheOutput) {
  const std::string file = Path("a.ini");
  Spit(file, "[s]\r\nk=abcdef\r\n");
  char out[8];
  // The X filling reveals writes beyond the allowed size. With size 4 the call may store "abc" and
  // the NUL in out[0] to out[3], and out[4] must still be X.
  memset(out, 'X', sizeof out);
  EXPECT_EQ(ReadIniString("s", "k", "", out, 4, file.c_str()), 1);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], 'X');
  memset(out, 'X', sizeof out);
  // Size 0 leaves no room even for the NUL, so the buffer must stay untouched while the call still
  // returns 1.
  EXPECT_EQ(ReadIniString("s", "k", "", out, 0, file.c_str()), 1);
  EXPECT_EQ(out[0], 'X');
  EXPECT_EQ(ReadIniString("s", "none", "dflt", out, sizeof out, file.c_str()), 1);
  EXPECT_STREQ(out, "dflt");
  // This limit counts characters without a terminator: 2 gives two characters, whereas a size of 4
  // above gave three.
  EXPECT_EQ(ReadIniText(file, "s", "k", "", 2), "ab");
  EXPECT_EQ(ReadIniText(file, "s", "k", ""), "abcdef");
  EXPECT_EQ(ReadIniNumber(file, "s", "none", 7), 7);
}

// The rewrite puts a new file in place of the old one, so the mode must be carried over explicitly
// or it would fall back to that of a newly made file.
TEST_F(IniFileTest, RewriteKeepsPermissions) {
  const std::string file = Path("perm.ini");
  Spit(file, "[s]\r\nk=1\r\n");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(WriteIniString("s", "k", "2", file.c_str()), 1);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the permission bits together with
  // setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Slurp(file), "[s]\r\nk = 2\r\n");
}

TEST_F(IniFileTest, RewriteThroughSymlinkReplacesTarget) {
  const std::string target = Path("real.ini");
  const std::string link = Path("link.ini");
  Spit(target, "[s]\r\nk=1\r\n");
  // A relative target is resolved from the directory of the link, not from the working directory,
  // so the rewrite has to follow it that way.
  ASSERT_EQ(symlink("real.ini", link.c_str()), 0);  // relative link
  ASSERT_EQ(WriteIniString("s", "k", "2", link.c_str()), 1);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not show whether the link had
  // been replaced by a regular file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Slurp(target), "[s]\r\nk = 2\r\n");
  // No temporary file is left behind.
  int entries = 0;
  // The iterator skips the dot entries, so just the link and its target are counted. The cast to
  // void silences the warning about the unused variable.
  for (auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++entries;
  EXPECT_EQ(entries, 2);
}

// Open asks for read and write access, so a file with mode 0444 cannot even be read through these
// helpers: the result is the default 5, not the stored 1.
TEST_F(IniFileTest, UnwritableFileGivesDefaultAndIsNotWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
  const std::string file = Path("ro.ini");
  Spit(file, "[s]\r\nk=1\r\n");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  EXPECT_EQ(ReadIniInt("s", "k", 5, file.c_str()), 5);
  EXPECT_EQ(WriteIniString("s", "k", "2", file.c_str()), -1);
  EXPECT_EQ(Slurp(file), "[s]\r\nk=1\r\n");
}

// The file itself stays writable, so opening and parsing succeed and the failure comes only at the
// write-back, which needs to create a file in the directory.
TEST_F(IniFileTest, FailedWriteBackLeavesFileUnchanged) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  const std::string sub = Path("locked");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  const std::string file = sub + "/a.ini";
  Spit(file, "[s]\r\nk=1\r\n");
  ASSERT_EQ(chmod(sub.c_str(), 0555), 0);  // no temporary file can be made
  EXPECT_EQ(WriteIniString("s", "k", "2", file.c_str()), -1);
  EXPECT_EQ(Slurp(file), "[s]\r\nk=1\r\n");
  // Write permission must return before TearDown, which could not delete a.ini from a directory
  // with mode 0555. The checks since the chmod are EXPECTs, so this line is reached even when they
  // fail.
  chmod(sub.c_str(), 0755);
}

// 24 threads write 20 keys each into one file, 480 in all. Each has its own section, so a key can
// vanish only if two cycles of read, change and replace overlap.
TEST_F(IniFileTest, ConcurrentWritersLoseNoKey) {
  const std::string file = Path("shared.ini");
  Spit(file, "; shared settings\r\n");
  const int kThreads = 24, kKeys = 20;
  std::vector<std::thread> threads;
  // Needs no lock: the vector has its full size before the first thread starts, and each thread
  // touches only its own element. The counts are read after the join.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it while the thread runs. The rest is captured
    // by reference, which holds because the threads are joined before those variables go away.
    threads.emplace_back([&, t] {
      std::string section = "PRODUCT" + std::to_string(t);
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "Findex" + std::to_string(k);
        // Alternate spellings of the same file must share one lock.
        std::string path = (k % 2) ? file : dir_ + "/./shared.ini";
        if (WriteIniText(path, section.c_str(), key.c_str(), std::to_string(t * 100 + k)) != 1)
          ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  MIniFile ini;
  ASSERT_EQ(ini.Open(file.c_str()), 1);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0);
    std::string section = "PRODUCT" + std::to_string(t);
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "Findex" + std::to_string(k);
      // k stays below 100, so t * 100 + k is different for each pair: thread 3 with key 7 expects
      // 307. The default -1 matches none of them, so a lost key cannot pass.
      EXPECT_EQ(ini.GetInt(section.c_str(), key.c_str(), -1), t * 100 + k) << section << key;
    }
  }
}

// The writer changes only key0, so key199, the last line, must read 199 at any moment. A reader
// that met a file cut short would miss that line first and get -1.
TEST_F(IniFileTest, ReadersNeverSeeAHalfWrittenFile) {
  const std::string file = Path("busy.ini");
  std::string text = "[s]\r\n";
  for (int k = 0; k < 200; ++k) text += "key" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
  Spit(file, text);
  // Shared between the two threads without a lock, so it must be atomic. It is set after the last
  // write, which keeps the reads going for as long as the writer works.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 40; ++i) WriteIniText(file, "s", "key0", std::to_string(i));
    done = true;
  });
  int missing = 0;
  while (!done) missing += ReadIniNumber(file, "s", "key199", -1) != 199;
  writer.join();
  EXPECT_EQ(missing, 0);
}

TEST_F(IniFileTest, HostileFilesGiveDefaults) {
  // The fixed seed makes the generated files the same in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string binary(64 * 1024, '\0');
  for (char& c : binary) c = char(rng());
  std::string huge(10 * 1024 * 1024, '\0');
  // The literal has ten characters, and its terminating NUL is the eleventh element. Index 10 is
  // therefore valid and mixes zero bytes into the delimiters.
  for (size_t i = 0; i < huge.size(); ++i) huge[i] = "ab=c[;\t\r\n "[rng() % 11];
  struct TCase {
    const char* name;
    std::string text;
  } cases[] = {
      {"nuls", std::string(4096, '\0')},
      {"binary", binary},
      {"no line ends", std::string(100000, 'x') + "=" + std::string(100000, 'y')},
      {"endless header", "[" + std::string(100000, 'h')},
      {"ten megabytes", huge},
  };
  for (const TCase& c : cases) {
    // The case name doubles as the file name. The check behind the loop opens "no line ends" again
    // by that name, so renaming the case would break it.
    const std::string file = Path(c.name);
    Spit(file, c.text);
    char out[100];
    // The alphabet of the ten megabyte text has no z, so this section cannot occur there by
    // chance.
    EXPECT_EQ(ReadIniString("zz-none", "zz-key", "dflt", out, sizeof out, file.c_str()), 1);
    EXPECT_STREQ(out, "dflt") << c.name;
    EXPECT_EQ(ReadIniInt("zz-none", "zz-key", 31, file.c_str()), 31) << c.name;
  }
  // A long nameless line still yields a cut key and value.
  EXPECT_EQ(ReadIniText(Path("no line ends"), "", std::string(255, 'x').c_str(), "", 1000),
            std::string(255, 'y'));

  // A directory cannot be opened for writing, so it must take the same path as a missing file:
  // defaults on reading, -1 on writing.
  const std::string directory = Path("adir");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  for (const std::string& file : {directory, Path("missing")}) {
    EXPECT_EQ(ReadIniNumber(file, "s", "k", 77), 77) << file;
    EXPECT_EQ(ReadIniText(file, "s", "k", "d"), "d") << file;
    EXPECT_EQ(WriteIniText(file, "s", "k", "v"), -1) << file;
  }
  EXPECT_NE(MFile::Exists(Path("missing").c_str()), 0);
}

TEST_F(IniFileTest, OpenAndCloseRoundTrip) {
  const std::string file = Path("rt.ini");
  // "x=1 ;c" is not in the form Serialize writes, so finding the same bytes after Close shows that
  // no rewrite took place. The last line has no line end, so adding z must first complete the line
  // of y.
  const std::string text = "; head\r\n[a]\r\nx=1 ;c\r\n\r\n[b]\r\ny=2";
  Spit(file, text);
  {
    MIniFile ini;
    ASSERT_EQ(ini.Open(file.c_str()), 1);
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(ini.Close(), 1);
  }
  EXPECT_EQ(Slurp(file), text);  // nothing changed, nothing written
  {
    MIniFile ini;
    ASSERT_EQ(ini.Open(file.c_str()), 1);
    ini.SetString("b", "z", "3");
  }  // the destructor writes back
  EXPECT_EQ(Slurp(file), "; head\r\n[a]\r\nx = 1;c\r\n\r\n[b]\r\ny = 2\r\nz = 3\r\n");

  MIniFile ini;
  // The object is used again below, so a failed Open must leave it able to open another file.
  EXPECT_EQ(ini.Open(Path("missing").c_str()), -3);
  Spit(Path("empty"), "");
  // An empty file is valid input: Open returns 1 and the object simply holds no sections and no
  // keys.
  ASSERT_EQ(ini.Open(Path("empty").c_str()), 1);
  EXPECT_TRUE(ini.Sections().empty());
  EXPECT_TRUE(ini.Root().keys.empty());
}

}  // namespace
