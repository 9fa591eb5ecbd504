#include "vault/rpc_msg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csl/message_access.h"
#include "tirpc_reference.h"
#include "vault/testing/vault_test_support.h"

namespace rpc_msg_test {

using vault_test::Bytes;
using vault_test::fromHex;
using vault_test::hex;

RpcMessage callMessage(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure) {
  RpcMessage msg;
  msg.rm_xid = xid;
  msg.rm_direction = kRpcCall;
  msg.rm_call.cb_rpcvers = kRpcVersion;
  msg.rm_call.cb_prog = program;
  msg.rm_call.cb_vers = version;
  msg.rm_call.cb_proc = procedure;
  return msg;
}

// Encodes a call and patches rm_siz as the clients do.
Bytes encodeCall(RpcMessage msg) {
  Bytes buffer(256);
  XdrStream xdrs;
  xdr_stream_create(&xdrs, buffer.data(), static_cast<int32_t>(buffer.size()));
  EXPECT_TRUE(xdr_callmsg(&xdrs, &msg));
  uint32_t length = xdrs.x_ops->getPos(&xdrs);
  xdrs.x_ops->setPos(&xdrs, 0);
  EXPECT_TRUE(xdr_uint32(&xdrs, &length));
  xdr_stream_destroy(&xdrs);
  buffer.resize(length);
  return buffer;
}

// Decodes a reply; the verifier body is released afterwards.
struct Decoded {
  bool ok = false;
  RpcMessage msg;
  int32_t error = 0;
  uint32_t position = 0;
  std::string verifierBody;
};
Decoded decodeReply(Bytes bytes) {
  Decoded d;
  XdrStream xdrs;
  xdr_stream_create(&xdrs, bytes.data(), static_cast<int32_t>(bytes.size()));
  xdrs.x_op = XDR_DECODE;
  d.ok = xdr_replymsg(&xdrs, &d.msg);
  d.error = xdrs.error;
  d.position = xdrs.x_ops->getPos(&xdrs);
  AuthBlock& verf = d.msg.rm_reply.rp_acpt.ar_verf;
  if (verf.body != nullptr) d.verifierBody = hex(verf.body, verf.length);
  xdrs.x_op = XDR_FREE;
  xdr_replymsg(&xdrs, &d.msg);
  EXPECT_EQ(verf.body, nullptr);
  xdr_stream_destroy(&xdrs);
  return d;
}

Bytes withSizeWord(const Bytes& body) {
  const auto n = static_cast<uint32_t>(body.size() + 4);
  Bytes out{static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
            static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(RpcMsgTest, CallEncodesAsTheFortyFourByteVector) {
  const Bytes wire = encodeCall(callMessage(5, 600000002, 8301, 1));
  EXPECT_EQ(hex(wire),
            "0000002c"
            "00000005"
            "00000000"
            "00000002"
            "23c34602"
            "0000206d"
            "00000001"
            "00000000000000000000000000000000");
}

// Behind the size word the call is what the system's ONC RPC library writes
// for the same fields (credentials and verifier empty, so no padding differs).
TEST(RpcMsgTest, CallBodyEqualsTheSystemRpcLibrary) {
  const tirpc_reference::CallFields rows[] = {
      {5, 600000002, 8301, 1}, {0xfffffffe, 600000001, 7002, 55002}, {1, 0, 0, 0}};
  for (const auto& row : rows) {
    const Bytes ours = encodeCall(callMessage(row.xid, row.program, row.version, row.procedure));
    const Bytes theirs = tirpc_reference::encodeCall(row);
    ASSERT_EQ(theirs.size(), 40u);
    EXPECT_EQ(hex(Bytes(ours.begin() + 4, ours.end())), hex(theirs)) << row.xid;
  }
}

TEST(RpcMsgTest, RepliesOfTheSystemRpcLibraryDecodeBehindASizeWord) {
  // SUCCESS: the results stay in the stream.
  {
    const Decoded d =
        decodeReply(withSizeWord(tirpc_reference::encodeAcceptedReply(9, 0, 0, 0, 0x11223344)));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.msg.rm_siz, 32u);
    EXPECT_EQ(d.msg.rm_xid, 9u);
    EXPECT_EQ(d.msg.rm_direction, kRpcReply);
    EXPECT_EQ(d.msg.rm_reply.rp_stat, kMsgAccepted);
    EXPECT_EQ(d.msg.rm_reply.rp_acpt.ar_stat, kAcceptSuccess);
    EXPECT_EQ(d.position, 28u) << "the result word is left for the caller";
  }
  // PROG_MISMATCH carries low and high.
  {
    const Decoded d =
        decodeReply(withSizeWord(tirpc_reference::encodeAcceptedReply(9, 2, 6000, 7002, 0)));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.msg.rm_reply.rp_acpt.ar_stat, 2);
    EXPECT_EQ(d.msg.rm_reply.rp_acpt.ar_vers.low, 6000u);
    EXPECT_EQ(d.msg.rm_reply.rp_acpt.ar_vers.high, 7002u);
  }
}

TEST(RpcMsgTest, ReplyLayouts) {
  const std::string head = "00000000 00000007 00000001";  // size (not checked here), xid, reply
  struct Row {
    const char* name;
    std::string body;
    bool ok;
  } rows[] = {
      {"accepted 3 with its two words", "00000000 00000000 00000000 00000003 00000000 00000000",
       true},
      // Standard RPC stops after status 3; the dialect needs the two words.
      {"accepted 3 without them", "00000000 00000000 00000000 00000003", false},
      {"accepted 6 is unknown", "00000000 00000000 00000000 00000006 00000000 00000000", false},
      {"verifier of 64 bytes", "00000000 00000007 00000040 " + std::string(128, '0') + " 00000000",
       true},
      {"verifier of 65 bytes", "00000000 00000007 00000041 " + std::string(130, '0') + " 00000000",
       false},
      {"denied, version mismatch", "00000001 00000000 00000002 00000002", true},
      {"denied, authentication", "00000001 00000001 00000005", true},
      {"denied, reason 2", "00000001 00000002 00000000", false},
      {"reply status 2", "00000002 00000000 00000000", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Decoded d = decodeReply(fromHex(head + row.body));
    EXPECT_EQ(d.ok, row.ok);
  }
  const Decoded denied = decodeReply(fromHex(head + "00000001 00000001 00000005"));
  EXPECT_EQ(denied.msg.rm_reply.rp_rjct.rj_why, 5);
  const Decoded verifier =
      decodeReply(fromHex(head + "00000000 00000007 00000004 01020304 00000000"));
  EXPECT_EQ(verifier.msg.rm_reply.rp_acpt.ar_verf.flavour, 7);
  EXPECT_EQ(verifier.verifierBody, "01020304");
}

TEST(RpcMsgTest, EveryPrefixOfAMessageFailsCleanly) {
  RpcMessage call = callMessage(5, 600000002, 8301, 76);
  unsigned char credentials[] = {9, 8, 7, 6, 5};
  call.rm_call.cb_cred = AuthBlock{7, credentials, sizeof credentials};
  const Bytes messages[] = {
      encodeCall(call),
      fromHex("00000028 00000007 00000001 00000000 00000007 00000004 01020304 00000002 00000001 "
              "00000002"),
      fromHex("0000001c 00000007 00000001 00000001 00000000 00000002 00000002"),
  };
  for (size_t m = 0; m < 3; ++m) {
    for (size_t n = 0; n < messages[m].size(); ++n) {
      SCOPED_TRACE("message " + std::to_string(m) + " prefix " + std::to_string(n));
      Bytes prefix(messages[m].begin(), messages[m].begin() + static_cast<long>(n));
      XdrStream xdrs;
      xdr_stream_create(&xdrs, prefix.data(), static_cast<int32_t>(prefix.size()));
      xdrs.x_op = XDR_DECODE;
      RpcMessage msg;
      EXPECT_FALSE(m == 0 ? xdr_callmsg(&xdrs, &msg) : xdr_replymsg(&xdrs, &msg));
      EXPECT_EQ(xdrs.error, kXdrOverflow);
      xdrs.x_op = XDR_FREE;
      xdr_callmsg(&xdrs, &msg);  // releases the credentials and verifier bodies
      xdr_replymsg(&xdrs, &msg);
      xdr_stream_destroy(&xdrs);
    }
  }
}

TEST(RpcMsgTest, CredentialsTravelUnpaddedAndAreBounded) {
  RpcMessage call = callMessage(12, 1, 2, 3);
  unsigned char body[] = {1, 2, 3, 4, 5};
  call.rm_call.cb_cred = AuthBlock{7, body, 5};
  const Bytes wire = encodeCall(call);
  EXPECT_EQ(hex(wire).substr(56),
            "00000007"
            "00000005"
            "0102030405"
            "00000000"
            "00000000");
  unsigned char tooLong[65] = {};
  call.rm_call.cb_verf = AuthBlock{1, tooLong, 65};
  Bytes buffer(256);
  XdrStream xdrs;
  xdr_stream_create(&xdrs, buffer.data(), 256);
  EXPECT_FALSE(xdr_callmsg(&xdrs, &call)) << "an authentication body holds at most 64 bytes";
  xdr_stream_destroy(&xdrs);
}

TEST(RpcMsgTest, StatusTextsAndMessages) {
  EXPECT_STREQ(rpcStatusText(0), "RPC-S-SUCCESS, call succeeded");
  EXPECT_STREQ(rpcStatusText(18), "RPC-E-CLOSED, Vault connection closed");
  EXPECT_STREQ(rpcStatusText(24), "RPC-E-RECV_CANCELLED, Data receiving was cancelled");
  EXPECT_STREQ(rpcStatusText(25), "RPC-E-UNKNOWN, unknown rpc error status code");
  EXPECT_STREQ(rpcStatusText(-1), rpcStatusText(20));
  EXPECT_EQ(rpcStatusMessageId(1), 5190);
  EXPECT_EQ(rpcStatusMessageId(21), 9634);
  EXPECT_EQ(rpcStatusMessageId(23), 9641);
  EXPECT_EQ(rpcStatusMessageId(99), 5209);
  const I18NMessage::Parameter p = makeRpcStatusParameter(5);
  EXPECT_EQ(p.GetType(), I18NMessage::kParamMessageId);
  EXPECT_EQ(p.GetText(), "5194");

  // Every status has its text in the installed catalogue.
  I18NTranslation::MessageAccess catalogue;
  catalogue.Load(std::string(OSTRAVEL_BIN_DIR) + "/Languages");
  for (int32_t code = 0; code <= 24; ++code)
    EXPECT_NE(catalogue.GetText(rpcStatusMessageId(code)), "") << code;
}

TEST(RpcMsgTest, AuthNoneIsEmptyAndDoesNothing) {
  AuthObject* auth = authnone_create();
  ASSERT_NE(auth, nullptr);
  EXPECT_EQ(auth->credentials.flavour, kAuthNone);
  EXPECT_EQ(auth->credentials.length, 0u);
  EXPECT_EQ(auth->verifier.body, nullptr);
  Bytes buffer(8);
  XdrStream xdrs;
  xdr_stream_create(&xdrs, buffer.data(), 8);
  EXPECT_TRUE(auth->ops->marshal(auth, &xdrs));
  EXPECT_EQ(xdrs.x_ops->getPos(&xdrs), 0u) << "marshal writes nothing";
  EXPECT_TRUE(auth->ops->validate(auth, &auth->verifier));
  EXPECT_TRUE(auth->ops->refresh(auth));
  xdr_stream_destroy(&xdrs);
  auth->credentials.body = new unsigned char[3];  // owned bodies go with the object
  auth_destroy(auth);
}

TEST(RpcMsgTest, MessageTraceUnderRpcDetail) {
  RpcMessage call = callMessage(5, 600000002, 8301, 1);
  call.rm_siz = 44;
  vault_test::TraceCapture capture;
  _rpc_msg_trace(&call);
  EXPECT_TRUE(capture.lines.empty()) << "off unless switched on";
  VaultTrace::RPC_DETAIL = true;
  _rpc_msg_trace(&call);
  RpcMessage reply;
  reply.rm_direction = kRpcReply;
  reply.rm_reply.rp_stat = kMsgDenied;
  _rpc_msg_trace(&reply);
  VaultTrace::RPC_DETAIL = false;
  EXPECT_EQ(capture.lines, (std::vector<std::string>{
                               "RPC Message: rmsg.rm_siz[44] rmsg.rm_xid[5]",
                               "CALL rmsg.rm_call.cb_rpcvers[2] rmsg.rm_call.cb_prog[600000002] "
                               "rmsg.rm_call.cb_vers[8301] rmsg.rm_call.cb_proc[1]",
                               "RPC Message: rmsg.rm_siz[0] rmsg.rm_xid[0]",
                               "REJECTED REPLY",
                           }));
}

}  // namespace rpc_msg_test
