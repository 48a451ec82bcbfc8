// Tests of LoadServerList: copying the chosen network's list into
// "srvlist.ini", the random first server, port fall-backs, and the cases in
// which nothing may change.
#include "app/ServerList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/TestTree.h"
#include "utilib/Clock.h"
#include "utilib/FileLock.h"
#include "utilib/IniFile.h"

namespace {

// Runs LoadServerList on small ini files in a temporary tree and reads the resulting "srvlist.ini"
// back. The fake clock fixes the time that seeds rand(), so Expected can repeat the draw and name
// the entry that must have been picked. Most tests follow one path: write the choice and the
// network file, load, then compare keys. The last one instead runs a writer thread against a
// locking reader. File names are relative, so the working directory must be the tree.
class ServerListTest : public ::testing::Test {
 protected:
  static std::string Get(const char* file, const char* s, const char* k) {
    // The default tells an absent key from an empty value, and the limit of 255 lies well above
    // 29, so a cut seen in a test was made by LoadServerList.
    return ReadIniText(file, s, k, "<missing>", 255);
  }
  // The entry LoadServerList must pick: rand() after srand(now), mod n.
  static int Expected(time_t now, int n) {
    // This reseeds the generator shared by the process, which does no harm to later loads because
    // LoadServerList seeds it again at every call.
    srand(unsigned(now));
    return rand() % n;
  }
  TTestTree tree_;
  MScopedFakeClock clock_{1710000000};
};

TEST_F(ServerListTest, CopiesChosenNetworkAndPicksEntryAtRandom) {
  TTestTree::WriteFile("srvlist.ini",
                       "[SERVERCHOICE]\r\nNET = 1\r\n[SERVERIP]\r\nCOUNT = 5\r\nIP04 = 9.9.9.4\r\n");
  TTestTree::WriteFile("wtnet.ini",
                       "[SERVERIP]\r\nCOUNT = 3\r\nPORT00 = 7000\r\nIP00 = 1.1.1.0\r\n"
                       "PORT01 = 7001\r\nIP01 = 1.1.1.1\r\nPORT02 = 7002\r\nIP02 = 1.1.1.2\r\n");
  // Three seeds exercise the draw more than once; the last is one hour after the first.
  for (time_t now : {time_t(1710000000), time_t(1710000001), time_t(1710003600)}) {
    clock_->SetNow(now);
    LoadServerList();
    EXPECT_EQ(Get("srvlist.ini", "SERVERIP", "COUNT"), "3");
    for (int i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_EQ(Get("srvlist.ini", "SERVERIP", ("PORT0" + n).c_str()), "700" + n);
      EXPECT_EQ(Get("srvlist.ini", "SERVERIP", ("IP0" + n).c_str()), "1.1.1." + n);
    }
    // With COUNT = 3 the copy loop writes indexes 0 to 2 only and deletes nothing, so index 4
    // survives.
    EXPECT_EQ(Get("srvlist.ini", "SERVERIP", "IP04"), "9.9.9.4");  // earlier entries stay
    const std::string pick = std::to_string(Expected(now, 3));
    EXPECT_EQ(Get("srvlist.ini", "FIRST_SERVER", "SERVERIP"), "1.1.1." + pick);
    EXPECT_EQ(Get("srvlist.ini", "FIRST_SERVER", "SERVERPORT"), "700" + pick);
  }
}

TEST_F(ServerListTest, NetworkChoiceSelectsFile) {
  struct {
    int net;
    const char* file;
  } cases[] = {{0, "dxnet.ini"}, {1, "wtnet.ini"}, {2, "selfnet.ini"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Each network file carries its own name as IP00, so the copied value reveals which file was
    // read.
    for (const auto& other : cases)
      TTestTree::WriteFile(other.file, std::string("[SERVERIP]\r\nCOUNT = 1\r\nIP00 = ") +
                                           other.file + "\r\nPORT00 = 1\r\n");
    // Writing the file anew also removes the list and first server of the previous case.
    TTestTree::WriteFile("srvlist.ini", "[SERVERCHOICE]\r\nNET = " + std::to_string(c.net) + "\r\n");
    LoadServerList();
    EXPECT_EQ(Get("srvlist.ini", "SERVERIP", "IP00"), c.file);
    EXPECT_EQ(Get("srvlist.ini", "FIRST_SERVER", "SERVERIP"), c.file);
  }
}

// With COUNT = 1 the draw is r % 1 = 0, so entry 0 is the first server whatever the seed. In the
// second case the list still gets the entry default "8008", while the first server takes the
// section's "9000"; the two fall-backs are independent.
TEST_F(ServerListTest, PortOfTheFirstServer) {
  struct {
    const char* lines;  // of the chosen file's "SERVERIP" section, beside COUNT = 1 and IP00
    const char* port00;
    const char* first;
  } cases[] = {
      {"PORT00 = 7100\r\nPORT = 9000\r\n", "7100", "7100"},
      {"PORT = 9000\r\n", "8008", "9000"},  // entry port missing: the section's PORT
      {"", "8008", "8008"},                 // neither: the default
      {"PORT00 =\r\nPORT = 9000\r\n", "", ""},  // present but empty: empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    TTestTree::WriteFile("srvlist.ini", "[SERVERCHOICE]\r\nNET = 2\r\n");
    TTestTree::WriteFile("selfnet.ini",
                         std::string("[SERVERIP]\r\nCOUNT = 1\r\nIP00 = 2.2.2.2\r\n") + c.lines);
    LoadServerList();
    EXPECT_EQ(Get("srvlist.ini", "SERVERIP", "PORT00"), c.port00);
    EXPECT_EQ(Get("srvlist.ini", "FIRST_SERVER", "SERVERPORT"), c.first);
  }
}

// A missing COUNT is copied as empty text but read as the number -1, so the loop never runs: no
// entry is copied, r % n is not evaluated, and the old first server stays.
TEST_F(ServerListTest, MissingCountWritesEmptyCountAndKeepsFirstServer) {
  TTestTree::WriteFile("srvlist.ini",
                       "[SERVERCHOICE]\r\nNET = 0\r\n[FIRST_SERVER]\r\nSERVERIP = 3.3.3.3\r\n");
  TTestTree::WriteFile("dxnet.ini", "[SERVERIP]\r\nIP00 = 1.1.1.1\r\n");
  LoadServerList();
  EXPECT_EQ(Get("srvlist.ini", "SERVERIP", "COUNT"), "");
  EXPECT_EQ(Get("srvlist.ini", "SERVERIP", "IP00"), "<missing>");
  EXPECT_EQ(Get("srvlist.ini", "FIRST_SERVER", "SERVERIP"), "3.3.3.3");
}

TEST_F(ServerListTest, ValuesAreCutAt29Characters) {
  TTestTree::WriteFile("srvlist.ini", "[SERVERCHOICE]\r\nNET = 0\r\n");
  TTestTree::WriteFile("dxnet.ini",
                       "[SERVERIP]\r\nCOUNT = 1\r\nIP00 = " + std::string(40, 'h') + "\r\n");
  LoadServerList();
  // The 40 letters are cut once while reading the network file, and the same cut string goes to
  // both places.
  EXPECT_EQ(Get("srvlist.ini", "SERVERIP", "IP00"), std::string(29, 'h'));
  EXPECT_EQ(Get("srvlist.ini", "FIRST_SERVER", "SERVERIP"), std::string(29, 'h'));
}

TEST_F(ServerListTest, NothingChangesWithoutValidChoiceOrFile) {
  // A usable network file is present, so an unchanged list shows that it was not chosen by
  // mistake.
  TTestTree::WriteFile("dxnet.ini", "[SERVERIP]\r\nCOUNT = 1\r\nIP00 = 1.1.1.1\r\n");
  LoadServerList();  // no srvlist.ini: nothing is created
  EXPECT_FALSE(TTestTree::Exists("srvlist.ini"));

  for (const char* text : {"[SERVERIP]\r\nCOUNT = 2\r\n", "[SERVERCHOICE]\r\nNET = 3\r\n"}) {
    TTestTree::WriteFile("srvlist.ini", text);  // NET missing (5) or out of range
    LoadServerList();
    // The whole text is compared, not single keys, so even a rewrite that only altered the
    // formatting would fail.
    EXPECT_EQ(TTestTree::ReadFile("srvlist.ini"), text);
  }
}

TEST_F(ServerListTest, ReaderUnderTheFileLockNeverSeesAMixedList) {
  TTestTree::WriteFile("srvlist.ini", "[SERVERCHOICE]\r\nNET = 1\r\n");
  for (const char* net : {"wtnet.ini", "selfnet.ini"}) {
    std::string text = "[SERVERIP]\r\nCOUNT = 3\r\n";
    // Entries are "w0" to "w2" for one network and "s0" to "s2" for the other, so the first letter
    // identifies the source.
    for (int i = 0; i < 3; ++i)
      text += "IP0" + std::to_string(i) + " = " + net[0] + std::to_string(i) + "\r\n";
    TTestTree::WriteFile(net, text);
  }
  // Fills the list before the reader starts, so it compares real entries from the first round on.
  LoadServerList();
  std::thread writer([] {
    for (int i = 0; i < 20; ++i) {
      // Starts with "2", so the first load already switches networks. Between this write and the
      // load the list still belongs wholly to the old network, which the reader must accept.
      WriteIniText("././srvlist.ini", "SERVERCHOICE", "NET", i % 2 ? "1" : "2");
      LoadServerList();
    }
  });
  int mixed = 0;
  for (int i = 0; i < 200; ++i) {
    // Held across all three reads of a round; without it a replacement could fall between two of
    // them and count as mixed.
    MFileLockGuard guard("././srvlist.ini");
    std::string first = Get("srvlist.ini", "SERVERIP", "IP00");
    for (const char* key : {"IP01", "IP02"})
      if (Get("srvlist.ini", "SERVERIP", key)[0] != first[0]) ++mixed;
  }
  // The thread must be joined before its std::thread object is destroyed, or the program would
  // terminate.
  writer.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
