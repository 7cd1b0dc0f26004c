/*
 * Supplies two ready-made Vorbis header packets as byte vectors for tests that assemble audio
 * streams. Both packets are kept as hexadecimal text and decoded by from_hex on every call, so
 * there is no shared state, no required order of calls, and the caller owns a fresh copy. The two
 * belong together: a decoder reads the setup packet using the channel count from the
 * identification packet. Vorbis also requires a comment packet between the two, which the code
 * that builds the stream has to add.
 */
#include "vorbis_setup_fixture.h"

#include <string_view>

namespace ov_test {
namespace {

// Turns pairs of hex digits into bytes, first digit high. The text must hold only the digits 0-9
// and lowercase a-f, with no spaces or prefix, because nothing here checks it. Empty text gives an
// empty vector.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
    // Relies on '9' sorting before 'a' in ASCII: '7' gives 7 and 'f' gives 5 + 10 = 15. An
    // uppercase letter would also take the second branch and give a wrong value, so new data must
    // be lowercase.
    const auto digit = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    std::vector<std::uint8_t> bytes;
    // For "7f" the digits are 7 and 15, and 7 << 4 | 15 is 127. The shift works on int, so the
    // high digit loses no bits before the result is stored as one byte. Testing i + 1 rather than
    // size() - 1 avoids unsigned wrap-around on empty text and also drops an unpaired last digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(digit(hex[i]) << 4 | digit(hex[i + 1]));
    return bytes;
}

} // namespace

// Must be the first packet of the stream, since Vorbis decoders read the stream's basic parameters
// from it before anything else.
std::vector<std::uint8_t> vorbis_identification_header() {
    // The 60 digits decode to 30 bytes, the fixed length of a Vorbis identification header, so an
    // edit must keep the length.
    return from_hex("01766f726269730000000001401f000000000000401f0000000000009901");
}

