// CDataRecvModule: the protocol brain of the client. It owns the client
// communication unit, the 24 product downloaders, the file upload and the
// apply thread, whose passes (ApplyOnce) reconnect while the connection is
// down, hand received product data to the downloaders and control frames to
// OnControlFrame, log in, report status every 60 s, query every 30 s, queue
// the downloaders' data requests and run the upload schedule.
//
// Calling sequence: construct (reads the installation path, "F10GA" and the
// terminal number file) -> StartModule (login settings, temporary folders,
// downloaders, unit, apply thread) -> ... -> StopModule (logout, thread and
// unit stopped, downloaders destroyed). Destruction runs StopModule.
//
// Thread safety: StartModule/StopModule and the setters belong to the main
// thread while the apply thread is not running; everything else runs on the
// apply thread (tests may call the passes directly with the thread stopped).
#ifndef DOWNLOAD_DATARECVMODULE_H
#define DOWNLOAD_DATARECVMODULE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "download/ApplyThread.h"
#include "download/DownloadShared.h"
#include "download/ProductDownloader.h"
#include "download/Upload.h"
#include "transport/ClientComUnit.h"
#include "utilib/Clock.h"

// Pacing of the apply thread; tests shorten it.
struct TRecvPacing {
  int disconnectedSleepMs = 100;  // end of a pass while disconnected
  int busySleepMs = 5000;         // after a server-busy frame
  int refusalSleepMs = 2000;      // after a refused login, before disconnecting
  int logoutWaitMs = 1000;        // StopModule: time for the logout to leave
  int eventWaitMs = 1000;         // wait for a received frame after each pass
  int uploadPendingSleepMs = 3000;  // after the first scheduled upload
  int reconnectGapS = 60;         // connect again when more seconds have passed
  int queryGapS = 29;             // query again when more seconds have passed
};

constexpr int kMaxFramesPerPass = 1024;
constexpr const char* kDefaultLdnoPassword = "2461";

class CDataRecvModule {
 public:
  CDataRecvModule();
  virtual ~CDataRecvModule();
  CDataRecvModule(const CDataRecvModule&) = delete;
  CDataRecvModule& operator=(const CDataRecvModule&) = delete;

  bool StartModule();
  bool StopModule();
  bool Started() const { return started_; }

  void ApplyOnce();
  void WaitForFrames();  // the apply thread's wait after a pass

  void SendLogin();
  void SendLogout();
  void SendStatus();
  void SendQuery();
  // 0 when handled, -1 for an incorrect frame.
  int OnControlFrame(const TDataFrame& frame);
  void BuildHead(TFrameHead& head, uint8_t type, uint8_t subtype) const;
  bool IsConnected() const { return unit_.IsConnected(); }
  bool IsLoggedIn() const { return unit_.IsLoggedIn(); }

  // Steps of StartModule, callable alone by tests. LoadLoginConfig returns
  // false when "USELDNO" = 1 and the terminal number file is missing (the
  // exit handler has then been called).
  bool LoadLoginConfig();
  void MakeTempDirs();
  void CreateDownloaders();
  void DestroyDownloaders();

  CClientComUnit& Unit() { return unit_; }
  CProductDownloader* Downloader(int product);  // nullptr when absent
  TDownloadShared& Shared() { return shared_; }
  CUploader& Uploader() { return uploader_; }
  uint32_t ClientNo() const { return clientNo_; }
  const char* CustomerNo() const { return customerNo_; }
  bool TerminalFileFound() const { return terminalFound_; }
  const std::string& InstallPath() const { return installPath_; }
  int F10Selector() const { return f10ga_; }
  bool LoginSent() const { return loginSent_; }
  int LastConnectTime() const { return lastConnect_; }

  void SetServerListPath(const std::string& path) { unit_.SetServerListPath(path); }
  void SetPacing(const TRecvPacing& pacing);
  const TRecvPacing& Pacing() const { return pacing_; }
  // Called with status 0 when the terminal number file is required but
  // missing; the default ends the process.
  void SetExitHandler(std::function<void(int)> handler) { exit_ = std::move(handler); }

 private:
  void ReadTerminalFile();
  void TakeFrames();
  void OnProductFrame(int product, const TDataFrame& frame);
  void QueueRequests();
  void ApplyLoginTrailer(const uint32_t* trailer);
  void Stamp(TDataFrame& frame) const;

  CClientComUnit unit_{0};
  TDownloadShared shared_;
  std::unique_ptr<CProductDownloader> downloaders_[kProductCount];
  CUploader uploader_;
  TRecvPacing pacing_;
  std::function<void(int)> exit_;
  bool started_ = false;
  TLocalTime now_;
  bool loginSent_ = false;
  uint32_t clientNo_ = 0;
  char password_[16] = {};
  int lastConnect_ = 0;
  int lastStatus_ = 0;
  char customerNo_[kCustomerNoWidth + 1] = {};
  bool terminalFound_ = false;
  int f10ga_ = 1;
  std::string installPath_;
  CApplyThread applyThread_;  // last: stopped and destroyed first
};

#endif  // DOWNLOAD_DATARECVMODULE_H
