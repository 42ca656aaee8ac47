/*
 * Checks a minisign detached signature against one Ed25519 public key, using libsodium.
 * parsePublicKey turns the base64 line of a .pub file into a PublicKey. The verifier keeps that
 * key. verify then checks the signature file in order: its size, its four-line shape, the
 * signature line and key id, the Ed25519 signature over the file or its BLAKE2b-512 hash, and last
 * the global signature over that signature and the trusted comment. Every failure returns false
 * through fail(), which carries the reason.
 */
#include "data/MinisignVerifier.h"

#include <QList>
#include <sodium.h>

namespace {
// Only these prefixes are compared. The text of the untrusted comment after its prefix is never
// read.
const QByteArray kUntrustedPrefix = QByteArrayLiteral("untrusted comment: ");
const QByteArray kTrustedPrefix = QByteArrayLiteral("trusted comment: ");
// The algorithm bytes: the file itself, or its BLAKE2b-512 hash.
const QByteArray kPlain = QByteArrayLiteral("Ed");
const QByteArray kHashed = QByteArrayLiteral("ED");
constexpr int kAlgorithmBytes = 2;
constexpr int kHashBytes = 64;

// Writes the reason only when the caller passed somewhere to put it, and always returns false, so
// that each check can end in a single `return fail(...)`.
bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

// Strict base64 of exactly `bytes` bytes; minisign writes nothing else.
std::optional<QByteArray> decoded(const QByteArray &line, int bytes)
{
    // AbortOnBase64DecodingErrors rejects any character outside the alphabet. The size check then
    // rejects valid base64 of the wrong length, such as a 42-byte key line offered where a 74-byte
    // signature line (2 + 8 + 64) is needed.
    const QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(
        line, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != bytes)
        return std::nullopt;
    return result.decoded;
}

// libsodium picks its implementations once; a library that cannot start
// verifies nothing.
bool sodiumReady()
{
    // The function-local static is initialised once and thread-safely, so sodium_init runs only on
    // the first call. It returns 1 when the library is already started, which still counts as
    // ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool ed25519Verifies(const QByteArray &signature, const QByteArray &message, const QByteArray &key)
{
    // libsodium reads a fixed 64 signature bytes and 32 key bytes, which is why every caller
    // checks those sizes first. Only a return of 0 means the signature holds.
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
               reinterpret_cast<const unsigned char *>(key.constData()))
        == 0;
}
} // namespace

std::optional<MinisignVerifier::PublicKey> MinisignVerifier::parsePublicKey(
    const QByteArray &base64Line, QString *why)
{
    // A .pub line decodes to 42 bytes: 2 algorithm bytes, 8 key-id bytes and 32 key bytes.
    const std::optional<QByteArray> bytes
        = decoded(base64Line.trimmed(), kAlgorithmBytes + keyIdBytes + keyBytes);
    if (!bytes) {
        fail(why, QStringLiteral("公钥不是 minisign 公钥文件中的那一行 base64"));
        return std::nullopt;
    }
    if (bytes->left(kAlgorithmBytes) != kPlain) {
        fail(why, QStringLiteral("公钥的算法不是 Ed25519"));
        return std::nullopt;
    }
    // The key id is bytes 2 to 9 and the key is bytes 10 to 41.
    return PublicKey { bytes->mid(kAlgorithmBytes, keyIdBytes), bytes->mid(kAlgorithmBytes + keyIdBytes) };
}

QString MinisignVerifier::keyIdText(const QByteArray &keyId)
{
    // minisign stores the id little-endian, so reversing it puts the most significant byte first.
    // For example, stored bytes 07 58 87 F9 95 FD 24 6D print as 6D24FD95F9875807.
    QByteArray reversed;
    for (auto it = keyId.crbegin(); it != keyId.crend(); ++it)
        reversed.append(*it);
    // The tool prints the number with printf's %X, so without leading zeros.
    QByteArray hex = reversed.toHex().toUpper();
    // The loop stops at one digit, so the text is never empty.
    while (hex.size() > 1 && hex.startsWith('0'))
        hex.remove(0, 1);
    return QString::fromLatin1(hex);
}

