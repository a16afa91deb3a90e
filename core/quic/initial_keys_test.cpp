/*
 * Pins the client Initial key derivation to known answers, first as a whole and then one label
 * expansion at a time, so a failure in the first test alone points at the steps around the
 * expansion. Expected values are written in hex, and the derived arrays are copied into vectors so
 * that both sides compare as the same type.
 */
#include "core/quic/initial_keys.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nerit::quic {
namespace {

std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    // Two digits make one byte; an odd last digit is dropped, so "abc" gives only 0xab.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

template <typename Bytes>
std::vector<std::uint8_t> as_vector(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

const std::vector<std::uint8_t> rfc_destination = from_hex("8394c8f03e515708");

// RFC 9001 appendix A.1.
TEST(ClientInitialKeys, MatchTheRfcExample) {
    const auto keys = client_initial_keys(rfc_destination);
    ASSERT_TRUE(keys);
    EXPECT_EQ(as_vector(keys->key), from_hex("1f369613dd76d5467730efcbe3b1a22d"));
    EXPECT_EQ(as_vector(keys->iv), from_hex("fa044b2f42a3fd3b46fb255c"));
    EXPECT_EQ(as_vector(keys->hp), from_hex("9f50449e04a0e810283a1e9933adedd2"));
}

TEST(ExpandLabel, MatchesTheRfcExampleSteps) {
    const auto initial_secret = from_hex("7dbbd8c0d6c19c2593b05ffb85136d5dd6b0227f2edd5e227a2e597b43e8c718");
    EXPECT_EQ(expand_label(initial_secret, "client in", 32),
              from_hex("c00cf151ca5be075ed0ebfb5c80323c42d6b7db67881289af4008f1f6c357aea"));
    EXPECT_EQ(expand_label(initial_secret, "server in", 32),
              from_hex("3c199828fd139efd216c155ad844cc81fb82fa8d7446fa7d78be803acdda951b"));
    // One SHA-256 block is 32 bytes, so 33 must be refused, not cut short.
    EXPECT_FALSE(expand_label(initial_secret, "client in", 33));
}

TEST(ClientInitialKeys, AnyConnectionIdLengthDerives) {
    // An empty connection id is valid input and still derives keys.
    EXPECT_TRUE(client_initial_keys({}));
    EXPECT_TRUE(client_initial_keys(std::vector<std::uint8_t>(20, 0xAB)));
    EXPECT_NE(as_vector(client_initial_keys(std::vector<std::uint8_t>{1})->key),
              as_vector(client_initial_keys(std::vector<std::uint8_t>{2})->key));
}

}  // namespace
}  // namespace nerit::quic
