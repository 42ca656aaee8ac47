/*
 * Makes a fresh Ed25519 key pair and an 8-byte random key id for each signer, and writes keys and
 * signatures as minisign text. sign signs either the message or its BLAKE2b hash, then signs that
 * signature together with the trusted comment.
 */
#include "support/MinisignSigner.h"

#include <sodium.h>
#include <stdexcept>

namespace {
QByteArray detached(const QByteArray &message, const QByteArray &secretKey)
{
    // crypto_sign_BYTES is 64, the size of an Ed25519 signature.
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
        reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
        reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}
} // namespace

MinisignSigner::MinisignSigner()
    : m_keyId(8, Qt::Uninitialized)
    , m_publicKey(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized)
    , m_secretKey(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized)
{
    // sodium_init must succeed before any other libsodium call; it reports failure with a negative
    // result.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium does not start");
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(m_publicKey.data()),
        reinterpret_cast<unsigned char *>(m_secretKey.data()));
    randombytes_buf(m_keyId.data(), size_t(m_keyId.size()));
}

QByteArray MinisignSigner::publicKeyLine() const
{
    return (QByteArrayLiteral("Ed") + m_keyId + m_publicKey).toBase64();
}

QByteArray MinisignSigner::publicKeyFile() const
{
    QByteArray id;
    // The key id is written last byte first, in upper-case hex.
    for (auto it = m_keyId.crbegin(); it != m_keyId.crend(); ++it)
        id.append(*it);
    return "untrusted comment: minisign public key " + id.toHex().toUpper() + "\n" + publicKeyLine() + "\n";
}

QByteArray MinisignSigner::sign(
    const QByteArray &message, const QByteArray &trustedComment, bool hashed) const
{
    QByteArray signedBytes = message;
    if (hashed) {
        // Unkeyed BLAKE2b with the largest output size, 64 bytes.
        signedBytes = QByteArray(crypto_generichash_BYTES_MAX, Qt::Uninitialized);
        crypto_generichash(reinterpret_cast<unsigned char *>(signedBytes.data()), size_t(signedBytes.size()),
            reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()), nullptr,
            0);
    }
    const QByteArray signature = detached(signedBytes, m_secretKey);
    // The global signature ties the trusted comment to the first signature, so changing either one
    // makes it fail to verify.
    const QByteArray global = detached(signature + trustedComment, m_secretKey);
    return "untrusted comment: signature from a test key\n"
        + ((hashed ? QByteArrayLiteral("ED") : QByteArrayLiteral("Ed")) + m_keyId + signature).toBase64()
        + "\n" + "trusted comment: " + trustedComment + "\n" + global.toBase64() + "\n";
}
