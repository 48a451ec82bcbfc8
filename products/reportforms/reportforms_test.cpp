// Report forms: whole files named by the lower-cased title, replaced whole;
// hostile titles refused; open and write failures reported.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "products/reportforms/ReportFormsProduct.h"
#include "tests/support/TestTree.h"
#include "tests/support/ZixunTestKit.h"
#include "utilib/Clock.h"

namespace {

// Only title and data are set, so the other fields keep their defaults. With empty content the
// result is the bare head, 125 bytes long.
std::string FormItem(const std::string& title, const std::string& content) {
  TItemFields f;
  f.title = title;
  f.data = content;
  return MakeStandardItem(f);
}

class ReportFormsProductTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed date has to match the "20240301" that Log() asks for.
    clock->SetLocal(2024, 3, 1, 9, 0, 0);
    product = std::make_unique<CReportFormsProduct>();
    product->SetPacing(0, 0);
  }
  // One call is one package and one processing step; the growing serial keeps the packages of a
  // test apart. A failed ASSERT here leaves only Feed, so the calling test goes on.
  void Feed(std::initializer_list<std::string> items) {
    DropPackage(tree, 11, ++serial, MakePackage(items));
    ASSERT_TRUE(product->ProcessNextPackage());
  }
  std::string Dir() const { return tree.MainDir() + "sysdata/tnzx/hdbb/"; }
  std::string Log() const { return ProductErrorLog(tree, "20240301"); }
  // Every path below the tree root, one per line (to see what was written).
  std::string Listing() const {
    std::string out;
    // The sort is needed because find promises no order, and two listings are compared as plain
    // strings. Whatever lies below ./temp and ./Log is left out of that comparison.
    FILE* p = popen(("cd '" + tree.Root() + "' && find . -path ./temp -prune -o -path ./Log -prune -o -print | sort").c_str(), "r");
    // A path longer than 511 characters arrives in several pieces, which the loop joins again.
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
  }

  // Members are destroyed in reverse order, so the product goes while the tree and the clock still
  // exist.
  MScopedFakeClock clock;
  TTestTree tree;
  std::unique_ptr<CReportFormsProduct> product;
  int serial = 0;
};

TEST_F(ReportFormsProductTest, TitleNamesTheFileAndALaterItemReplacesItWhole) {
  Feed({FormItem("Report01.TXT  \t", "a long first version of the form")});
  EXPECT_EQ("a long first version of the form", TTestTree::ReadFile(Dir() + "report01.txt"));
  // The second content is shorter on purpose: writing 5 bytes over the old 32 without truncating
  // would leave "shortg first version of the form".
  Feed({FormItem("REPORT01.txt", "short")});
  EXPECT_EQ("short", TTestTree::ReadFile(Dir() + "report01.txt"));
  EXPECT_FALSE(TTestTree::Exists(Dir() + "Report01.TXT"));
  EXPECT_EQ("", Log());
}

TEST_F(ReportFormsProductTest, LeadingBlanksStayAndShortItemsAreIgnored) {
  std::string head125 = FormItem("ignored.txt", "");
  // The title is a valid file name, so only the missing data can be the reason that no file
  // appears. The second item of the same package must still be written.
  ASSERT_EQ(125u, head125.size());
  Feed({head125, FormItem(" Lead.txt", "x")});
  EXPECT_TRUE(TTestTree::Exists(Dir() + " lead.txt"));
  EXPECT_FALSE(TTestTree::Exists(Dir() + "ignored.txt"));
}

TEST_F(ReportFormsProductTest, HostileTitlesAreRefusedAndWriteNothing) {
  const std::string before = Listing();
  // "   " trims down to an empty name, and "x..y" is refused although it holds no slash.
  const char* titles[] = {"../escape.txt", "a/b.txt", "..", ".", "   ", "x..y", "/abs.txt"};
  for (const char* title : titles) {
    SCOPED_TRACE(title);
    Feed({FormItem(title, "evil")});
    // The message shows the name after FileNameOf, so for "   " it ends with the directory itself.
    // Open result -1 marks a refused name, unlike the -3 of a missing directory.
    EXPECT_NE(std::string::npos,
              Log().find("[-701]DoReportForms, mFile(" + Dir() +
                         CReportFormsProduct::FileNameOf(title) + ") Open error(-1)! "));
  }
  // The explicit length 7 keeps the leading NUL; without it the string would be built empty from
  // the literal.
  Feed({FormItem(std::string("\0hidden", 7), "evil")});  // the title ends at its NUL: empty
  EXPECT_EQ(before, Listing());
}

TEST_F(ReportFormsProductTest, MissingDirectoryIsAnOpenError) {
  (void)!system(("rm -rf '" + Dir() + "'").c_str());
  Feed({FormItem("a.txt", "x")});
  EXPECT_NE(std::string::npos, Log().find("[-701]DoReportForms, mFile(" + Dir() + "a.txt) Open error(-3)! "));
  // The product reports the missing directory and does not create it again.
  EXPECT_FALSE(TTestTree::Exists(Dir()));
}

// A target that can be opened but not replaced (here a FIFO) fails the
// write: reported, never passed over as success.
TEST_F(ReportFormsProductTest, FailedWriteIsReported) {
  ASSERT_EQ(0, mkfifo((Dir() + "pipe.txt").c_str(), 0666));
  // Both items travel in one package, so the failure of the first must not stop the second.
  Feed({FormItem("pipe.txt", "content"), FormItem("next.txt", "still written")});
  EXPECT_NE(std::string::npos, Log().find("[-702]DoReportForms, mFile(" + Dir() + "pipe.txt) Write error("));
  EXPECT_EQ("still written", TTestTree::ReadFile(Dir() + "next.txt"));
}

}  // namespace