// Goes third in the stream, after the comment packet and before any audio packet. It holds the
// codebooks and modes needed to decode audio, so audio packets made with another setup header do
// not fit it.
std::vector<std::uint8_t> vorbis_setup_header() {
    // The compiler joins these adjacent literals into one string before from_hex sees it, so the
    // row breaks carry no meaning and the rows may differ in length. Only the order of the rows
    // and the total number of digits matter: a lost digit would shift every pair after it.
    return from_hex("05766f726269730f42435601000001000c5214212519534a630895525229051d63505b471d63d4394621641053884919a5"
                    "7b4f2a95584ac8"
                    "11525829451d534c534995529629451d631453482153d63165a173144b864909256c4dae74164be899639631461d63ce5a"
                    "4a9d63d631451d"
                    "63525249a173183a662564143a46c5e8627c303a95a24228bec7de52e92d858a5b8abdd71a53eb2d84184b69c1086173ed"
                    "b5d5dc4a6ac518"
                    "638c31c6c5e2532882d09055000001000040040142435601000a0000c2500c455180d0905500400600800014457114c771"
                    "1c479224cb0242"
                    "43560100400000020000288ee12892234992645996655996a67996a8b9aa2ffbae2eebaeedeaba0e8486ac040080000018"
                    "46a1754c2a8310"
                    "43ca43841463d033a310430c4cc61c634e34a40c328833c59032885b2c2ea81004a1212b0280280000c018c418620c39e7"
                    "a4645222e79894"
                    "4e4a039da3d451ca2895144b8c19a5125b893182ce51ea286594428ca5c58c5289b1c4540000408003004080855068c88a"
                    "00200a00803006"
                    "298594428c29e614738831e51c830c31c62064ce29e818934e4ae59c93ce49891863ce310795734e4ae7a472d049c9a413"
                    "000010e0000010"
                    "6021141ab22200881300304892a6599a268a96a689a2678aaaea89a2aa5a9e679a9e69aaaa679aaa6aaaaaeb9aaaeaca96"
                    "e799a6679aaaea"
                    "99a6aa8aa6eabaa6aabaaea7aab66cbaaa2e9bae6adbaeecfab66bbbbeeea9aa6c9baa2beba6eacabaeacab6eebab6ed4b"
                    "9ea7aaa2aabaae"
                    "67aaaeabbaae6eabae6bdb9a6acaaea9bab26dbaae2dbbb26cebae2cebba66aaae6cbaaa2d9bae2cebaeecdab62acbba2f"
                    "baae6eabb2acfb"
                    "aa2cfbbe6cebbaeedabaf08bae6bebaa2cebbe2acbbe31dbb6f0cbba2e1c9327aaaaa7aaaeeb99aaebaaae6bdbaaebdaba"
                    "a69aae6cbaae2d"
                    "9baa2bdbaa2cebb62bcbb6ae99aa2c9bae2bdba6ebcab22acbbeefcab26e8baeebeba62cebba2acbc2eeeaba31ccb6adfb"
                    "a2ebeaba2acbba"
                    "afcab2aebbbaeefbb26e0bbba6aaba6ecab2af9bb2acfbb6ae0bcbacdbba31baaeefabb22dfcaa2c0bbfaefbc232eb3e63"
                    "745d5f576d5918"
                    "56d9f67dddf79563d67561596d5bf95d5b67bcbe6e0cbb6efccaad0bcbb2dab6b1ccbaad2cafaf1bc32eec7c5bf8959aaa"
                    "dab6e9baba6eca"
                    "b2afcbba2eb475dd5746d7f57dd5b67d5f9565dfb7855f691bc3b08caeabfbaa2cebc26bcbca2febbab0ecc22f2cab6d2b"
                    "bfabebca30dbba"
                    "b0dcbeb02cbfee0bcbaadbbeefeabad2b57565b97d9fb12bb7f10b0000187000000830a10c141ab222008813004010720e"
                    "2906a1620a4208"
                    "a1a410422a15635232e6a464ce4929a594144a49ad624c4ae69c94cc3129a194964a29a984525a2aa5c4144a692da5d662"
                    "4aa9c5504a6ba5"
                    "a4d64a49ada594624cadc518312625734e4ae69c9492526b2595d632e728650e4aea20a4944a2aada4d462e69ca40e3a2b"
                    "1d84d44a2a3195"
                    "94620ba9c4564a6aada414632b31d5d45a8e21a5184b4ab195945a6d31d5d65aab35624c4ae69c94cc392a25a5d64a2aad"
                    "65ce49ea20b4d4"
                    "3928a9a4d4622a29c5ca39491d849432c8a894945a2ba9c4125289adb4146329a9c5d462ae29c51643492d96945a2ca9c4"
                    "d6628cb5b55453"
                    "27a5c592528c2595185bacb9b6d66a0ca5c4564a8bb1a4945b6b31d716638ea1a4164b2bb195945a6cb5e5d85acb35b554"
                    "634aadd616638d"
                    "31e5946bad3da7d6624d31d5da5aacb9d5965bccb5e74e4a6ba594164b4a31b6d6628d31e61c4a69ada4145b2929c6d65a"
                    "adadc55c4329b1"
                    "95d25a2ca9c4d862acb5c556636aadc6165bada5b55a6badbdc6565b2eadd5dc62ac3db5946bacb5e658536d0500000c38"
                    "0000049850060a"
                    "0d59090044010000c630c618844629c79c93d228e59c73522ae720849052e61c841052ca9c83504a4b9973104a49299492"
                    "526aad8552526a"
                    "adb50200000a1c0000026cd094581ca0d0909500402a0080c171344d1455d5757d5fb12c515455d7956de3572c4d145555"
                    "766d5bf8355154"
                    "55d7b56ddb167e4d1455557665d9b685a2aabab26ddbb26e0bc3a8aaae6bdbb26deba8aeabdbbaaddbba2f545d59966d5b"
                    "b7751dd7b675dd"
                    "f6755df819b36debb66eebbef0230c47dff821e4e3fb74420800004f7000002ab061758493a2b1c0424356020019000080"
                    "314a1985183348"
                    "31a618634c31c698000080010700800013ca40a1212b0280280000c039e79c73ce39e79c73ce39e79c73ce39e79c738e31"
                    "c618638c31c618"
                    "638c31c618638c31c618638c31c618638c31c618634c00c04e8403c04e84855068c84a00201c00004008212929a594524a"
                    "1153ce414929a5"
                    "9452aa14838c4a4a29a59452a4147594524a29a59422a5a0a492524a29a594494929a594524a29a58c3a4a29a594524a29"
                    "a594524a29a594"
                    "524a29a594524a29a594524a29a594524a29a594524a29a594524a29a594524a29a594524a29a594524a29a594524a29a5"
                    "94524a29a5544a"
                    "29a594524a29a594524a29a5140060f2e000009560e30c2b496785a3c18586ac040072030000851883104269ada454524a"
                    "2555ce41282594"
                    "944a4a29959452aa9883104a2aa9a592524a29b5d24128a194504a292594524a282584104a09a19454422ba984524a07a1"
                    "84124229a18454"
                    "4a292594ce412821850e4249a594d442481d745452292195524a2925a5943a08a19492524b2d95525a4aa974125229a995"
                    "d4526aa9b59252"
                    "09a1a4564a4925a5d25a4925b5124a4925a594524b2985545249258492522a25b5965a4aa9b5d65248a99594524aa9a5d4"
                    "524a25a5904a4a"
                    "a99492526a259594526a2195944a4929a4d44a29a5a4544249a9a5525a4a2db5944a49a9b4545249a594944a4929a5524a"
                    "4b29a5124a4aa9"
                    "a5945a49298592524a299592524b25b5544a0a25a5945249a9b494524b29959252010040070e00000146545a889d665c79"
                    "048e2864988002"
                    "0000400040800920304050300a418030020100000000c000001f000047011011d19cc1014282c2024383c3030000000000"
                    "00000000000080");
}

} // namespace ov_test
