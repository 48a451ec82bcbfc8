// The standalone tools as programs: dvfeedgen writes the sample feed, dvserver
// serves it (client number and password checked) to the real receive module,
// which stores every record byte for byte; dvserver refuses a feed with a gap
// and ends cleanly on SIGTERM; dvinspect's exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "download/DataRecvModule.h"
#include "download/DownloadTestSupport.h"
#include "download/FeedDirectory.h"
#include "download/InfoServer.h"
#include "utilib/IniFile.h"

namespace {

// A tool built beside the program.
std::string Tool(const std::string& name) {
  // With no slash in DV_BINARY, rfind gives npos and npos + 1 wraps to 0, so the bare tool name is
  // returned; "/b/tests" and "dvserver" give "/b/dvserver".
  const std::string bin = DV_BINARY;
  return bin.substr(0, bin.rfind('/') + 1) + name;
}

// Starts a tool with stdout and stderr into a file; the pid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outFile) {
  const pid_t pid = fork();
  if (pid == 0) {
    // O_TRUNC empties the file on each start, so a test that reuses one log reads the output of
    // its latest tool alone.
    const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    // The pointers borrow from the child's own copy of args, which fork duplicated, and execv
    // needs the closing null pointer.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves the exit handlers and stdio buffers inherited
    // from the test process untouched, and 127 differs from the codes 0, 1 and 2 that the tests
    // expect.
    _exit(127);
  }
  return pid;
}

// Polls 1000 times with 10 ms pauses, so a tool gets about 10 s. Gives the exit code, -1 when a
// signal ended the tool, or -2 when it had to be killed here.
int WaitExit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  // Blocks until the killed child is reaped, so no zombie stays behind.
  waitpid(pid, &status, 0);
  return -2;
}

int RunTool(const std::vector<std::string>& args, const std::string& outFile) { return WaitExit(Spawn(args, outFile)); }

