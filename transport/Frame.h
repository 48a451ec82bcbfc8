// Wire formats of the information-server protocol: the 20-byte frame header,
// the 4116-byte TDataFrame record the queues carry, every payload the client
// builds or accepts, the product request-code table and the record prefix.
// Every offset and size is written here once and pinned by static_assert; the
// layouts are packed and little-endian. Builders and parsers never read or
// write outside the record they are given. Pure functions: thread safe.
#ifndef TRANSPORT_FRAME_H
#define TRANSPORT_FRAME_H

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "wire layouts assume a little-endian host");

// ---- sizes and limits ------------------------------------------------------
constexpr size_t kFrameHeadSize = 20;
constexpr size_t kMaxFrameLength = 4096;    // largest header `length` a receiver accepts
constexpr size_t kFrameBytesMax = 4096;     // frame bytes a TDataFrame carries
constexpr size_t kMaxQueuedPayload = kFrameBytesMax - kFrameHeadSize;  // 4076
constexpr size_t kUploadSliceMax = 4072;    // payload bytes of one upload slice
constexpr uint8_t kFrameStart = 0x24;       // '$'

// ---- frame types and control subtypes --------------------------------------
constexpr uint8_t kTypeControl = 0x10;
constexpr uint8_t kTypeDataRequest = 0x21;
constexpr uint8_t kTypeProductData = 0x31;

constexpr uint8_t kSubLogin = 0x01;          // to server
constexpr uint8_t kSubLogout = 0x02;         // to server
constexpr uint8_t kSubNoAction = 0x03;       // from server
constexpr uint8_t kSubQuery = 0x05;          // to server
constexpr uint8_t kSubQueryReply = 0x06;     // from server
constexpr uint8_t kSubStatus = 0x09;         // to server
constexpr uint8_t kSubLoginAccepted = 0x11;  // from server
constexpr uint8_t kSubLoginRefused = 0x21;   // from server
constexpr uint8_t kSubUpload = 0x71;         // 'q', to server
constexpr uint8_t kSubUploadRequest = 0x72;  // 'r', from server
constexpr uint8_t kSubServerBusy = 0x73;     // 's', from server

#pragma pack(push, 1)

// Header of every wire frame.
struct TFrameHead {
  uint8_t start;        // '$'
  uint8_t type;         // kType*
  uint8_t subtype;      // control subtype, request code or product number
  uint16_t frameCount;  // frames of the record / upload; 1 in single frames
  uint16_t frameNo;     // 1-based
  uint16_t length;      // payload bytes, header not counted
  uint8_t compressed;   // non-zero: payload is a "WMC15" stream
  uint16_t clientNo;    // low 16 bits of the client number
  uint32_t serial;      // record serial, or total upload length
  uint8_t option1;
  uint8_t reserved[2];
  uint8_t option2;
};
static_assert(sizeof(TFrameHead) == kFrameHeadSize);
static_assert(offsetof(TFrameHead, start) == 0);
static_assert(offsetof(TFrameHead, type) == 1);
static_assert(offsetof(TFrameHead, subtype) == 2);
static_assert(offsetof(TFrameHead, frameCount) == 3);
static_assert(offsetof(TFrameHead, frameNo) == 5);
static_assert(offsetof(TFrameHead, length) == 7);
static_assert(offsetof(TFrameHead, compressed) == 9);
static_assert(offsetof(TFrameHead, clientNo) == 10);
static_assert(offsetof(TFrameHead, serial) == 12);
static_assert(offsetof(TFrameHead, option1) == 16);
static_assert(offsetof(TFrameHead, reserved) == 17);
static_assert(offsetof(TFrameHead, option2) == 19);

// One frame as it travels through the queues (copied by value).
struct TDataFrame {
  uint32_t ownerTag;             // unit's owner tag (receive path)
  uint32_t connTag;              // data client's connection tag (receive path)
  uint32_t zero;
  int32_t socket;                // socket the frame came from / goes to
  uint32_t frameLength;          // kFrameHeadSize + payload bytes
  uint8_t data[kFrameBytesMax];  // TFrameHead, then the payload

