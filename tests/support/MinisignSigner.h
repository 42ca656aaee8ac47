#pragma once

#include <QByteArray>
#include <QString>

// A key pair made when the test runs (libsodium), never kept anywhere, and
// signatures made with it in minisign's format: four lines, the signature
// over the file's BLAKE2b-512 hash ("ED", the tool's default) or over the
// file itself ("Ed"), and the global signature over the first one and the
// trusted comment. The real tool's output is checked against the same
// verifier in MinisignVerifierTest, and this signer's against the tool.
class MinisignSigner
{
public:
    MinisignSigner();

    // The base64 line of the key's .pub file, as ORVANE_RULES_PUBKEY takes it.
    QByteArray publicKeyLine() const;
    // A whole .pub file, as `minisign -p` reads it.
    QByteArray publicKeyFile() const;
    QByteArray keyId() const { return m_keyId; }

    // The text of a .minisig file for `message`.
    QByteArray sign(const QByteArray &message,
        const QByteArray &trustedComment = QByteArrayLiteral("timestamp:1700000000\tfile:rules.json\thashed"),
        bool hashed = true) const;

private:
    QByteArray m_keyId;
    QByteArray m_publicKey;
    QByteArray m_secretKey;
};
