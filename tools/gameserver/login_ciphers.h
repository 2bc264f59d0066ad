// The loopback server's own ISAAC and XTEA, written apart from the client's
// so that each side checks the other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameserver/isaac_stream.h"

namespace kel::gameserver {

// The login side draws from the same generator as the session.
using LoginIsaac = ::gameserver::IsaacStream;

void LoginXteaDecrypt(uint8_t* bytes, size_t length, const uint32_t key[4]);
void LoginXteaEncrypt(uint8_t* bytes, size_t length, const uint32_t key[4]);

}  // namespace kel::gameserver
