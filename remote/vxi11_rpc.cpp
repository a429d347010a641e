// RPC framing and XDR for the VXI-11 channels. Decoding goes through libtirpc's memory XDR
// stream, whose routines stop at the end of the buffer; lengths are checked against what is
// left before anything is allocated for them.
#include "remote/vxi11_rpc.h"

#include <rpc/rpc.h>

#include <arpa/inet.h>

#include <cstring>

namespace vxi11 {
namespace {

// Top bit of the four-byte mark before each fragment; the lower 31 bits hold the fragment's
// length. A mark of 0x80000028 means a last fragment of 40 bytes.
constexpr std::uint32_t kLastFragment = 0x80000000U;
constexpr std::uint32_t kCallMessage = 0;
constexpr std::uint32_t kReplyMessage = 1;
constexpr std::uint32_t kMsgAccepted = 0;
constexpr std::uint32_t kMsgDenied = 1;
constexpr std::uint32_t kRpcVersion = 2;
constexpr std::uint32_t kDeniedRpcMismatch = 0;
constexpr std::uint32_t kDeniedAuthError = 1;
constexpr std::uint32_t kAuthBadCred = 1;
constexpr std::size_t kMaxAuthBody = 400;  // RFC 5531's bound on opaque_auth

void PutU32(std::string* out, std::uint32_t value) {
  const std::uint32_t net = htonl(value);
  out->append(reinterpret_cast<const char*>(&net), sizeof net);
}

std::string ReplyHead(std::uint32_t xid, std::uint32_t replyStat) {
  XdrWriter w;
  w.U32(xid).U32(kReplyMessage).U32(replyStat);
  return w.Bytes();
}

// Six words, 24 bytes: the two zeros are the verifier's flavour and its empty body. Results, or
// the two versions of a mismatch, go straight after the stat.
std::string AcceptedHead(std::uint32_t xid, AcceptStat stat) {
  XdrWriter w;
  w.U32(xid).U32(kReplyMessage).U32(kMsgAccepted).U32(0).U32(0).U32(stat);  // AUTH_NONE verf
  return w.Bytes();
}

}  // namespace

// Loops because one record may span several fragments, which gather in partial_ until one carries
// the last-fragment bit. Only whole fragments leave raw_, so a return of 0 loses nothing and the
// call can be repeated after the next Feed.
int RecordReader::Next(std::string* record) {
  for (;;) {
    if (raw_.size() < 4) return 0;
    std::uint32_t mark = 0;
    std::memcpy(&mark, raw_.data(), 4);
    mark = ntohl(mark);
    const std::size_t length = mark & ~kLastFragment;
    // Checked before waiting for the body, so an oversized mark fails at once. The sum also bounds
    // a record made of many small fragments.
    if (length > max_ || partial_.size() + length > max_) return -1;
    if (raw_.size() < 4 + length) return 0;
    partial_.append(raw_, 4, length);
    raw_.erase(0, 4 + length);
    if ((mark & kLastFragment) != 0) {
      *record = std::move(partial_);
      // A moved-from string has an unspecified value, and the next record must start from an empty
      // one.
      partial_.clear();
      return 1;
    }
  }
}

std::string Frame(std::string_view record) {
  std::string out;
  out.reserve(record.size() + 4);
  PutU32(&out, kLastFragment | static_cast<std::uint32_t>(record.size()));
  out.append(record);
  return out;
}

struct XdrReader::Impl {
  XDR xdr{};
};

// The XDR stream keeps a pointer into bytes_, so the reader holds its own copy of the bytes.
// bytes_ must stay declared before impl_ and unchanged while the stream lives.
XdrReader::XdrReader(std::string_view bytes) : bytes_(bytes), impl_(new Impl) {
  xdrmem_create(&impl_->xdr, bytes_.data(), static_cast<u_int>(bytes_.size()), XDR_DECODE);
}

XdrReader::~XdrReader() {
  xdr_destroy(&impl_->xdr);
  delete impl_;
}

// Decodes into a local first, so *value keeps its old content when the read fails; I32 and Bool do
// the same.
bool XdrReader::U32(std::uint32_t* value) {
  u_int v = 0;
  if (!xdr_u_int(&impl_->xdr, &v)) return false;
  *value = v;
  return true;
}

bool XdrReader::I32(std::int32_t* value) {
  int v = 0;
  if (!xdr_int(&impl_->xdr, &v)) return false;
  *value = v;
  return true;
}

bool XdrReader::Bool(bool* value) {
  bool_t v = 0;
  if (!xdr_bool(&impl_->xdr, &v)) return false;
  *value = v != 0;
  return true;
}

bool XdrReader::Opaque(std::string* value, std::size_t max) {
  u_int length = 0;
  if (!xdr_u_int(&impl_->xdr, &length)) return false;
  // Both bounds come before the assign, so a forged length cannot cause a large allocation. The
  // subtraction cannot wrap, as the position stays within the buffer.
  if (length > max || length > Size() - Position()) return false;
  value->assign(length, '\0');
  // xdr_opaque also skips the padding up to a multiple of four: 5 bytes of data take 4 + 5 + 3 =
  // 12 in the stream.
  return length == 0 || xdr_opaque(&impl_->xdr, value->data(), length);
}

std::size_t XdrReader::Position() const {
  return xdr_getpos(&impl_->xdr);
}

XdrWriter& XdrWriter::U32(std::uint32_t value) {
  PutU32(&out_, value);
  return *this;
}

XdrWriter& XdrWriter::Opaque(std::string_view value) {
  PutU32(&out_, static_cast<std::uint32_t>(value.size()));
  out_.append(value);
  // The outer modulo keeps aligned data unpadded: size 5 gives 3 zero bytes, size 8 gives 0 rather
  // than 4.
  out_.append((4 - value.size() % 4) % 4, '\0');
  return *this;
}

// Fields are stored as they are decoded, so on kRpcMismatch and kAuthBad the xid is already set
// and the denial can carry it.
CallCheck ParseCall(std::string_view record, Call* call) {
  XdrReader in(record);
  std::uint32_t type = 0, rpcVersion = 0;
  if (!in.U32(&call->xid) || !in.U32(&type) || type != kCallMessage) return CallCheck::kGarbage;
  if (!in.U32(&rpcVersion)) return CallCheck::kGarbage;
  if (rpcVersion != kRpcVersion) return CallCheck::kRpcMismatch;
  if (!in.U32(&call->program) || !in.U32(&call->version) || !in.U32(&call->procedure)) {
    return CallCheck::kGarbage;
  }
  // Credentials and verifier: any flavour is taken (the channels ask for none), but within
  // their bound.
  for (int k = 0; k < 2; ++k) {
    std::uint32_t flavour = 0;
    std::string body;
    if (!in.U32(&flavour)) return CallCheck::kGarbage;
    // A body running past the end of the record gives kAuthBad too, not only one above 400 bytes.
    if (!in.Opaque(&body, kMaxAuthBody)) return CallCheck::kAuthBad;
  }
  // Cut from the caller's record, not from the reader's copy, which dies on return. The view holds
  // only while that record is neither changed nor freed. With empty credentials and verifier it
  // starts at byte 40.
  call->arguments = record.substr(in.Position());
  return CallCheck::kCall;
}

std::string SuccessReply(std::uint32_t xid, std::string_view results) {
  return AcceptedHead(xid, kSuccess) + std::string(results);
}

std::string ErrorReply(std::uint32_t xid, AcceptStat stat) {
  return AcceptedHead(xid, stat);
}

std::string ProgramMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high) {
  XdrWriter w;
  w.U32(low).U32(high);
  return AcceptedHead(xid, kProgMismatch) + w.Bytes();
}

std::string RpcMismatchReply(std::uint32_t xid) {
  XdrWriter w;
  // Lowest and highest supported RPC version, both 2.
  w.U32(kDeniedRpcMismatch).U32(kRpcVersion).U32(kRpcVersion);
  return ReplyHead(xid, kMsgDenied) + w.Bytes();
}

std::string AuthErrorReply(std::uint32_t xid) {
  XdrWriter w;
  w.U32(kDeniedAuthError).U32(kAuthBadCred);
  return ReplyHead(xid, kMsgDenied) + w.Bytes();
}

std::string CallRecord(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                       std::uint32_t procedure, std::string_view arguments) {
  XdrWriter w;
  w.U32(xid).U32(kCallMessage).U32(kRpcVersion).U32(program).U32(version).U32(procedure);
  w.U32(0).U32(0).U32(0).U32(0);  // AUTH_NONE credentials and verifier
  return w.Bytes() + std::string(arguments);
}

}  // namespace vxi11
