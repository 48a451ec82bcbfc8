// Test support: the sample feed run through the real product processors in a
// throw-away installation. The working directory is <root>/run/cwd/, two
// levels inside the tree, so the products that write relative to it
// ("../../sysdata/tnzx/", "../../syscfg/cfg/") stay inside <root>.
#ifndef DOWNLOAD_SAMPLEFEEDTESTSUPPORT_H
#define DOWNLOAD_SAMPLEFEEDTESTSUPPORT_H

#include <unistd.h>

#include <string>

#include "app/AllProducts.h"
#include "download/SampleFeed.h"
#include "tests/support/TestTree.h"
#include "utilib/MFile.h"

class TSampleInstallation {
 public:
  // Lays out the working directory and the terminal files of the feed; the
  // products are made afterwards by Process (they read settings when built).
  explicit TSampleInstallation(int ymd) : ymd_(ymd), feed_(BuildSampleFeed(ymd)) {
    TTestTree::Mkdirs(Work());
    TTestTree::Mkdirs(tree_.Path("syscfg/cfg"));
    TTestTree::WriteFile(Work() + "dvf10.ini", "[PRODUCTMAIN]\r\nmlpath=" + tree_.MainDir() +
                                                   "\r\nTempPath=" + tree_.TempDir() +
                                                   "\r\nComponentMainTitle=kfinfo\r\n");
    TTestTree::WriteFile(Work() + "dvparam.ini", "[INFO74]\r\nEnable=1\r\n[INFO77]\r\nEnable=1\r\n");
    if (chdir(Work().c_str()) != 0) perror("chdir");
    for (const auto& [rel, content] : SampleTerminalFiles(ymd)) {
      const std::string path = tree_.MainDir() + rel;
      TTestTree::Mkdirs(path.substr(0, path.rfind('/')));
      TTestTree::WriteFile(path, content);
    }
  }

  // Puts every record of the products into their package folders and lets
  // each processor work through them, without pauses. Products not listed
  // are left alone.
  void Process() {
    CAllProducts products;
    for (CProductBase* p : products.InConstructionOrder()) {
      const int n = p->ProductNo();
      p->SetPacing(0, 0);
      TTestTree::Mkdirs(p->PackageDir());
      for (size_t s = 0; s < feed_.records[n].size(); ++s)
        TTestTree::WriteFile(p->PackageDir() + std::to_string(s + 1) + ".dat", feed_.records[n][s]);
      while (p->ProcessNextPackage()) {
      }
    }
  }

  std::string Work() const { return tree_.Path("run/cwd/"); }
  std::string ErrorLog() const {
    char name[16];
    snprintf(name, sizeof name, "%08d.cnt", ymd_);
    return tree_.LogDir() + name;
  }
  const TFeed& Feed() const { return feed_; }
  TTestTree& Tree() { return tree_; }

 private:
  TTestTree tree_;  // first: made before, removed after everything else
  int ymd_;
  TFeed feed_;
};

#endif  // DOWNLOAD_SAMPLEFEEDTESTSUPPORT_H
