/*
 * Tests MinisignVerifier against the real minisign tool, run as a child process. SetUp in
 * MinisignToolTest makes a fresh key pair and message file in a temporary directory, so each test
 * signs with its own key. toolSignature has the tool sign that file and returns the .minisig
 * bytes. verifier builds a MinisignVerifier from the public key's base64 line. The tamper suite
 * changes a good file or signature one way per row and checks the refusal text. The key suites
 * check parsePublicKey and keyIdText on fixed key lines.
 */
#include "data/MinisignVerifier.h"

#include "support/MinisignSigner.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The real minisign tool, with a key pair it made for this test only: what
// it writes is what the maker's files will carry.
class MinisignToolTest : public ::testing::Test
{
protected:
    // Written to sogou.json and also passed straight to verify, so the bytes the tool signs and
    // the bytes checked are the same.
    static constexpr const char *message = "{\"site\": \"sogou\", \"version\": 2}\n";

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // -G generates the key pair, and -W leaves the secret key without a password, so no prompt
        // can stall the run.
        ASSERT_EQ(minisign({ "-G", "-W", "-p", path("key.pub"), "-s", path("key.sec") }), 0);
        ASSERT_TRUE(writeFile(path("sogou.json"), message));
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Runs the tool with stdout and stderr merged and keeps that text in m_output for failure
    // messages. Returns the exit code, or -1 on timeout or crash, so a broken run never reads as
    // success (0).
    int minisign(const QStringList &arguments) const
    {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral(ORVANE_MINISIGN), arguments);
        // With stdin closed, a tool that tries to read input sees its end at once instead of
        // waiting out the 30-second limit.
        tool.closeWriteChannel();
        if (!tool.waitForFinished(30000)) {
            ADD_FAILURE() << "minisign did not finish";
            return -1;
        }
        m_output = tool.readAll();
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    // The tool's signature of the message, in its default form or the
    // legacy one (-l: the file itself is signed, not its hash).
    QByteArray toolSignature(
        bool legacy = false, const QString &comment = QStringLiteral("version 2 of sogou"))
    {
        QStringList arguments { "-S", "-s", path("key.sec"), "-m", path("sogou.json"), "-t", comment };
        // Any other arguments stay after the prepended -l, so the hashed and legacy calls differ
        // only in that flag.
        if (legacy)
            arguments.prepend(QStringLiteral("-l"));
        EXPECT_EQ(minisign(arguments), 0) << m_output.toStdString();
        // minisign writes the signature next to the signed file by default, so each call
        // overwrites the previous one.
        return readFile(path("sogou.json.minisig"));
    }

    QByteArray publicKeyFile() const { return readFile(path("key.pub")); }
    // A .pub file's second line is the base64 key; value(1) yields an empty array if that line is
    // absent.
    QByteArray publicKeyLine() const { return publicKeyFile().split('\n').value(1); }
    // Builds a fresh verifier from the key line on every call.
    MinisignVerifier verifier() const
    {
        return MinisignVerifier(*MinisignVerifier::parsePublicKey(publicKeyLine()));
    }

    // Mutable because the const minisign() records each run's output here.
    mutable QByteArray m_output;

private:
    QTemporaryDir m_dir;
};

TEST_F(MinisignToolTest, ToolsSignaturesVerifyInBothFormsWithTheirTrustedComment)
{
    const std::optional<MinisignVerifier::PublicKey> key = MinisignVerifier::parsePublicKey(publicKeyLine());
    ASSERT_TRUE(key.has_value());
    // The id the tool prints in the key file's comment.
    EXPECT_TRUE(publicKeyFile().startsWith("untrusted comment: minisign public key "
        + MinisignVerifier::keyIdText(key->keyId).toLatin1() + "\n"))
        << publicKeyFile().toStdString();

    // The same key and message, signed in both forms, must verify alike and give back the trusted
    // comment.
    for (const bool legacy : { false, true }) {
        const QByteArray signature = toolSignature(legacy);
        // The algorithm: the file itself, or its hash (the default).
        EXPECT_EQ(QByteArray::fromBase64(signature.split('\n').value(1)).left(2),
            legacy ? QByteArray("Ed") : QByteArray("ED"));
        QString why;
        QString comment;
        EXPECT_TRUE(verifier().verify(message, signature, &why, &comment)) << why.toStdString();
        EXPECT_EQ(comment, QStringLiteral("version 2 of sogou"));
    }
}