  TFrameHead& Head() { return *reinterpret_cast<TFrameHead*>(data); }
  const TFrameHead& Head() const { return *reinterpret_cast<const TFrameHead*>(data); }
  uint8_t* Payload() { return data + kFrameHeadSize; }
  const uint8_t* Payload() const { return data + kFrameHeadSize; }
  // Payload bytes as given by frameLength, clamped to 0..kMaxQueuedPayload.
  size_t PayloadLength() const;
};
static_assert(sizeof(TDataFrame) == 4116);
static_assert(offsetof(TDataFrame, ownerTag) == 0);
static_assert(offsetof(TDataFrame, connTag) == 4);
static_assert(offsetof(TDataFrame, zero) == 8);
static_assert(offsetof(TDataFrame, socket) == 12);
static_assert(offsetof(TDataFrame, frameLength) == 16);
static_assert(offsetof(TDataFrame, data) == 20);

// ---- control payloads the client builds -------------------------------------
constexpr size_t kLoginPasswordWidth = 16;
constexpr size_t kCustomerNoWidth = 6;

struct TLoginPayload {              // 0x10/0x01
  uint32_t clientNo;
  char password[kLoginPasswordWidth];
  char secondText[16];              // sent zero-filled
  uint8_t zero1[4];
  uint8_t zero2[6];
  char version[4];                  // "L89" with its NUL
  uint8_t zero3[2];
  char customerNo[kCustomerNoWidth];
  uint8_t zero4[4];
};
static_assert(sizeof(TLoginPayload) == 62);
static_assert(offsetof(TLoginPayload, password) == 4);
static_assert(offsetof(TLoginPayload, secondText) == 20);
static_assert(offsetof(TLoginPayload, zero1) == 36);
static_assert(offsetof(TLoginPayload, zero2) == 40);
static_assert(offsetof(TLoginPayload, version) == 46);
static_assert(offsetof(TLoginPayload, zero3) == 50);
static_assert(offsetof(TLoginPayload, customerNo) == 52);
static_assert(offsetof(TLoginPayload, zero4) == 58);

struct TLogoutPayload {             // 0x10/0x02
  uint32_t clientNo;
  char secondText[16];              // zero-filled
  uint8_t zero[4];
};
static_assert(sizeof(TLogoutPayload) == 24);
static_assert(offsetof(TLogoutPayload, secondText) == 4);
static_assert(offsetof(TLogoutPayload, zero) == 20);

constexpr int kProductCount = 24;

struct TStatusPayload {             // 0x10/0x09: 27 words
  uint32_t clientNo;                // word 0
  uint32_t serial1to23[23];         // words 1..23: products 1..23
  uint32_t zero[2];                 // words 24, 25
  uint32_t serial24;                // word 26: product 24
};
static_assert(sizeof(TStatusPayload) == 108);
static_assert(offsetof(TStatusPayload, serial1to23) == 4);
static_assert(offsetof(TStatusPayload, zero) == 96);
static_assert(offsetof(TStatusPayload, serial24) == 104);

struct TQueryItem {                 // one item of a query or a query reply
  uint8_t one;                      // 1
  uint8_t code;                     // request code
  uint32_t serial;
  uint32_t lastFrameNo;
};
static_assert(sizeof(TQueryItem) == 10);
static_assert(offsetof(TQueryItem, code) == 1);
static_assert(offsetof(TQueryItem, serial) == 2);
static_assert(offsetof(TQueryItem, lastFrameNo) == 6);

struct TQueryPayload {              // 0x10/0x05
  uint16_t count;                   // 24
  TQueryItem items[kProductCount];
  uint8_t spare[60];                // room for 30 items, zero
};
static_assert(sizeof(TQueryPayload) == 302);
static_assert(offsetof(TQueryPayload, items) == 2);
static_assert(offsetof(TQueryPayload, spare) == 242);