TEST(ToolsServerTest, SampleFeedIsServedToTheReceiveModuleAndTheServerStopsCleanly) {
  TTestTree tree;
  const std::string feed = tree.Path("feed"), log = tree.Path("gen.log");
  ASSERT_EQ(0, RunTool({Tool("dvfeedgen"), "--out", feed}, log)) << TTestTree::ReadFile(log);
  TFeed records;
  ASSERT_TRUE(LoadFeedDirectory(feed, &records));
  // The loops below run over products 1 to 24 and expect records for each of them.
  ASSERT_EQ(24, records.ProductsWithRecords());

  const std::string portFile = tree.Path("port"), serverLog = tree.Path("server.log");
  // Port 0 lets the server pick a free port, which comes back through the port file. The 300-byte
  // payload makes a longer record span several frames.
  const pid_t server = Spawn({Tool("dvserver"), "--feed", feed, "--port", "0", "--port-file", portFile,
                              "--client", "8001", "--password", "pw", "--frame-size", "300"},
                             serverLog);
  // Spawn does not wait for the server, so the port file is the sign that it listens. More than
  // one byte means at least one digit and the newline.
  ASSERT_TRUE(CInfoServer::WaitUntil([&] { return TTestTree::ReadFile(portFile).size() > 1; }, 10000));
  const int port = atoi(TTestTree::ReadFile(portFile).c_str());
  ASSERT_GT(port, 0);

  std::string enable;
  for (int p = 1; p <= 24; ++p) enable += "[PRODUCT" + std::to_string(p) + "]\r\nEnable=1\r\n";
  TTestTree::WriteFile(tree.ProductIni(), enable);
  TTestTree::WriteFile(tree.Run("dvf10.ini"), "[INFO]\r\nCLIENT=8001\r\nPASSWORD=pw\r\n[PRODUCTMAIN]\r\nTempPath=" +
                                                  tree.TempDir() + "\r\n");
  WriteServerList(tree, port);
  {
    CDataRecvModule module;
    TRecvPacing pacing;
    // Short waits and zero gaps keep the run within the 30 s limit below.
    pacing.logoutWaitMs = 200;
    pacing.reconnectGapS = 0;
    pacing.queryGapS = 0;
    module.SetPacing(pacing);
    module.Unit().SetPollMs(2);
    ASSERT_TRUE(module.StartModule());
    // Finished when the Index of each product equals its record count, for example Index=3 for
    // three records. The default 0 covers a key that is not written yet.
    auto done = [&] {
      for (int p = 1; p <= 24; ++p)
        if (ReadIniNumber(tree.ProductIni(), ("PRODUCT" + std::to_string(p)).c_str(), "Index", 0) !=
            int(records.records[p].size()))
          return false;
      return true;
    };
    EXPECT_TRUE(CInfoServer::WaitUntil(done, 30000));
    module.StopModule();
  }
  // Serials start at 1 and the vector at 0, so element 0 is compared with 1.dat.
  for (int p = 1; p <= 24; ++p)
    for (size_t s = 0; s < records.records[p].size(); ++s)
      EXPECT_EQ(records.records[p][s], TTestTree::ReadFile(tree.TempDir() + "P" + std::to_string(p) + "/" +
                                                          std::to_string(s + 1) + ".dat"))
          << "P" << p << " serial " << s + 1;

  // The server logs in passes 200 ms apart and does no further pass after a signal, so the lines
  // checked below must be in the log before SIGTERM is sent.
  ASSERT_TRUE(CInfoServer::WaitUntil([&] { return TTestTree::ReadFile(serverLog).find("logout") != std::string::npos; }, 5000));
  kill(server, SIGTERM);
  EXPECT_EQ(0, WaitExit(server));
  const std::string out = TTestTree::ReadFile(serverLog);
  EXPECT_NE(std::string::npos, out.find("listening on 127.0.0.1:" + std::to_string(port) + "\n")) << out;
  EXPECT_NE(std::string::npos, out.find("login of client 8001\n")) << out;
  EXPECT_NE(std::string::npos, out.find("P7: record 3 of 3 sent\n")) << out;
  EXPECT_NE(std::string::npos, out.find("stopped by signal 15: 1 connections, 1 logins, " +
                                        std::to_string(records.Total()) + " records sent")) << out;
}

TEST(ToolsServerTest, RefusedFeedsAndBadArguments) {
  TTestTree tree;
  // Serial 2 without serial 1 is the gap that the server has to refuse.
  TTestTree::Mkdirs(tree.Path("feed/P3"));
  TTestTree::WriteFile(tree.Path("feed/P3/2.dat"), "x");
  const std::string log = tree.Path("out.log");
  EXPECT_EQ(1, RunTool({Tool("dvserver"), "--feed", tree.Path("feed")}, log));
  EXPECT_NE(std::string::npos, TTestTree::ReadFile(log).find("P3: serial 1 missing")) << TTestTree::ReadFile(log);
  // 10 is below the minimum of 25, so the arguments fail with 2 before the feed is looked at,
  // which would have given 1.
  EXPECT_EQ(2, RunTool({Tool("dvserver"), "--feed", tree.Path("feed"), "--frame-size", "10"}, log));
  EXPECT_EQ(2, RunTool({Tool("dvserver")}, log));
  EXPECT_EQ(2, RunTool({Tool("dvinspect"), "text", "a.idx", "one"}, log));
  EXPECT_EQ(1, RunTool({Tool("dvinspect"), "index", tree.Path("none.idx")}, log));
  EXPECT_NE(std::string::npos, TTestTree::ReadFile(log).find("dvinspect: cannot read")) << TTestTree::ReadFile(log);
  // The date is checked while the arguments are read, ahead of the check for a missing --out.
  EXPECT_EQ(2, RunTool({Tool("dvfeedgen"), "--date", "1"}, log));
}

}  // namespace
