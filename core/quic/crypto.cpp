/*
 * Wraps three OpenSSL operations: HMAC-SHA256, one-block AES-128 encryption and AES-128-GCM
 * decryption. Each call takes a shared algorithm handle, makes a context of its own that is freed
 * on every return path, and chains the library steps so that the first failure ends in nullopt. No
 * state passes from one call to the next except the handles.
 */
#include "core/quic/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <climits>
#include <memory>

namespace nerit::quic {
namespace {

constexpr std::size_t gcm_tag = 16;

struct MacContextFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Fetched once: looking algorithms up in the provider is the costly part of
// a small operation. The handles live as long as the process.
EVP_MAC* hmac_algorithm() {
    // The static is initialized once, thread-safely. A failed fetch leaves null for good and is
    // not retried, which is why the callers test the handle first.
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}
const EVP_CIPHER* aes128_ecb_algorithm() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    return cipher;
}
const EVP_CIPHER* aes128_gcm_algorithm() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
    return cipher;
}

// The EVP cipher calls take lengths as int, so a larger size must be refused before the casts.
bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

std::optional<Digest> hmac_sha256(packet::Bytes key, packet::Bytes data) {
    if (hmac_algorithm() == nullptr) return std::nullopt;
    const std::unique_ptr<EVP_MAC_CTX, MacContextFree> context(EVP_MAC_CTX_new(hmac_algorithm()));
    if (!context) return std::nullopt;
    // A writable array because the OSSL_PARAM constructor takes a non-const char pointer; the size
    // 0 passed with it makes OpenSSL measure the string. It must outlive the init call that reads
    // it.
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end(),
    };
    Digest digest{};
    std::size_t length = 0;
    if (EVP_MAC_init(context.get(), key.data(), key.size(), params) != 1 ||
        EVP_MAC_update(context.get(), data.data(), data.size()) != 1 ||
        EVP_MAC_final(context.get(), digest.data(), &length, digest.size()) != 1 || length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

std::optional<Block> aes128_ecb(const Block& key, const Block& block) {
    if (aes128_ecb_algorithm() == nullptr) return std::nullopt;
    const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    Block out{};
    int length = 0;
    // With padding off, one full block in gives one full block out of the update, so no final call
    // is needed; the length check confirms the 16 bytes.
    if (EVP_EncryptInit_ex2(context.get(), aes128_ecb_algorithm(), key.data(), nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_EncryptUpdate(context.get(), out.data(), &length, block.data(), static_cast<int>(block.size())) != 1 ||
        length != static_cast<int>(out.size())) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> aes128_gcm_open(const Block& key, const std::array<std::uint8_t, 12>& nonce,
                                                         packet::Bytes associated_data, packet::Bytes sealed) {
    // The minimum size must be checked before the tag is split off, or the subtraction below would
    // wrap. For example, 1200 sealed bytes give 1184 of ciphertext and a 16-byte tag.
    if (aes128_gcm_algorithm() == nullptr || sealed.size() < gcm_tag || !fits_int(sealed.size()) ||
        !fits_int(associated_data.size())) {
        return std::nullopt;
    }
    const packet::Bytes ciphertext = sealed.first(sealed.size() - gcm_tag);
    Block tag{};
    std::copy(sealed.end() - gcm_tag, sealed.end(), tag.begin());

    const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    // The default GCM nonce length is the 12 bytes QUIC uses.
    std::vector<std::uint8_t> plaintext(ciphertext.size());
    int length = 0;
    int final_length = 0;
    // The order matters: associated data goes in first, marked by the null output pointer, then
    // the ciphertext, then the expected tag. The second update overwrites `length`, so it holds
    // the plaintext size by the final call. That call verifies the tag, so the decrypted bytes
    // must not leave this function before it succeeds.
    if (EVP_DecryptInit_ex2(context.get(), aes128_gcm_algorithm(), key.data(), nonce.data(), nullptr) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, associated_data.data(),
                          static_cast<int>(associated_data.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), plaintext.data(), &length, ciphertext.data(),
                          static_cast<int>(ciphertext.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plaintext.data() + length, &final_length) != 1) {
        return std::nullopt;
    }
    return plaintext;
}

}  // namespace nerit::quic
