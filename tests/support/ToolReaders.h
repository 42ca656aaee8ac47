/*
 * Runs a reader script on a written file and parses the JSON it prints. A missing interpreter, a
 * timeout, a nonzero exit or unparsable output is a non-fatal test failure, and the caller still
 * gets a document.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

// The readers in tests/tools share no code with the program's writers:
// Python's csv module, zipfile and ElementTree for the workbook, ical.js for
// vCards. Each prints what it read as JSON.
namespace ToolReaders {

inline QString toolPath(const char *name)
{
    // The source folder is fixed at build time, so the scripts are found wherever the test runs.
    return QStringLiteral(ORVANE_SOURCE_DIR "/tests/tools/") + QLatin1String(name);
}

inline QJsonDocument run(const QString &program, const QStringList &arguments)
{
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is not installed (scripts/install-deps.sh --tests)";
        return QJsonDocument();
    }
    QProcess process;
    process.start(exe, arguments);
    // After 60 seconds the process is killed and waited for again, so it has ended before the
    // failure is reported.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return QJsonDocument();
    }
    const QByteArray out = process.readAllStandardOutput();
    // Stderr shows only when the exit code is nonzero.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    return doc;
}

inline QJsonDocument csv(const QString &file)
{
    return run(QStringLiteral("python3"), { toolPath("read_csv.py"), file });
}

inline QJsonDocument xlsx(const QString &file)
{
    return run(QStringLiteral("python3"), { toolPath("read_xlsx.py"), file });
}

inline QJsonDocument vcf(const QString &file)
{
    return run(
        QStringLiteral("node"), { toolPath("read_vcf.js"), file, QStringLiteral(ORVANE_TEST_NODE_MODULES) });
}

} // namespace ToolReaders
