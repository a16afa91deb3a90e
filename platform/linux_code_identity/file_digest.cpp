/*
 * Streams a descriptor through OpenSSL's MD5 in blocks of 64 KiB, so memory use does not grow with
 * the file, and returns the result as text.
 */
#include "platform/linux_code_identity/file_digest.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace brackenfold::platform::linux_code_identity {

// The descriptor stays the caller's and is left at the end of the file, so a second call without
// seeking back digests no bytes. An empty file still gives a digest; only a failure gives none.
std::optional<std::string> md5HexOf(int fd) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return std::nullopt;
    std::array<unsigned char, 65536> buffer{};
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) return std::nullopt;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0x4f becomes "4f".
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0f]);
    }
    return text;
}

}  // namespace brackenfold::platform::linux_code_identity