constexpr size_t kQueryReplyCountSize = 2;   // signed 16-bit count, then items
constexpr size_t kLoginTrailerWords = 21;
constexpr size_t kLoginTrailerSize = kLoginTrailerWords * 4;  // 84
constexpr size_t kLoginRefusedSkip = 10;     // bytes before the reason text
constexpr size_t kLoginRefusedReasonMax = 255;
constexpr size_t kDataRequestPayload = 4;

// Prefix of frame 1's payload of a product-data record.
struct TRecordPrefix {
  uint8_t hasData;                  // 0 in a one-frame record: empty record
  uint8_t notUsed[19];
  uint32_t storage;                 // kStoredAsIs, or an MLZW stream
};
static_assert(sizeof(TRecordPrefix) == 24);
static_assert(offsetof(TRecordPrefix, storage) == 20);
constexpr uint32_t kStoredAsIs = 0xFFFFFFFFu;

#pragma pack(pop)

// ---- products ------------------------------------------------------------------
// Request code of product 1..24; 0 for any other number.
int RequestCodeOfProduct(int product);
// Product of a query-reply item code (aliases included); 0 when none.
int ProductOfReplyCode(int code);
// Product of a product-data subtype (25 -> 7, 26 -> 6); 0 for a wrong subtype.
int ProductOfDataSubtype(int subtype);

// ---- builders: each fills the whole TDataFrame (unused bytes zero) -----------------
// Header defaults: '$', type, subtype, frameCount 1, frameNo 1, clientNo low 16 bits.
void BuildHead(TFrameHead& head, uint8_t type, uint8_t subtype, uint32_t clientNo);
// password: at most 15 bytes are used (the field keeps a NUL); customerNo may be
// nullptr (zero field) or point to 6 bytes.
void BuildLoginFrame(TDataFrame& f, int socket, uint32_t clientNo, const char* password,
                     const char* customerNo);
void BuildLogoutFrame(TDataFrame& f, int socket, uint32_t clientNo);
// serials[p - 1] is the current serial of product p.
void BuildStatusFrame(TDataFrame& f, int socket, uint32_t clientNo,
                      const uint32_t (&serials)[kProductCount]);
void BuildQueryFrame(TDataFrame& f, int socket, uint32_t clientNo,
                     const uint32_t (&serials)[kProductCount],
                     const uint32_t (&lastFrameNo)[kProductCount]);
void BuildDataRequestFrame(TDataFrame& f, int socket, uint32_t clientNo, uint8_t requestCode,
                           uint32_t serial);
// false (frame untouched) when length > kUploadSliceMax or data is null with length > 0.
bool BuildUploadSliceFrame(TDataFrame& f, int socket, uint32_t clientNo, uint16_t sliceCount,
                           uint16_t sliceNo, uint32_t total, const uint8_t* data, size_t length);

// ---- parsers of received frames (payload length from frameLength) ------------------
struct TReplyItem {
  uint8_t code;
  uint32_t serial;
};
// Items of a query reply: min(signed count, items the payload holds, cap) are
// written; returns that number (0 for a count <= 0 or a short payload).
int ParseQueryReply(const TDataFrame& f, TReplyItem* items, int cap);
// true and the trailer when option1 is 1 and the payload holds >= 84 bytes.
bool ParseLoginAccepted(const TDataFrame& f, uint32_t (&trailer)[kLoginTrailerWords]);
// Reason text from payload offset 10 to its end (at most 255 bytes, up to an
// embedded NUL), always NUL-terminated; returns its length (0 when absent).
size_t ParseLoginRefused(const TDataFrame& f, char (&reason)[kLoginRefusedReasonMax + 1]);
// true and the prefix when the payload holds at least 24 bytes.
bool ParseRecordPrefix(const TDataFrame& f, TRecordPrefix& prefix);

#endif  // TRANSPORT_FRAME_H
