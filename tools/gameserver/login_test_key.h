// The loopback server's RSA key pair for the login blocks. Only the
// modulus (with exponent 10001) goes to a client, through its "login_key"
// preference; the private exponent never leaves the server.
#pragma once

namespace kel::gameserver {

inline constexpr const char* kLoginTestModulus =
    "deb4fc75dae5d926f52e36ff585fd408997ee2e61822733240ace96b4184fd1e00c7acfb4a869b15a7d71dc437c46dd6b4f295de5e3111cc43925e81eb042c2cb63487604c5b570d2036b634139375c70de89d163b2fe8cac7a0586de394de475b1884a3cb6c8b7f62c1779018f7bd1f76f881e9b9d4fc5b9285cec97a23f0ef";
inline constexpr const char* kLoginTestPrivateExponent =
    "7265854904a80c63768dc6b26332d63794a118ec187999b2b6861b607cc7533d9628fb3219960b1394a36b26df7e86ed430558f6606bd438987d170ea529ff8602c1481fd098d9ed8b5ea8de12ec3a78ef33dace3f2dd07a7513c49e58948404c55d3c8446a214ef42321e3ff49de41b488ba65fe56d037a3a0d8edf3bc5941";
inline constexpr const char* kLoginTestPublicExponent = "10001";

}  // namespace kel::gameserver
