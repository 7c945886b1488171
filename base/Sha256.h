#pragma once

// SHA-256 over OpenSSL's libcrypto; whoever includes this links OpenSSL::Crypto. Digests are
// written as 64 lower-case hexadecimal digits, two per byte, in byte order.

#include "base/FdIo.h"

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace pelorin {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free)
    {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
    }

    void update(const void* data, std::size_t size) { update(context_.get(), data, size); }
    void update(std::string_view data) { update(data.data(), data.size()); }

    // Ends this digest; the object is not used afterwards.
    Digest finish() { return finish(context_.get()); }

    static std::string hex(const Digest& digest)
    {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out(digest.size() * 2, '\0');
        for (std::size_t i = 0; i < digest.size(); ++i) {
            out[2 * i] = digits[digest[i] >> 4];
            out[2 * i + 1] = digits[digest[i] & 0x0f];
        }
        return out;
    }

    // Whether `text` is a digest as hex() writes one: exactly 64 of "0"-"9", "a"-"f".
    static bool isHex(std::string_view text)
    {
        if (text.size() != 64)
            return false;
        for (const char c : text)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;
        return true;
    }

    static std::string hexOf(std::string_view data)
    {
        Sha256 sha;
        sha.update(data);
        return hex(sha.finish());
    }

    // The digest of everything in an open file from its first byte, read with pread so that the
    // descriptor's offset is left alone. Nothing when a read fails.
    static std::optional<std::string> hexOfFile(int fd)
    {
        Sha256 sha;
        std::array<unsigned char, 1 << 16> buffer;
        for (off_t offset = 0;;) {
            const ssize_t n = retry_eintr([&] { return ::pread(fd, buffer.data(), buffer.size(), offset); });
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                return hex(sha.finish());
            sha.update(buffer.data(), static_cast<std::size_t>(n));
            offset += n;
        }
    }

private:
    friend class Sha256Series;

    static void update(EVP_MD_CTX* context, const void* data, std::size_t size)
    {
        if (EVP_DigestUpdate(context, data, size) != 1)
            throw std::runtime_error("SHA-256 update failed");
    }
    static Digest finish(EVP_MD_CTX* context)
    {
        Digest digest{};
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(context, digest.data(), &size) != 1 || size != digest.size())
            throw std::runtime_error("SHA-256 final failed");
        return digest;
    }

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// Many digests in a row on one thread, one at a time: one context for all of them, and the
// algorithm looked up once. For a file of a few kilobytes, a fresh context and its lookup cost
// about as much as the digest itself.
class Sha256Series {
public:
    Sha256Series() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free)
    {
        if (!context_ || !algorithm())
            throw std::runtime_error("SHA-256 is not available");
    }

    // Starts the next digest; whatever the last one left is dropped.
    void begin()
    {
        if (EVP_DigestInit_ex2(context_.get(), algorithm(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
    }
    void update(const void* data, std::size_t size) { Sha256::update(context_.get(), data, size); }
    Sha256::Digest finish() { return Sha256::finish(context_.get()); }

private:
    // Fetched once for the process and kept for its lifetime.
    static const EVP_MD* algorithm()
    {
        static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
        return fetched;
    }

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

} // namespace pelorin