MinisignVerifier::MinisignVerifier(const PublicKey &key)
    : m_key(key)
{ }

bool MinisignVerifier::verify(
    const QByteArray &message, const QByteArray &signatureFile, QString *why, QString *trustedComment) const
{
    if (!sodiumReady())
        return fail(why, QStringLiteral("libsodium 无法启动"));
    // A PublicKey can be built directly, not only by parsePublicKey, so its sizes are checked here
    // before the crypto calls read fixed lengths from it.
    if (m_key.keyId.size() != keyIdBytes || m_key.key.size() != keyBytes)
        return fail(why, QStringLiteral("没有可用的公钥"));

    // The size is checked before splitting, so an oversized input is never split into lines.
    if (signatureFile.size() > maxFileBytes)
        return fail(why, QStringLiteral("签名文件超过 %1 字节").arg(maxFileBytes));
    // Four lines, as minisign writes them; a line may end in "\r\n" as well.
    QList<QByteArray> lines = signatureFile.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // The newline at the end of the file leaves an empty last piece. Dropping trailing empty
    // pieces accepts files with or without final newlines, while an empty line in the middle still
    // makes the count wrong.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() != 4)
        return fail(why, QStringLiteral("签名文件应有 4 行，这里有 %1 行").arg(lines.size()));
    if (!lines.at(0).startsWith(kUntrustedPrefix))
        return fail(why, QStringLiteral("签名文件第 1 行不是 untrusted comment"));
    if (!lines.at(2).startsWith(kTrustedPrefix))
        return fail(why, QStringLiteral("签名文件第 3 行不是 trusted comment"));

    const std::optional<QByteArray> signature
        = decoded(lines.at(1), kAlgorithmBytes + keyIdBytes + signatureBytes);
    if (!signature)
        return fail(why, QStringLiteral("签名文件第 2 行不是签名"));
    const QByteArray algorithm = signature->left(kAlgorithmBytes);
    const QByteArray keyId = signature->mid(kAlgorithmBytes, keyIdBytes);
    const QByteArray edSignature = signature->mid(kAlgorithmBytes + keyIdBytes);
    if (algorithm != kPlain && algorithm != kHashed)
        return fail(why, QStringLiteral("签名算法不认识"));
    // The key id is compared before any crypto runs, so a file signed by another key fails with
    // both ids named instead of a bare mismatch.
    if (keyId != m_key.keyId)
        return fail(why,
            QStringLiteral("签名出自密钥 %1，不是公钥 %2").arg(keyIdText(keyId), keyIdText(m_key.keyId)));

    QByteArray signedBytes = message;
    // With "ED" the signer signed the 64-byte unkeyed BLAKE2b hash of the file, so that hash, not
    // the file, is what gets verified.
    if (algorithm == kHashed) {
        signedBytes = QByteArray(kHashBytes, Qt::Uninitialized);
        crypto_generichash(reinterpret_cast<unsigned char *>(signedBytes.data()), kHashBytes,
            reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()), nullptr,
            0);
    }
    if (!ed25519Verifies(edSignature, signedBytes, m_key.key))
        return fail(why, QStringLiteral("签名与文件不符"));

    const QByteArray comment = lines.at(2).mid(kTrustedPrefix.size());
    const std::optional<QByteArray> globalSignature = decoded(lines.at(3), signatureBytes);
    if (!globalSignature)
        return fail(why, QStringLiteral("签名文件第 4 行不是签名"));
    // The global signature covers the 64-byte file signature followed by the comment bytes, so
    // changing either one breaks it. It is checked only after the file signature has passed.
    if (!ed25519Verifies(*globalSignature, edSignature + comment, m_key.key))
        return fail(why, QStringLiteral("trusted comment 与签名不符"));
    // The comment is written only on full success, so a failed call leaves *trustedComment as it
    // was.
    if (trustedComment)
        *trustedComment = QString::fromUtf8(comment);
    return true;
}
