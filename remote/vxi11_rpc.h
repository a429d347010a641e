// ONC RPC as the VXI-11 channels speak it over TCP: record marking, the call header, the
// replies, and XDR in and out of memory through libtirpc's routines. Nothing here touches a
// socket or the instrument, so the framing and the decoding are tested on bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxi11 {

constexpr std::uint32_t kCoreProgram = 0x0607AF;
constexpr std::uint32_t kAbortProgram = 0x0607B0;
constexpr std::uint32_t kInterruptProgram = 0x0607B1;
constexpr std::uint32_t kProgramVersion = 1;

// Procedures of the core channel, the abort channel's one and the interrupt channel's one.
enum Procedure : std::uint32_t {
  kNull = 0,
  kDeviceAbort = 1,
  kCreateLink = 10,
  kDeviceWrite = 11,
  kDeviceRead = 12,
  kDeviceReadStb = 13,
  kDeviceTrigger = 14,
  kDeviceClear = 15,
  kDeviceRemote = 16,
  kDeviceLocal = 17,
  kDeviceLock = 18,
  kDeviceUnlock = 19,
  kDeviceEnableSrq = 20,
  kDeviceDocmd = 22,
  kDestroyLink = 23,
  kCreateIntrChan = 25,
  kDestroyIntrChan = 26,
  kDeviceIntrSrq = 30,
};

// The protocol's error codes.
enum DeviceError : std::int32_t {
  kNoError = 0,
  kSyntaxError = 1,
  kDeviceNotAccessible = 3,
  kInvalidLink = 4,
  kParameterError = 5,
  kChannelNotEstablished = 6,
  kOperationNotSupported = 8,
  kOutOfResources = 9,
  kDeviceLocked = 11,
  kNoLockHeld = 12,
  kIoTimeout = 15,
  kIoError = 17,
  kInvalidAddress = 21,
  kAborted = 23,
  kChannelAlreadyEstablished = 29,
};

// Flags of the calls, and the reasons a read ends.
enum : std::int32_t { kFlagWaitLock = 0x01, kFlagEnd = 0x08, kFlagTermChar = 0x80 };
enum : std::int32_t { kReasonRequestCount = 0x01, kReasonTermChar = 0x02, kReasonEnd = 0x04 };

// How an accepted call ended (RFC 5531 accept_stat).
enum AcceptStat : std::uint32_t {
  kSuccess = 0,
  kProgUnavailable = 1,
  kProgMismatch = 2,
  kProcUnavailable = 3,
  kGarbageArgs = 4,
  kSystemError = 5,
};

// Cuts a byte stream into records (RFC 5531 record marking). A record or fragment beyond
// maxRecord makes the stream malformed: the connection is then closed rather than buffered
// without bound (a mark of 2 GB is a bad peer, not a request to wait for 2 GB).
class RecordReader {
 public:
  explicit RecordReader(std::size_t maxRecord) : max_(maxRecord) {}
  void Feed(const char* data, std::size_t size) { raw_.append(data, size); }
  // The next whole record into *record: 1; none complete yet: 0; malformed stream: -1.
  int Next(std::string* record);
  // Bytes fed but not yet taken as a record (for handing the connection on).
  const std::string& Unread() const { return raw_; }
  std::size_t Buffered() const { return raw_.size() + partial_.size(); }

 private:
  std::size_t max_;
  std::string raw_;      // bytes not yet cut
  std::string partial_;  // fragments of a record whose last fragment has not come
};

// One record as the stream carries it: a single last fragment.
std::string Frame(std::string_view record);

// XDR decoding over a record's bytes (libtirpc's xdrmem). Every read checks what is left, so
// a short or garbled record fails instead of reading past its end.
class XdrReader {
 public:
  explicit XdrReader(std::string_view bytes);
  ~XdrReader();
  XdrReader(const XdrReader&) = delete;
  XdrReader& operator=(const XdrReader&) = delete;
  bool U32(std::uint32_t* value);
  bool I32(std::int32_t* value);
  bool Bool(bool* value);
  // Variable-length opaque or string of at most max bytes.
  bool Opaque(std::string* value, std::size_t max);
  std::size_t Position() const;
  std::size_t Size() const { return bytes_.size(); }

 private:
  std::string bytes_;
  struct Impl;
  Impl* impl_;
};

// XDR encoding into a growing buffer.
class XdrWriter {
 public:
  XdrWriter& U32(std::uint32_t value);
  XdrWriter& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
  XdrWriter& Opaque(std::string_view value);
  const std::string& Bytes() const { return out_; }

 private:
  std::string out_;
};

// An RPC call: its header decoded, its arguments still as bytes.
struct Call {
  std::uint32_t xid = 0;
  std::uint32_t program = 0;
  std::uint32_t version = 0;
  std::uint32_t procedure = 0;
  std::string_view arguments;
};

enum class CallCheck {
  kCall,         // a well-formed call
  kRpcMismatch,  // not RPC version 2: answered with a denial
  kAuthBad,      // credentials beyond their bound: answered with a denial
  kGarbage,      // not even a call header (or a reply): the connection is closed
};
// Decodes a record's call header; the arguments stay as a view into record.
CallCheck ParseCall(std::string_view record, Call* call);

// Replies, as records (not yet framed).
std::string SuccessReply(std::uint32_t xid, std::string_view results);
std::string ErrorReply(std::uint32_t xid, AcceptStat stat);  // every stat but the mismatch
std::string ProgramMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high);
std::string RpcMismatchReply(std::uint32_t xid);
std::string AuthErrorReply(std::uint32_t xid);
// A call as a client sends it (AUTH_NONE): the interrupt channel's device_intr_srq, and tests.
std::string CallRecord(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                       std::uint32_t procedure, std::string_view arguments);

}  // namespace vxi11
