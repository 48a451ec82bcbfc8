// Builders and parsers of the wire frames (layouts in Frame.h), and the
// product / request-code tables. Pure functions; thread safe.
#include "transport/Frame.h"

#include <cstring>

namespace {

// Request code of products 1..24 (index product - 1).
constexpr uint8_t kRequestCodes[kProductCount] = {29,  2,   3,   4,   28,  159, 158, 8,
                                                  9,   10,  11,  147, 145, 146, 148, 149,
                                                  150, 151, 152, 153, 154, 155, 156, 157};

// Starts a frame: whole record zeroed, header defaults, payload length set.
void StartFrame(TDataFrame& f, int socket, uint8_t type, uint8_t subtype, uint32_t clientNo,
                size_t payloadLen) {
  // Clearing the whole record removes bytes of an earlier frame. The builders rely on it for
  // fields and payload bytes they do not set.
  std::memset(&f, 0, sizeof(f));
  f.socket = socket;
  BuildHead(f.Head(), type, subtype, clientNo);
  // The length is set after BuildHead, which clears the header. A login payload of 62 bytes gives
  // length 62 here and frameLength 82 below.
  f.Head().length = static_cast<uint16_t>(payloadLen);
  f.frameLength = static_cast<uint32_t>(kFrameHeadSize + payloadLen);
}

// Copies at most width - 1 bytes of text (up to its NUL) into a zeroed field.
void PutText(char* field, size_t width, const char* text) {
  if (text == nullptr) return;
  // A 16-byte field takes at most 15 bytes, and its last byte stays zero as the terminator. This
  // holds because the callers pass a field that is already cleared.
  size_t n = strnlen(text, width - 1);
  std::memcpy(field, text, n);
}

}  // namespace

size_t TDataFrame::PayloadLength() const {
  // The test comes before the subtraction because the type is unsigned: a frameLength of 12 would
  // otherwise wrap to a huge value. At the other end, 5000 gives 4980 and is cut to 4076.
  if (frameLength <= kFrameHeadSize) return 0;
  size_t n = frameLength - kFrameHeadSize;
  return n > kMaxQueuedPayload ? kMaxQueuedPayload : n;
}

int RequestCodeOfProduct(int product) {
  if (product < 1 || product > kProductCount) return 0;
  return kRequestCodes[product - 1];
}

int ProductOfReplyCode(int code) {
  // The aliases must be tested before the plain range at the end: reply codes 12 and 13 mean
  // products 5 and 1 here, not 12 and 13.
  switch (code) {
    case 29: case 45: case 13: return 1;
    case 28: case 44: case 12: return 5;
    case 159: return 6;
    case 158: return 7;
    case 147: return 12;
    case 145: return 13;
    case 146: return 14;
    default: break;
  }
  if (code >= 148 && code <= 157) return code - 148 + 15;  // 148 -> 15 ... 157 -> 24
  if (code >= 1 && code <= kProductCount) return code;
  return 0;
}

int ProductOfDataSubtype(int subtype) {
  // Data subtypes need their own mapping: 12 is product 12 here, while as a reply code it is
  // product 5.
  if (subtype == 25) return 7;
  if (subtype == 26) return 6;
  if (subtype >= 1 && subtype <= kProductCount) return subtype;
  return 0;
}

void BuildHead(TFrameHead& head, uint8_t type, uint8_t subtype, uint32_t clientNo) {
  // This also clears length, serial and the options, so callers set those after this call.
  std::memset(&head, 0, sizeof(head));
  head.start = kFrameStart;
  head.type = type;
  head.subtype = subtype;
  head.frameCount = 1;
  head.frameNo = 1;
  // Client number 70000 becomes 4464 in the header. The login, logout, status and
  // query-independent payload fields are not affected by this cut.
  head.clientNo = static_cast<uint16_t>(clientNo & 0xFFFFu);
}

void BuildLoginFrame(TDataFrame& f, int socket, uint32_t clientNo, const char* password,
                     const char* customerNo) {
  StartFrame(f, socket, kTypeControl, kSubLogin, clientNo, sizeof(TLoginPayload));
  TLoginPayload p{};
  p.clientNo = clientNo;
  PutText(p.password, sizeof(p.password), password);
  std::memcpy(p.version, "L89", 4);
  // Exactly six bytes are copied with no search for a NUL, so a shorter buffer would be read past
  // its end.
  if (customerNo != nullptr) std::memcpy(p.customerNo, customerNo, kCustomerNoWidth);
  std::memcpy(f.Payload(), &p, sizeof(p));
}

void BuildLogoutFrame(TDataFrame& f, int socket, uint32_t clientNo) {
  StartFrame(f, socket, kTypeControl, kSubLogout, clientNo, sizeof(TLogoutPayload));
  TLogoutPayload p{};
  p.clientNo = clientNo;
  std::memcpy(f.Payload(), &p, sizeof(p));
}

void BuildStatusFrame(TDataFrame& f, int socket, uint32_t clientNo,
                      const uint32_t (&serials)[kProductCount]) {
  StartFrame(f, socket, kTypeControl, kSubStatus, clientNo, sizeof(TStatusPayload));
  TStatusPayload p{};
  p.clientNo = clientNo;
  // Product 24 is not next to the others: two zero words follow product 23, so serials[23] goes to
  // byte offset 104.
  for (int i = 0; i < 23; ++i) p.serial1to23[i] = serials[i];
  p.serial24 = serials[23];
  std::memcpy(f.Payload(), &p, sizeof(p));
}

