// The control frames of the data receive module: login, logout, status
// report and data query out; login answers and query replies in.
#include <cstring>

#include "app/Log.h"
#include "download/DataRecvModule.h"

// Queues the outgoing control frames on the unit and turns the answers into downloader serials and
// login state. loginSent_ links the two directions: SendLogin sets it and either login answer
// clears it, so one login is open at a time. In the same way SendQuery clears queryAnswered and a
// query reply sets it. The leading :: in this method is needed to reach the free function of the
// same name, which the member would otherwise hide.
void CDataRecvModule::BuildHead(TFrameHead& head, uint8_t type, uint8_t subtype) const {
  ::BuildHead(head, type, subtype, clientNo_);
}

void CDataRecvModule::SendLogin() {
  if (loginSent_ || !unit_.IsConnected()) return;
  TDataFrame frame;
  BuildLoginFrame(frame, unit_.Socket(), clientNo_, password_,
                  terminalFound_ ? customerNo_ : nullptr);
  unit_.PutApply(frame);
  loginSent_ = true;
  WriteLogf(4, "请求登录, 请求编号[%u], 客户编号=[%s]", clientNo_, customerNo_);
}

// Called by StopModule and after a refused login; without a login it queues nothing.
void CDataRecvModule::SendLogout() {
  if (!unit_.IsLoggedIn()) return;
  TDataFrame frame;
  BuildLogoutFrame(frame, unit_.Socket(), clientNo_);
  unit_.PutApply(frame);
}

void CDataRecvModule::SendStatus() {
  if (!unit_.IsLoggedIn()) return;
  const int t = now_.SecondsOfDay();
  // A negative difference means the clock passed midnight, and the report is then due: last 86390
  // and now 5 gives -86385, which does not return here.
  if (t - lastStatus_ >= 0 && t - lastStatus_ <= 59) return;
  lastStatus_ = t;
  // Product p sits at index p - 1; an absent downloader reports 0.
  uint32_t serials[kProductCount] = {};
  for (int p = 1; p <= kProductCount; ++p) {
    CProductDownloader* d = Downloader(p);
    serials[p - 1] = d ? d->CurrentSerial() : 0;
    if (p <= 23) WriteLogf(4, "产品号[%d], 序号包=[%u]", p - 1, serials[p - 1]);
  }
  TDataFrame frame;
  BuildStatusFrame(frame, unit_.Socket(), clientNo_, serials);
  unit_.PutApply(frame);
  WriteLog(4, "发送状态包");
}

void CDataRecvModule::SendQuery() {
  if (!unit_.IsLoggedIn()) return;
  const int t = now_.SecondsOfDay();
  const int last = shared_.lastQueryTime.load();
  // With the default gap of 29, a difference of 29 still waits and 30 sends.
  if (t - last >= 0 && t - last <= pacing_.queryGapS) return;
  shared_.lastQueryTime.store(t);
  uint32_t serials[kProductCount] = {};
  uint32_t frames[kProductCount] = {};
  for (int p = 1; p <= kProductCount; ++p) {
    if (CProductDownloader* d = Downloader(p)) {
      serials[p - 1] = d->CurrentSerial();
      frames[p - 1] = d->LastFrameNo();
    }
  }
  TDataFrame frame;
  BuildQueryFrame(frame, unit_.Socket(), clientNo_, serials, frames);
  shared_.queryAnswered.store(false);
  unit_.PutApply(frame);
  WriteLog(4, "发送数据查询包");
}

// Copies the server's serials from the login trailer into the downloaders. Products 1 and 5 are
// left out of the table because their words depend on f10ga_; products in neither place, such as
// 13, keep their serial.
void CDataRecvModule::ApplyLoginTrailer(const uint32_t* t) {
  struct TMap {
    int product;
    int word;  // -1: set to 0
  };
  static const TMap kMap[] = {{2, 4},   {3, 5},   {4, 6},   {6, 8},   {7, 9},   {8, 10},
                              {9, 11},  {10, 12}, {11, 13}, {12, 20}, {14, -1}};
  for (const TMap& m : kMap)
    if (CProductDownloader* d = Downloader(m.product)) d->SetSerial(m.word < 0 ? 0 : t[m.word]);
  const bool f10 = f10ga_ != 0;
  if (CProductDownloader* d = Downloader(1)) d->SetSerial(f10 ? t[15] : t[1]);
  if (CProductDownloader* d = Downloader(5)) d->SetSerial(f10 ? t[16] : t[2]);
}

int CDataRecvModule::OnControlFrame(const TDataFrame& frame) {
  const TFrameHead& head = frame.Head();
  if (head.type == kTypeControl) {
    switch (head.subtype) {
      case kSubNoAction:
        return 0;
      case kSubLoginAccepted: {
        uint32_t trailer[kLoginTrailerWords];
        // Without a usable trailer the login still counts and the serials stay as they were.
        if (ParseLoginAccepted(frame, trailer)) ApplyLoginTrailer(trailer);
        unit_.MarkLoggedIn();
        loginSent_ = false;
        WriteLog(0, "登陆成功");
        return 0;
      }
      case kSubLoginRefused: {
        char reason[kLoginRefusedReasonMax + 1];
        ParseLoginRefused(frame, reason);
        loginSent_ = false;
        // The pause between logout and Disconnect gives a queued logout time to leave.
        SendLogout();
        Clock().SleepMs(pacing_.refusalSleepMs);
        unit_.Disconnect();
        WriteLogf(0, "%s,登陆失败,断开连接", reason);
        return 0;
      }
      case kSubQueryReply: {
        // Sized by the largest queued payload; the extra element covers the rounding of the
        // division.
        static constexpr int kCap = int(kMaxQueuedPayload / sizeof(TQueryItem)) + 1;
        TReplyItem items[kCap];
        const int n = ParseQueryReply(frame, items, kCap);
        // An item whose code leads to no downloader is skipped.
        for (int i = 0; i < n; ++i)
          if (CProductDownloader* d = Downloader(ProductOfReplyCode(items[i].code)))
            d->SetServerSerial(items[i].serial);
        // A reply without items also counts as an answer.
        shared_.queryAnswered.store(true);
        return 0;
      }
      default:
        break;
    }
  }
  WriteLogf(3, "不正确的帧类型[%02X:%02X]", head.type, head.subtype);
  return -1;
}
