// libFuzzer target: QUIC Initial server-name extraction on a list of
// datagrams. Random bytes almost never pass the AEAD tag, so part of each
// input is sealed first, as a client would, to reach the frame walk and the
// reassembly behind it.
//
// Input: records of [mode][length: 2 bytes][length bytes]. Mode bit 0 set:
// the bytes are plaintext frames, sealed into an Initial packet (bit 1 picks
// a packet-number length of 1 instead of 4). Otherwise they are one raw
// datagram.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/quic/quic_facade.hpp"
#include "core/quic/quic_sni.hpp"
#include "core/quic/testing/initial_sealer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nerit;
    std::vector<std::vector<std::uint8_t>> datagrams;
    std::size_t at = 0;
    while (size - at >= 3 && datagrams.size() < 8) {
        const std::uint8_t mode = data[at];
        const std::size_t length = static_cast<std::size_t>(data[at + 1] << 8 | data[at + 2]);
        at += 3;
        const std::size_t taken = length < size - at ? length : size - at;
        std::vector<std::uint8_t> chunk(data + at, data + at + taken);
        at += taken;
        if ((mode & 1) != 0) {
            quic::testing::SealOptions options{.packet_number = static_cast<std::uint32_t>(mode >> 2),
                                            .number_length = (mode & 2) != 0 ? 1u : 4u,
                                            .datagram_size = 0};
            datagrams.push_back(quic::testing::seal_client_initial(options, std::move(chunk)));
        } else {
            datagrams.push_back(std::move(chunk));
        }
    }

    const SniOutcome outcome = sni_from_quic_initials(datagrams);
    const std::vector<packet::Bytes> views(datagrams.begin(), datagrams.end());
    if (!(quic::extract_sni_from_quic_initials(views) == outcome)) __builtin_trap();
    return 0;
}