// The signer the other tests use writes what the tool reads.
TEST_F(MinisignToolTest, TestSignersSignaturesPassTheTool)
{
    // Each MinisignSigner makes its own key pair; its public key file goes where -p will read it.
    const MinisignSigner signer;
    ASSERT_TRUE(writeFile(path("signer.pub"), signer.publicKeyFile()));
    for (const bool hashed : { true, false }) {
        // The signer's bool picks the hashed form or the plain one, mirroring the two forms the
        // tool makes.
        ASSERT_TRUE(writeFile(path("sogou.json.minisig"), signer.sign(message, "made by the test", hashed)));
        EXPECT_EQ(minisign({ "-V", "-p", path("signer.pub"), "-m", path("sogou.json") }), 0)
            << m_output.toStdString();
        // On success the tool prints the trusted comment, so finding it shows the tool read the
        // signer's comment line.
        EXPECT_TRUE(m_output.contains("made by the test")) << m_output.toStdString();
    }
    // And the tool still refuses what it should, so the check above means something.
    ASSERT_TRUE(writeFile(path("sogou.json"), QByteArray(message) + " "));
    EXPECT_NE(minisign({ "-V", "-p", path("signer.pub"), "-m", path("sogou.json") }), 0);
}

// One change to a good signature, file or key per row: each is refused, and
// the refusal says why.
struct TamperRow
{
    const char *name;
    // Gets the message and the tool's signature by reference and may change either one in place.
    std::function<void(QByteArray &file, QByteArray &signature)> tamper;
    // Only part of the expected reason needs to appear in the verifier's message.
    QString reasonPart;
};

// GoogleTest prints parameters with this; a std::function can't be printed, so only the name is
// shown.
void PrintTo(const TamperRow &row, std::ostream *os)
{
    *os << row.name;
}

class MinisignTamperTest : public MinisignToolTest, public ::testing::WithParamInterface<TamperRow>
{
};

// Line `index` of a signature file, changed.
void changeLine(QByteArray &signature, int index, const std::function<void(QByteArray &)> &change)
{
    // Splitting on '\n' keeps the empty piece after a final newline, so the join restores the
    // file's shape exactly. index must be within range.
    QList<QByteArray> lines = signature.split('\n');
    change(lines[index]);
    signature = lines.join('\n');
}

// One bit of the decoded bytes of a base64 line, flipped.
void flipDecodedByte(QByteArray &line, int byte)
{
    QByteArray bytes = QByteArray::fromBase64(line);
    // XOR with 0x01 flips the lowest bit, so the byte always differs from the original. byte must
    // lie inside the decoded length.
    bytes[byte] = char(bytes.at(byte) ^ 0x01);
    line = bytes.toBase64();
}

