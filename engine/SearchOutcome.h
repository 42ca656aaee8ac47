#pragma once

#include <QString>

// How one search ended.
enum class SearchOutcome {
    Done, // 完成: the last page was read
    NoResults, // 无结果: the site said there is nothing
    Unrecognized, // 页面无法识别: the page showed nothing the site's rules recognise
    VerificationFailed, // 验证未通过: a verification the site asked for was not passed
    PageCrashed, // 页面崩溃: the page's process ended again and again, so the search was given up
    Stopped, // 已停止: the run was stopped before the search ended
};

namespace SearchOutcomes {
// The outcome as the log, the status line and the unattended run's lines
// name it.
inline QString text(SearchOutcome outcome)
{
    switch (outcome) {
    case SearchOutcome::Done:
        return QStringLiteral("完成");
    case SearchOutcome::NoResults:
        return QStringLiteral("无结果");
    case SearchOutcome::Unrecognized:
        return QStringLiteral("页面无法识别");
    case SearchOutcome::VerificationFailed:
        return QStringLiteral("验证未通过");
    case SearchOutcome::PageCrashed:
        return QStringLiteral("页面崩溃");
    case SearchOutcome::Stopped:
        break;
    }
    return QStringLiteral("已停止");
}
} // namespace SearchOutcomes
