// dvserver: a standalone information server for trying an installation out.
// Serves the records of a feed directory (P<n>/<serial>.dat) over the frame
// protocol on 127.0.0.1, one client at a time, and logs what it serves:
// connections, logins, records sent per product. SIGINT or SIGTERM stop it.
//
//   dvserver --feed DIR [--port N] [--port-file F] [--client N] [--password P]
//            [--no-record-compression] [--frame-compression] [--frame-size N] [--quiet]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "download/FeedDirectory.h"
#include "download/InfoServer.h"
#include "utilib/Clock.h"
#include "utilib/MFile.h"

namespace {

// The information server listens on a free port of its own choosing; for a
// fixed port (--port N) the connections are accepted there and relayed byte
// for byte to it, one client at a time as the server serves them.
class CPortRelay {
 public:
  explicit CPortRelay(int innerPort) : innerPort_(innerPort) {}
  // The order matters: the thread polls listenFd_ until it is joined, so closing the descriptor
  // earlier could leave it polling a closed or reused number.
  ~CPortRelay() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) close(listenFd_);
  }
  // Gives the port, or -1. A failed socket is left for the destructor to close, so errno still
  // holds the cause when main prints it. The thread starts only after listen succeeded, so Run has
  // a listening descriptor from its first pass.
  int Listen(int port) {
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0) return -1;
    int one = 1;
    // Lets a restarted server bind the port while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = Loopback(port);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 4) != 0)
      return -1;
    thread_ = std::thread([this] { Run(); });
    return port;
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    return addr;
  }
  void Run() {
    while (!stop_.load()) {
      pollfd p = {listenFd_, POLLIN, 0};
      // The 200 ms limit brings the loop back to stop_ when no client comes.
      if (poll(&p, 1, 200) <= 0) continue;
      const int client = accept(listenFd_, nullptr, nullptr);
      if (client < 0) continue;
      const int inner = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr = Loopback(innerPort_);
      // Pump returns only when the connection ends, so further clients wait in the listen backlog
      // meanwhile. If the inner connect fails, the client is simply closed.
      if (inner >= 0 && connect(inner, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) Pump(client, inner);
      if (inner >= 0) close(inner);
      close(client);
    }
  }
  // Copies both ways until either side closes or the relay stops.
  void Pump(int a, int b) {
    char buf[8192];
    while (!stop_.load()) {
      pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (poll(p, 2, 200) < 0) return;
      for (int i = 0; i < 2; ++i) {
        // A hangup or an error also leads to the read, whose result of 0 or -1 then ends the relay
        // of this connection.
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n <= 0) return;
        const int to = i == 0 ? b : a;
        // write may take fewer bytes than offered: with 8192 read and 5000 written, the next turn
        // sends the remaining 3192.
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = write(to, buf + done, size_t(n - done));
          if (w <= 0) return;
          done += w;
        }
      }
    }
  }

  int innerPort_;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// 0 means no stop was requested; otherwise it holds the signal number, which the closing line
// prints.
std::atomic<int> gSignal{0};

// Only stores the number, because printing or stopping the server is not allowed inside a signal
// handler. The loop in main acts on it.
void OnSignal(int sig) { gSignal.store(sig); }

int Usage() {
  fprintf(stderr,
          "usage: dvserver --feed DIR [options]\n"
          "  --port N                 listen on 127.0.0.1:N (0, the default: a free port)\n"
          "  --port-file F            also write the port number into F\n"
          "  --client N               accept only client number N (default: any)\n"
          "  --password P             accept only password P (default: any)\n"
          "  --no-record-compression  send records stored, not compressed\n"
          "  --frame-compression      compress frame payloads\n"
          "  --frame-size N           payload bytes per record frame (25..4076, default 4000)\n"
          "  --quiet                  log only the start and the end\n");
  return 2;
}