TEST_P(MinisignTamperTest, IsRefusedWithItsReason)
{
    for (const bool legacy : { false, true }) {
        QByteArray file = message;
        QByteArray signature = toolSignature(legacy);
        // Each row runs against a freshly made signature in both forms, so one row's change never
        // leaks into the next.
        GetParam().tamper(file, signature);
        QString why;
        // Seeded with a marker so the check below can tell whether a refused verify still wrote a
        // comment.
        QString comment = QStringLiteral("untouched");
        EXPECT_FALSE(verifier().verify(file, signature, &why, &comment)) << (legacy ? "legacy" : "hashed");
        EXPECT_TRUE(why.contains(GetParam().reasonPart)) << why.toStdString();
        EXPECT_EQ(comment, QStringLiteral("untouched"));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MinisignTamperTest,
    ::testing::Values(TamperRow { "FileOneByteChanged", [](QByteArray &f, QByteArray &) { f[10] = 'X'; },
                          QStringLiteral("签名与文件不符") },
        TamperRow { "FileLonger", [](QByteArray &f, QByteArray &) { f.append(' '); },
            QStringLiteral("签名与文件不符") },
        TamperRow {
            "EmptyFile", [](QByteArray &f, QByteArray &) { f.clear(); }, QStringLiteral("签名与文件不符") },
        TamperRow { "TrustedCommentChanged",
            [](QByteArray &, QByteArray &s) {
                // Only the global signature covers the trusted comment, so a changed comment shows
                // up as a global signature failure.
                changeLine(s, 2, [](QByteArray &line) { line.replace("version 2", "version 9"); });
            },
            QStringLiteral("trusted comment 与签名不符") },
        TamperRow { "GlobalSignatureChanged",
            [](QByteArray &, QByteArray &s) {
                changeLine(s, 3, [](QByteArray &line) { flipDecodedByte(line, 5); });
            },
            QStringLiteral("trusted comment 与签名不符") },
        TamperRow { "SignatureChanged",
            [](QByteArray &, QByteArray &s) {
                changeLine(s, 1, [](QByteArray &line) { flipDecodedByte(line, 20); });
            },
            QStringLiteral("签名与文件不符") },
        // The hashed and the plain form are not interchangeable.
        TamperRow { "AlgorithmSwapped",
            [](QByteArray &, QByteArray &s) {
                changeLine(s, 1, [](QByteArray &line) {
                    QByteArray bytes = QByteArray::fromBase64(line);
                    // 'D' becomes 'd' and anything else becomes 'D': a valid signature is
                    // relabelled as the other form and must then fail.
                    bytes[1] = bytes.at(1) == 'D' ? 'd' : 'D';
                    line = bytes.toBase64();
                });
            },
            QStringLiteral("签名与文件不符") },
        TamperRow { "AlgorithmUnknown",
            [](QByteArray &, QByteArray &s) {
                changeLine(s, 1, [](QByteArray &line) {
                    QByteArray bytes = QByteArray::fromBase64(line);
                    bytes[1] = 'x';
                    line = bytes.toBase64();
                });
            },
            QStringLiteral("签名算法不认识") },
        TamperRow { "KeyIdOfAnotherKey",
            [](QByteArray &, QByteArray &s) {
                // A changed id is caught before any signature check, so the reason names the key
                // instead of a mismatch.
                changeLine(s, 1, [](QByteArray &line) { flipDecodedByte(line, 3); });
            },
            QStringLiteral("签名出自密钥") },
        TamperRow { "SignatureNotBase64",
            [](QByteArray &, QByteArray &s) { changeLine(s, 1, [](QByteArray &line) { line[4] = '*'; }); },
            QStringLiteral("第 2 行不是签名") },
        TamperRow { "SignatureCutShort",
            [](QByteArray &, QByteArray &s) { changeLine(s, 1, [](QByteArray &line) { line.chop(8); }); },
            QStringLiteral("第 2 行不是签名") },
        TamperRow { "TrustedCommentLineMissing",
            [](QByteArray &, QByteArray &s) {
                changeLine(s, 2, [](QByteArray &line) { line = "comment: x"; });
            },
            QStringLiteral("trusted comment") },
        TamperRow { "UntrustedCommentLineMissing",
            [](QByteArray &, QByteArray &s) { s = s.mid(s.indexOf('\n') + 1); }, QStringLiteral("4 行") },
        TamperRow {
            "NoSignatureAtAll", [](QByteArray &, QByteArray &s) { s.clear(); }, QStringLiteral("4 行") },
        TamperRow { "HtmlPageInstead",
            [](QByteArray &, QByteArray &s) { s = "<html><body>Not Found</body></html>\n"; },
            QStringLiteral("4 行") }),
    [](const ::testing::TestParamInfo<TamperRow> &info) { return std::string(info.param.name); });

// What the tool never looks at cannot make a good signature bad.
TEST_F(MinisignToolTest, UntrustedCommentAndWindowsLineEndsChangeNothing)
{
    QByteArray signature = toolSignature();
    changeLine(signature, 0, [](QByteArray &line) { line = "untrusted comment: anything at all"; });
    EXPECT_TRUE(verifier().verify(message, signature));
    // CRLF line ends must parse the same as LF.
    signature.replace("\n", "\r\n");
    EXPECT_TRUE(verifier().verify(message, signature));
}

// A key of another pair, even one that claims the same id, verifies nothing.
TEST_F(MinisignToolTest, AnotherKeyVerifiesNothing)
{
    const QByteArray signature = toolSignature();
    const MinisignSigner other;
    QString why;
    // The other key's id differs, so refusal comes from the id check.
    EXPECT_FALSE(MinisignVerifier(*MinisignVerifier::parsePublicKey(other.publicKeyLine()))
                     .verify(message, signature, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("签名出自密钥"))) << why.toStdString();

    MinisignVerifier::PublicKey impostor = *MinisignVerifier::parsePublicKey(other.publicKeyLine());
    // Copying the real id onto the other key gets past the id check, so refusal must then come
    // from the signature itself.
    impostor.keyId = MinisignVerifier::parsePublicKey(publicKeyLine())->keyId;
    EXPECT_FALSE(MinisignVerifier(impostor).verify(message, signature, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("签名与文件不符"))) << why.toStdString();
}

struct KeyRow
{
    const char *name;
    // A whole line as given to parsePublicKey, blanks and line ends included.
    QByteArray line;
    bool valid;
};

void PrintTo(const KeyRow &row, std::ostream *os)
{
    *os << row.name;
}

class PublicKeyTest : public ::testing::TestWithParam<KeyRow>
{
};

TEST_P(PublicKeyTest, OnlyTheBase64LineOfAPubFileIsAKey)
{
    QString why;
    const std::optional<MinisignVerifier::PublicKey> key
        = MinisignVerifier::parsePublicKey(GetParam().line, &why);
    EXPECT_EQ(key.has_value(), GetParam().valid) << why.toStdString();
    // A reason is written only on refusal, and always on refusal.
    EXPECT_EQ(why.isEmpty(), GetParam().valid);
    if (key) {
        // A parsed key always carries an id and key of exactly the declared byte counts.
        EXPECT_EQ(key->keyId.size(), MinisignVerifier::keyIdBytes);
        EXPECT_EQ(key->key.size(), MinisignVerifier::keyBytes);
    }
}

// A key line as the tool writes it ("Ed", the id, the key, in base64: the
// program's own key here) and damaged forms of it.
INSTANTIATE_TEST_SUITE_P(Rows, PublicKeyTest,
    ::testing::Values(
        KeyRow { "AsTheToolWritesIt", "RWQHWIf5lf0kbfeSs8EK3IaryqYm/nJhrRun3N4TKhZUuaFDlTDDH1px", true },
        KeyRow {
            "WithBlanksAndLineEnd", "  RWQHWIf5lf0kbfeSs8EK3IaryqYm/nJhrRun3N4TKhZUuaFDlTDDH1px\r\n", true },
        KeyRow { "WholePubFile",
            "untrusted comment: minisign public key 6D24FD95F9875807\n"
            "RWQHWIf5lf0kbfeSs8EK3IaryqYm/nJhrRun3N4TKhZUuaFDlTDDH1px\n",
            false },
        KeyRow { "CutShort", "RWQHWIf5lf0kbfeSs8EK3IaryqYm/nJhrRun3N4TKhZUuaFDlTDD", false },
        KeyRow {
            "SignatureAlgorithmHashed", "RUQHWIf5lf0kbfeSs8EK3IaryqYm/nJhrRun3N4TKhZUuaFDlTDDH1px", false },
        KeyRow { "NotBase64", "RWQHWIf5lf0kbfeSs8EK3Iary*Ym/nJhrRun3N4TKhZUuaFDlTDDH1px", false },
        KeyRow { "Empty", "", false }),
    [](const ::testing::TestParamInfo<KeyRow> &info) { return std::string(info.param.name); });

// keyIdText reads the id bytes from last to first and prints them in hex without leading zeros.
// For 07 58 F9 95 5F 00 00 00, the reversed order is 0000005F95F95807, and dropping the zeros
// leaves 5F95F95807.
TEST(MinisignKeyIdTest, IsPrintedAsTheToolPrintsIt)
{
    const auto key
        = MinisignVerifier::parsePublicKey("RWQHWIf5lf0kbfeSs8EK3IaryqYm/nJhrRun3N4TKhZUuaFDlTDDH1px");
    ASSERT_TRUE(key.has_value());
    // Matches the id the tool prints in the public key file's comment for this key line.
    EXPECT_EQ(MinisignVerifier::keyIdText(key->keyId), QStringLiteral("6D24FD95F9875807"));
    // One key in sixteen has a zero as its id's first digit: the tool leaves
    // leading zeros out.
    EXPECT_EQ(
        MinisignVerifier::keyIdText(QByteArray::fromHex("0758f9955f000000")), QStringLiteral("5F95F95807"));
    EXPECT_EQ(MinisignVerifier::keyIdText(QByteArray(8, '\0')), QStringLiteral("0"));
}

} // namespace
