// Requests of the account screens. Those carrying personal data are sent
// enciphered with XTEA under the session key: the fields, 7 bytes of
// padding, then every whole 8-byte block enciphered in place. Outside the
// account state (client state 23, session established) a request pops its
// arguments and sends nothing; so does a request without a connected link,
// whose reply word then keeps its value.
#include "script/instructions/account_instructions.h"

#include "core/crypto/xtea.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/packet_payload.h"

namespace kel {
namespace {

using namespace instructions;

constexpr int32_t kWaitingForReply = -3;
constexpr int32_t kAccountScreens = 23;
constexpr int32_t kEstablished = 30;
constexpr size_t kPadding = 7;

bool InAccountState() {
    ScriptCommandHost& host = CommandHost();
    return host.ClientState() == kAccountScreens && host.account.state == kEstablished;
}

// Pads and enciphers the whole payload, which is the region after the length.
bool SendEnciphered(PacketPayload& p, uint16_t opcode) {
    p.bytes.resize(p.bytes.size() + kPadding, 0);
    const size_t whole = p.bytes.size() / 8 * 8;
    XteaEncrypt(p.bytes.data(), whole, CommandHost().account.sessionKey.data());
    return p.SendAs(opcode);
}

ScriptStatus* AccountSendPacket69(ScriptClient&, ScriptState&) {
    PacketPayload p;
    if (p.SendAs(69)) {
        CommandHost().account.replyD = kWaitingForReply;
        CommandHost().account.replyMessage.clear();
    }
    return ScriptStatus::Next;
}

ScriptStatus* AccountSendPacket65(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (!v) return Fail();
    if (!InAccountState()) return ScriptStatus::Next;
    PacketPayload p;
    p.Text(TextOf(*v));
    if (SendEnciphered(p, 65)) CommandHost().account.replyC = kWaitingForReply;
    return ScriptStatus::Next;
}

ScriptStatus* AccountSendPacket118(ScriptClient&, ScriptState& state) {
    int32_t value;
    if (!PopInts(state, value)) return Fail();
    if (!InAccountState()) return ScriptStatus::Next;
    PacketPayload p;
    p.U8(value);
    p.SendAs(118);
    return ScriptStatus::Next;
}

ScriptStatus* AccountSendPacket20(ScriptClient&, ScriptState& state) {
    int32_t age, flag;
    if (!PopInts(state, age, flag)) return Fail();
    const ScriptValue* v = PopValues(state, 3);
    if (!v) return Fail();
    if (!InAccountState()) return ScriptStatus::Next;
    PacketPayload p;
    p.Text(TextOf(v[0]));
    p.Text(TextOf(v[1]));
    p.U8(age);
    p.U8(flag == 1 ? 1 : 0);
    p.Text(TextOf(v[2]));
    if (SendEnciphered(p, 20)) {
        if (age < 13) CommandHost().account.underAgeFlag = 1;
        CommandHost().account.replyA = kWaitingForReply;
    }
    return ScriptStatus::Next;
}

ScriptStatus* AccountSendPacket28(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (!v) return Fail();
    if (!InAccountState()) return ScriptStatus::Next;
    PacketPayload p;
    p.Text(TextOf(*v));
    if (SendEnciphered(p, 28)) CommandHost().account.replyB = kWaitingForReply;
    return ScriptStatus::Next;
}

ScriptStatus* AccountReplyMessage(ScriptClient&, ScriptState& state) {
    const ScriptAccountSession& account = CommandHost().account;
    if (PushInt(state, account.replyD) != ScriptStatus::Next) return Fail();
    return PushText(state, account.replyMessage);
}

ScriptStatus* NoEffect1244(ScriptClient&, ScriptState&) { return ScriptStatus::Next; }

}  // namespace

void InstallAccountInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(708, AccountSendPacket69);
    installer.Install(238, AccountSendPacket65);
    installer.Install(1034, AccountSendPacket118);
    installer.Install(1077, AccountSendPacket20);
    installer.Install(261, AccountSendPacket28);
    installer.Install(842, AccountReplyMessage);
    installer.Install(1244, NoEffect1244);
}

}  // namespace kel
