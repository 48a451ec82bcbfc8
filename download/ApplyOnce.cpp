// One pass of the apply thread: reconnect while down, dispatch received
// frames, log in, status and query reports, data requests, upload schedule.
#include "app/Log.h"
#include "download/DataRecvModule.h"

// Takes the connection through its states (down, connected without login, logged in) and returns
// early until the next state is reached. Received frames are handled before the login check,
// because the login answer is itself a frame and can let the same pass go on to reports and
// requests. now_ is read once at the top, and the later steps time themselves by it.
void CDataRecvModule::ApplyOnce() {
  now_ = Clock().Local();
  const int t = now_.SecondsOfDay();

  if (!unit_.IsConnected()) {
    // A login sent on the lost connection no longer counts; left true, the flag would keep
    // SendLogin silent after the reconnect.
    loginSent_ = false;
    // At most one attempt per minute; at once after the clock passed midnight.
    if (t < lastConnect_ || t - lastConnect_ > pacing_.reconnectGapS) {
      lastConnect_ = t;
      for (auto& d : downloaders_)
        if (d) d->ResetDownloader();
      unit_.ConnectNext();
    }
    Clock().SleepMs(pacing_.disconnectedSleepMs);
    return;
  }

  TakeFrames();

  if (!unit_.IsLoggedIn()) {
    SendLogin();
    return;
  }
  SendStatus();
  SendQuery();
  QueueRequests();
  uploader_.RunSchedule(now_, lastConnect_, unit_.Socket(), clientNo_);
}

void CDataRecvModule::WaitForFrames() { unit_.WaitRecv(pacing_.eventWaitMs); }

void CDataRecvModule::TakeFrames() {
  TDataFrame frame;
  // The limit is tested before GetRecv, so a pass that reaches it does not take a frame it would
  // then drop.
  for (int i = 0; i < kMaxFramesPerPass && unit_.GetRecv(frame); ++i) {
    const TFrameHead& head = frame.Head();
    if (head.type == kTypeControl && head.subtype == kSubUploadRequest) {
      uploader_.UploadChanged(unit_.Socket(), clientNo_);
    } else if (head.type == kTypeControl && head.subtype == kSubServerBusy) {
      WriteLog(3, "处理忙请等待...");
      Clock().SleepMs(pacing_.busySleepMs);
    } else if (head.type == kTypeProductData) {
      const int product = ProductOfDataSubtype(head.subtype);
      if (product == 0) {
        WriteLogf(3, "接收到错误的产品数据包[%02X],[%02X],[%02X],[%02X],[%02X]", head.subtype,
                  head.type, head.frameCount, head.serial, head.clientNo);
        break;  // the frames after it wait for the next pass
      }
      OnProductFrame(product, frame);
      continue;
    }
    // Upload requests and busy frames also come here after their own handling; OnControlFrame has
    // no case for them, so it logs them and returns -1.
    OnControlFrame(frame);
  }
}

void CDataRecvModule::OnProductFrame(int product, const TDataFrame& frame) {
  CProductDownloader* d = Downloader(product);
  if (d == nullptr) return;
  if (d->AddFrame(frame) && d->IsComplete()) d->SaveRecord();
}

void CDataRecvModule::QueueRequests() {
  for (int p = 1; p <= kProductCount; ++p) {
    CProductDownloader* d = Downloader(p);
    if (d == nullptr || !d->NeedRequest()) continue;
    TDataFrame request;
    if (!d->BuildRequest(request)) continue;
    Stamp(request);
    unit_.PutApply(request);
  }
}

void CDataRecvModule::Stamp(TDataFrame& frame) const {
  frame.socket = unit_.Socket();
  // The head keeps the low 16 bits: client number 70001 goes out as 4465.
  frame.Head().clientNo = uint16_t(clientNo_);
}
