// CInfoServer: an information server for tests, benchmarks and the demo. It
// speaks the server side of the frame protocol over TCP on 127.0.0.1 with one
// client at a time: accepts or refuses logins (optionally with the serial
// trailer), answers data queries with its newest serial per product, answers
// every data request with the next record after the requested serial (split
// into frames, the record MLZW-compressed or stored, the frames optionally
// "WMC15"-compressed), answers with an empty record when the client is caught
// up, sends busy, no-action and upload-request frames on demand, records the
// upload frames it receives and can drop the connection in the middle of a
// record. Records are package contents given per product, serials 1..n.
//
// Thread safety: every public operation may be called from any thread; the
// server runs its own thread between Start and Stop.
#ifndef DOWNLOAD_INFOSERVER_H
#define DOWNLOAD_INFOSERVER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/Frame.h"
#include "transport/Lzw.h"

struct TInfoServerOptions {
  uint32_t acceptClientNo = 0;    // 0: any client number
  std::string acceptPassword;     // empty: any password
  bool refuseLogins = false;      // refuse every login
  std::string refuseReason = "refused";
  bool answerLogins = true;       // false: logins stay unanswered
  bool sendTrailer = false;       // login accepted with the 84-byte serial trailer
  uint32_t trailer[kLoginTrailerWords] = {};
  size_t framePayload = 4000;     // payload bytes per record frame (25..4076)
  bool compressRecords = true;    // MLZW when shorter, else stored
  bool compressFrames = false;    // "WMC15" frame payloads (when they fit)
  bool aliasCodes = false;        // query replies name products 1 and 5 by 45 and 44
};

struct TInfoServerStats {
  int connections = 0;
  int logins = 0;        // login requests received
  int logouts = 0;
  int statusReports = 0;
  int queries = 0;
  int requests = 0;      // data requests
  int recordsSent = 0;   // complete records with data
  int emptySent = 0;     // empty records (client caught up)
  int otherFrames = 0;
};

struct TServerRequest {
  int product;
  uint32_t serial;
};

class CInfoServer {
 public:
  explicit CInfoServer(const TInfoServerOptions& options = {});
  ~CInfoServer();
  CInfoServer(const CInfoServer&) = delete;
  CInfoServer& operator=(const CInfoServer&) = delete;

  // Listens on 127.0.0.1 on a free port; the port, or -1.
  int Start();
  void Stop();
  int Port() const { return port_; }

  void SetOptions(const TInfoServerOptions& options);
  TInfoServerOptions Options() const;
  // Records of a product (1..24), serials 1..n; encoded with the options in
  // force at the call.
  void SetRecords(int product, const std::vector<std::string>& records);
  void AddRecord(int product, const std::string& record);
  int RecordCount(int product) const;

  // On demand: a control frame (kSubServerBusy, kSubNoAction,
  // kSubUploadRequest, ...) with an empty payload, sent to the client.
  void SendControl(uint8_t subtype);
  // Any frame, sent as given (frameLength bytes).
  void SendRaw(const TDataFrame& frame);
  // The next record sent (or the next one with serial `serial`, when not 0)
  // is cut after `frames` of its frames and the connection is closed.
  void DropAfterFrames(int frames, uint32_t serial = 0);
  void DropNow();
  // Raw bytes (anything, not only frames) written to the client just before
  // the first frame of record `serial` of `product`, once.
  void InjectBeforeRecord(int product, uint32_t serial, const std::vector<uint8_t>& bytes);

  TInfoServerStats Stats() const;
  std::vector<TServerRequest> Requests() const;
  std::vector<TDataFrame> UploadFrames() const;
  std::vector<uint32_t> LastStatus() const;  // 27 words, empty before the first
  TLoginPayload LastLogin() const;
  bool Connected() const { return clientFd_.load() >= 0; }

  // Polls pred every few milliseconds until it holds or ms pass.
  static bool WaitUntil(const std::function<bool()>& pred, int ms);

 private:
  struct TRecord {
    std::vector<uint8_t> wire;  // record data after the prefix
    uint32_t storage;
  };
  void Run();
  void Serve(int fd);
  bool HandleFrame(int fd, const uint8_t* frame, size_t payloadLen);
  bool SendRecord(int fd, int product, uint32_t serial, const TRecord* record);
  bool SendFrame(int fd, TDataFrame& frame);
  bool FlushPending(int fd);
  TRecord Encode(const std::string& record) const;

  mutable std::mutex mu_;  // guards everything below but the fds and flags
  TInfoServerOptions options_;
  std::vector<TRecord> records_[kProductCount + 1];
  std::vector<TDataFrame> pending_;
  std::vector<std::pair<std::pair<int, uint32_t>, std::vector<uint8_t>>> injections_;
  int dropAfter_ = -1;
  uint32_t dropSerial_ = 0;
  bool dropNow_ = false;
  TInfoServerStats stats_;
  std::vector<TServerRequest> requests_;
  std::vector<TDataFrame> uploads_;
  std::vector<uint32_t> lastStatus_;
  TLoginPayload lastLogin_{};
  mutable MLZW encoder_;   // guarded by mu_
  CWmc15Codec frameCodec_;  // server thread only

  int listenFd_ = -1;
  int port_ = -1;
  std::atomic<int> clientFd_{-1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

#endif  // DOWNLOAD_INFOSERVER_H
