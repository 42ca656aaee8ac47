#include "export/RowBlockWriter.h"

#include <QIODevice>
#include <QStringEncoder>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <deque>
#include <future>
#include <memory>

namespace {

// Text as UTF-8. A lone surrogate half, which UTF-8 has no form for, is
// written as U+FFFD (QString::toUtf8 would make it a '?'). Stateless: each
// piece of text handed over is whole.
QByteArray utf8Of(const QString &text)
{
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    return utf8.encode(text);
}

bool writeAll(QIODevice &device, const QByteArray &bytes, QString *error)
{
    if (device.write(bytes) == bytes.size())
        return true;
    *error = device.errorString().isEmpty() ? QStringLiteral("write failed") : device.errorString();
    return false;
}

// Some rows of a text format as UTF-8, and how many of them were written
// (a blank row is not).
struct EncodedBlock
{
    QByteArray bytes;
    int rows = 0;
};

} // namespace

ExportOutcome RowBlockWriter::writeBlocks(QIODevice &device, const QString &head, int rowCount,
    const ExportProgress &progress, const FormatBlock &formatBlock)
{
    QString error;
    if (!head.isEmpty() && !writeAll(device, utf8Of(head), &error))
        return ExportOutcome::failed(error);

    const auto encodeBlock = [&formatBlock](int begin, int end) {
        QString text;
        EncodedBlock block;
        block.rows = formatBlock(begin, end, text);
        block.bytes = utf8Of(text);
        return block;
    };
    // Declared after encodeBlock: it waits for its tasks before that goes.
    QThreadPool pool;
    pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
    // The window's export thread runs below the window's; so do its helpers.
    if (QThread::currentThread()->priority() != QThread::InheritPriority)
        pool.setThreadPriority(QThread::currentThread()->priority());
    const size_t underWay = size_t(2 * pool.maxThreadCount());

    std::deque<std::future<EncodedBlock>> pending;
    int next = 0;
    int written = 0;
    while (next < rowCount || !pending.empty()) {
        while (next < rowCount && pending.size() < underWay) {
            const int end = std::min(rowCount, next + ExportRows::ProgressStep);
            auto task = std::make_shared<std::packaged_task<EncodedBlock()>>(
                [&encodeBlock, next, end] { return encodeBlock(next, end); });
            pending.push_back(task->get_future());
            pool.start([task] { (*task)(); });
            next = end;
        }
        if (progress && !progress(written))
            return ExportOutcome::stopped();
        const EncodedBlock block = pending.front().get();
        pending.pop_front();
        if (!writeAll(device, block.bytes, &error))
            return ExportOutcome::failed(error);
        written += block.rows;
    }
    return ExportOutcome::written(written);
}