// The whole text must be a number within the range: "80x" and an empty text are refused. On
// failure *out keeps its value.
bool ParseInt(const char* text, long min, long max, long* out) {
  char* end = nullptr;
  const long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

// The format may hold at most one %s. The flush makes the line visible at once to a reader of a
// redirected log.
void Say(const char* format, const std::string& a = "") {
  printf(format, a.c_str());
  printf("\n");
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Handlers first: a stop request during the start is not lost.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A write to a connection the peer has closed then returns an error, which Pump handles, instead
  // of ending the process.
  signal(SIGPIPE, SIG_IGN);

  std::string feedDir, portFile;
  long port = 0;
  bool quiet = false;
  TInfoServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    long v = 0;
    if (a == "--feed" && hasValue) {
      feedDir = argv[++i];
    } else if (a == "--port" && hasValue && ParseInt(argv[i + 1], 0, 65535, &v)) {
      port = v;
      ++i;
    } else if (a == "--port-file" && hasValue) {
      portFile = argv[++i];
    } else if (a == "--client" && hasValue && ParseInt(argv[i + 1], 1, 0x7fffffff, &v)) {
      options.acceptClientNo = uint32_t(v);
      ++i;
    } else if (a == "--password" && hasValue) {
      options.acceptPassword = argv[++i];
    } else if (a == "--no-record-compression") {
      options.compressRecords = false;
    } else if (a == "--frame-compression") {
      options.compressFrames = true;
    } else if (a == "--frame-size" && hasValue && ParseInt(argv[i + 1], 25, 4076, &v)) {
      options.framePayload = size_t(v);
      ++i;
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      return Usage();
    }
  }
  if (feedDir.empty()) return Usage();

  TFeed feed;
  if (!LoadFeedDirectory(feedDir, &feed)) {
    // A refused feed lists each problem and ends with 1, unlike the 2 for bad arguments.
    for (const auto& p : feed.problems) fprintf(stderr, "dvserver: %s\n", p.c_str());
    fprintf(stderr, "dvserver: feed %s is not usable as it is\n", feedDir.c_str());
    return 1;
  }
  if (feed.Total() == 0) {
    fprintf(stderr, "dvserver: feed %s holds no records\n", feedDir.c_str());
    return 1;
  }

  CInfoServer server(options);
  // The records are handed over before Start, so the first client already finds them. Products
  // count from 1.
  for (int p = 1; p <= kProductCount; ++p) server.SetRecords(p, feed.records[p]);
  const int inner = server.Start();
  int actual = inner;
  std::unique_ptr<CPortRelay> relay;
  // Without --port, clients connect straight to the information server and actual stays its own
  // port. With it, they reach the relay, and actual becomes the requested port.
  if (inner > 0 && port != 0) {
    // relay is declared after server and so is destroyed first: its thread has ended before the
    // server object goes away.
    relay = std::make_unique<CPortRelay>(inner);
    actual = relay->Listen(int(port));
    if (actual <= 0) {
      fprintf(stderr, "dvserver: cannot listen on 127.0.0.1:%ld: %s\n", port, strerror(errno));
      server.Stop();
      return 1;
    }
  }
  if (actual <= 0) {
    fprintf(stderr, "dvserver: cannot listen on 127.0.0.1\n");
    return 1;
  }
  printf("serving %d records of %d products from %s\n", feed.Total(), feed.ProductsWithRecords(),
         feedDir.c_str());
  printf("listening on 127.0.0.1:%d\n", actual);
  fflush(stdout);
  // Written only once the port accepts connections and the listening line is flushed, so a script
  // can wait for this file and then connect.
  if (!portFile.empty()) {
    const std::string text = std::to_string(actual) + "\n";
    if (ReplaceFileContent(portFile, text.data(), text.size()) != 0) {
      fprintf(stderr, "dvserver: cannot write %s\n", portFile.c_str());
      server.Stop();
      return 1;
    }
  }

  // Logs what changed since the last look: connections, logins, and every
  // data request answered (the record after the serial the client holds).
  TInfoServerStats seen;
  // Index of the first request not logged yet. Requests() is read as a list that grows at its end.
  size_t requestsSeen = 0;
  // Indexed by product number, so element 0 stays unused.
  int sentPerProduct[kProductCount + 1] = {};
  while (gSignal.load() == 0) {
    Clock().SleepMs(200);
    const TInfoServerStats st = server.Stats();
    if (!quiet) {
      // The counter starts at 0 and the log at 1: going from 0 to 2 prints connections 1 and 2.
      for (int c = seen.connections; c < st.connections; ++c) Say("connection %s accepted", std::to_string(c + 1));
      if (st.logins > seen.logins) {
        const TLoginPayload login = server.LastLogin();
        printf("login of client %u\n", login.clientNo);
      }
      if (st.logouts > seen.logouts) printf("logout\n");
      if (st.queries > seen.queries) printf("data queries: %d\n", st.queries);
      const std::vector<TServerRequest> requests = server.Requests();
      for (size_t i = requestsSeen; i < requests.size(); ++i) {
        const TServerRequest& r = requests[i];
        // The product number comes from the client's request and is used as an array index below.
        if (r.product < 1 || r.product > kProductCount) continue;
        const int count = int(feed.records[r.product].size());
        // r.serial is the last record the client holds: with 3 records, serial 2 logs "record 3 of
        // 3", while serial 3 means it is caught up and logs nothing.
        if (int(r.serial) < count) {
          ++sentPerProduct[r.product];
          printf("P%d: record %u of %d sent\n", r.product, r.serial + 1, count);
        }
      }
      requestsSeen = requests.size();
      fflush(stdout);
    }
    seen = st;
  }
  // Read again so that the totals include what happened after the last pass, and before Stop so
  // that they describe the running server.
  const TInfoServerStats st = server.Stats();
  server.Stop();
  printf("stopped by signal %d: %d connections, %d logins, %d records sent, %d caught-up answers\n",
         gSignal.load(), st.connections, st.logins, st.recordsSent, st.emptySent);
  if (!quiet) {
    std::string per;
    // Products that sent nothing are left out, and with no entry at all the line is not printed.
    for (int p = 1; p <= kProductCount; ++p)
      if (sentPerProduct[p]) per += " P" + std::to_string(p) + ":" + std::to_string(sentPerProduct[p]);
    if (!per.empty()) printf("records sent per product:%s\n", per.c_str());
  }
  fflush(stdout);
  return 0;
}