void BuildQueryFrame(TDataFrame& f, int socket, uint32_t clientNo,
                     const uint32_t (&serials)[kProductCount],
                     const uint32_t (&lastFrameNo)[kProductCount]) {
  StartFrame(f, socket, kTypeControl, kSubQuery, clientNo, sizeof(TQueryPayload));
  f.Head().option2 = 2;
  TQueryPayload p{};
  p.count = kProductCount;
  for (int i = 0; i < kProductCount; ++i) {
    p.items[i].one = 1;
    // Item i belongs to product i + 1, so items[11] asks for product 12 with code 147.
    p.items[i].code = kRequestCodes[i];
    p.items[i].serial = serials[i];
    p.items[i].lastFrameNo = lastFrameNo[i];
  }
  std::memcpy(f.Payload(), &p, sizeof(p));
}

void BuildDataRequestFrame(TDataFrame& f, int socket, uint32_t clientNo, uint8_t requestCode,
                           uint32_t serial) {
  // The four payload bytes stay zero as StartFrame left them, which makes a request frame 24 bytes
  // long.
  StartFrame(f, socket, kTypeDataRequest, requestCode, clientNo, kDataRequestPayload);
  f.Head().serial = serial;
  f.Head().option1 = 1;
  f.Head().option2 = 2;
}

bool BuildUploadSliceFrame(TDataFrame& f, int socket, uint32_t clientNo, uint16_t sliceCount,
                           uint16_t sliceNo, uint32_t total, const uint8_t* data, size_t length) {
  // The check stands before StartFrame so that a refused call leaves the caller's frame as it was.
  if (length > kUploadSliceMax || (data == nullptr && length > 0)) return false;
  StartFrame(f, socket, kTypeControl, kSubUpload, clientNo, length);
  f.Head().frameCount = sliceCount;
  f.Head().frameNo = sliceNo;
  f.Head().serial = total;
  // memcpy must not be given a null pointer even for zero bytes, and an empty slice may come with
  // null data.
  if (length > 0) std::memcpy(f.Payload(), data, length);
  return true;
}

int ParseQueryReply(const TDataFrame& f, TReplyItem* items, int cap) {
  size_t len = f.PayloadLength();
  if (len < kQueryReplyCountSize || items == nullptr || cap <= 0) return 0;
  // The count is signed, so a received 0xFFFF reads as -1 and yields no items.
  int16_t count;
  std::memcpy(&count, f.Payload(), sizeof(count));
  if (count <= 0) return 0;
  // The division drops a partial last item: a 35-byte payload holds (35 - 2) / 10 = 3 items, so a
  // claimed count of 24 is cut to 3 and then to cap.
  size_t fit = (len - kQueryReplyCountSize) / sizeof(TQueryItem);
  int n = count;
  if (static_cast<size_t>(n) > fit) n = static_cast<int>(fit);
  if (n > cap) n = cap;
  for (int i = 0; i < n; ++i) {
    TQueryItem item;
    std::memcpy(&item, f.Payload() + kQueryReplyCountSize + i * sizeof(TQueryItem), sizeof(item));
    items[i].code = item.code;
    items[i].serial = item.serial;
  }
  return n;
}

bool ParseLoginAccepted(const TDataFrame& f, uint32_t (&trailer)[kLoginTrailerWords]) {
  size_t len = f.PayloadLength();
  if (f.Head().option1 != 1 || len < kLoginTrailerSize) return false;
  // The trailer is taken from the end of the payload, so with 100 payload bytes it starts at
  // offset 16. When the check above fails, the caller's array is left unchanged.
  std::memcpy(trailer, f.Payload() + len - kLoginTrailerSize, kLoginTrailerSize);
  return true;
}

size_t ParseLoginRefused(const TDataFrame& f, char (&reason)[kLoginRefusedReasonMax + 1]) {
  // The text is emptied before the length check, so a short frame also leaves a valid empty
  // string.
  reason[0] = '\0';
  size_t len = f.PayloadLength();
  if (len <= kLoginRefusedSkip) return 0;
  size_t n = len - kLoginRefusedSkip;
  if (n > kLoginRefusedReasonMax) n = kLoginRefusedReasonMax;
  const char* text = reinterpret_cast<const char*>(f.Payload() + kLoginRefusedSkip);
  // The received text need not contain a NUL, so the search is bounded by n. A 300-byte payload
  // leaves 290 bytes, cut to 255, which leaves room for the terminator.
  n = strnlen(text, n);
  std::memcpy(reason, text, n);
  reason[n] = '\0';
  return n;
}

bool ParseRecordPrefix(const TDataFrame& f, TRecordPrefix& prefix) {
  // At least 44 frame bytes are needed, 20 for the header and 24 for the prefix. On false the
  // caller's prefix is not written.
  if (f.PayloadLength() < sizeof(TRecordPrefix)) return false;
  std::memcpy(&prefix, f.Payload(), sizeof(prefix));
  return true;
}
