/*
 * Pins down which texts count as a port or an address, and that one bad half leaves no endpoint.
 */
#include "proxy/endpoint_text.hpp"

#include <gtest/gtest.h>

namespace brackenfold::proxy {
namespace {

TEST(EndpointText, PortNumbersAreWholeDecimalTextUpTo65535) {
    // 65535 and 65536 sit on either side of the 16-bit limit; "44a" and " 443" show that neither
    // trailing nor leading characters are skipped.
    const std::pair<std::string_view, std::optional<std::uint16_t>> cases[] = {
        {"443", 443}, {"0", 0}, {"65535", 65535}, {"65536", std::nullopt}, {"-1", std::nullopt},
        {"", std::nullopt}, {"44a", std::nullopt}, {" 443", std::nullopt}, {"https", std::nullopt},
    };
    for (const auto& [text, port] : cases) EXPECT_EQ(portNumber(text), port) << text;
}

TEST(EndpointText, DestinationsAreAddressesNeverNames) {
    EXPECT_EQ(tcpDestination({"127.0.0.1", "443"}), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 443));
    EXPECT_TRUE(udpDestination({"::1", "443"})->address().is_v6());
    // The port is valid here, so only the host name can cause the refusal; the next case turns
    // this round.
    EXPECT_EQ(tcpDestination({"example.com", "443"}), std::nullopt);
    EXPECT_EQ(udpDestination({"127.0.0.1", "port"}), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::proxy
