/*
 * Builds self-signed X.509 certificates in memory and returns them as DER bytes, either with a
 * chosen amount of padding or at an exact total size. Sizing works by trial: the second function
 * calls the first repeatedly and corrects the padding by the error it sees. One lazily made key
 * signs them all, and any OpenSSL failure becomes an exception.
 */
#include "TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace pelorin::testing {
namespace {

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

void require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

EVP_PKEY* sharedKey()
{
    // Made on first use and kept until the process ends, so callers must not free it.
    static EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    require(key != nullptr, "Ed25519 key");
    return key;
}

} // namespace

std::vector<std::uint8_t> testCertificate(std::size_t padding)
{
    Owned<X509, X509_free> certificate(X509_new());
    require(certificate != nullptr, "X509_new");
    X509* x = certificate.get();
    // The field counts from zero: 2 means version 3, the version that allows extensions.
    require(X509_set_version(x, 2) == 1, "version");
    require(ASN1_INTEGER_set(X509_get_serialNumber(x), 7) == 1, "serial");
    require(X509_gmtime_adj(X509_getm_notBefore(x), 0) != nullptr, "notBefore");
    require(X509_gmtime_adj(X509_getm_notAfter(x), 3600) != nullptr, "notAfter");
    X509_NAME* name = X509_get_subject_name(x);
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                       -1, -1, 0)
                == 1,
            "subject");
    require(X509_set_issuer_name(x, name) == 1, "issuer");
    require(X509_set_pubkey(x, sharedKey()) == 1, "public key");
    if (padding > 0) {
        Owned<ASN1_OBJECT, ASN1_OBJECT_free> oid(OBJ_txt2obj("1.3.6.1.4.1.55555.1", 1));
        Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> data(ASN1_OCTET_STRING_new());
        const std::vector<unsigned char> filler(padding, 'p');
        require(oid && data && ASN1_OCTET_STRING_set(data.get(), filler.data(), static_cast<int>(filler.size())) == 1,
                "padding");
        Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
            X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, data.get()));
        // X509_add_ext stores a copy, so the extension made here is still ours to free.
        require(extension && X509_add_ext(x, extension.get(), -1) == 1, "extension");
    }
    // Signing comes last because the signature covers every field set above. Ed25519 takes no
    // separate digest, hence the null.
    require(X509_sign(x, sharedKey(), nullptr) > 0, "sign");
    const int length = i2d_X509(x, nullptr);
    require(length > 0, "i2d");
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    // i2d_X509 moves the pointer it is given past the output, so it gets a copy.
    unsigned char* out = der.data();
    require(i2d_X509(x, &out) == length, "i2d");
    return der;
}

std::vector<std::uint8_t> certificateOfSize(std::size_t size)
{
    // Length fields grow by a byte at some sizes, so walk towards the target until it lands.
    std::size_t padding = 1;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const auto der = testCertificate(padding);
        if (der.size() == size)
            return der;
        // Too small by 40 adds 40; too large by 5 takes off 2. Padding never drops below 1, which
        // keeps the extension present.
        if (der.size() < size)
            padding += size - der.size();
        else
            padding -= std::min(padding - 1, std::max<std::size_t>(1, (der.size() - size) / 2));
    }
    throw std::runtime_error("no certificate of that size");
}

} // namespace pelorin::testing
