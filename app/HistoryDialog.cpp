/*
 * Lists the kept collection runs and lets the user open, export or delete the selected run, or
 * forget the shops seen so far. Each row's run id sits in m_ids at the same index, and the
 * selected row's id drives every action. Opening and exporting finish through history callbacks.
 * Meanwhile the dialog is busy, which disables the run buttons and makes the actions return at
 * once. Each callback is guarded by a QPointer in case the dialog is gone.
 */
#include "app/HistoryDialog.h"

#include "engine/Collector.h"
#include "engine/IUserQuestions.h"
#include "engine/RunHistory.h"
#include "export/ExportController.h"
#include "export/IExportPrompts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// In the order of RunHistory::columnTitles().
constexpr int KeywordsColumn = 3;
// Columns of counts, which refresh aligns to the right.
constexpr int RowsColumn = 4;
constexpr int SearchesColumn = 5;
} // namespace

HistoryDialog::HistoryDialog(Collector &collector, ExportController &exports, IUserQuestions &questions,
    IExportPrompts &prompts, QWidget *parent)
    : QDialog(parent)
    , m_collector(collector)
    , m_exports(exports)
    , m_questions(questions)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("historyDialog"));
    setWindowTitle(QStringLiteral("历史记录"));

    // The column count comes from the same titles the entries' cells follow, so cells and headers
    // line up.
    m_list = new QTableWidget(0, RunHistory::columnTitles().size(), this);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setHorizontalHeaderLabels(RunHistory::columnTitles());
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->setWordWrap(false);
    QHeaderView *header = m_list->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Keywords are the one text of any length a user types in.
    header->setSectionResizeMode(KeywordsColumn, QHeaderView::Stretch);

    const auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // Without auto-default, Enter in the dialog does not press whichever button has focus.
        b->setAutoDefault(false);
        return b;
    };
    m_openButton = button("historyOpenButton", QStringLiteral("打开"));
    m_csvButton = button("historyCsvButton", QStringLiteral("导出CSV"));
    m_excelButton = button("historyExcelButton", QStringLiteral("导出Excel"));
    m_vcardButton = button("historyVcardButton", QStringLiteral("导出vCard"));
    m_deleteButton = button("historyDeleteButton", QStringLiteral("删除"));
    m_forgetShopsButton = button("historyForgetShopsButton", QStringLiteral("清空已采集记录"));
    m_forgetShopsButton->setToolTip(
        QStringLiteral("忘记以前采集过的商家，“只采新商家”从头算起；采集记录不变"));
    m_closeButton = button("historyCloseButton", QStringLiteral("关闭"));

    // Only the five run buttons sit before the stretch and are toggled by updateButtons; forget
    // and close stay enabled.
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : { m_openButton, m_csvButton, m_excelButton, m_vcardButton, m_deleteButton })
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(m_forgetShopsButton);
    buttons->addWidget(m_closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);

    connect(m_openButton, &QPushButton::clicked, this, &HistoryDialog::openSelected);
    connect(m_csvButton, &QPushButton::clicked, this, [this] { exportSelected(ExportFormat::Csv); });
    connect(m_excelButton, &QPushButton::clicked, this, [this] { exportSelected(ExportFormat::Xlsx); });
    connect(m_vcardButton, &QPushButton::clicked, this, [this] { exportSelected(ExportFormat::Vcf); });
    connect(m_deleteButton, &QPushButton::clicked, this, &HistoryDialog::deleteSelected);
    connect(m_forgetShopsButton, &QPushButton::clicked, this, &HistoryDialog::forgetShops);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QTableWidget::itemSelectionChanged, this, &HistoryDialog::updateButtons);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this] { openSelected(); });

    refresh();
    resize(820, 420);
    // The columns fit their texts; the keywords column takes what is left.
    m_list->resizeColumnsToContents();
    // Each column but keywords gets 16 pixels of margin, capped at 260: a column measured at 80
    // becomes 96, and one at 300 becomes 260.
    for (int c = 0; c < m_list->columnCount(); ++c) {
        if (c != KeywordsColumn)
            m_list->setColumnWidth(c, qMin(m_list->columnWidth(c) + 16, 260));
    }
}

QString HistoryDialog::deleteQuestion()
{
    return QStringLiteral("删除这次采集的记录吗？");
}

QString HistoryDialog::forgetShopsQuestion()
{
    return QStringLiteral("清空已采集记录吗？以前采集过的商家将再次算作新商家，采集记录保留。");
}

void HistoryDialog::refresh()
{
    // The selection is read before the rows are rebuilt, because rebuilding loses it.
    const qint64 selected = selectedId();
    const QList<HistoryEntry> entries = m_collector.history().entries();
    // Going to zero rows first drops every old item before the new count is set.
    m_list->setRowCount(0);
    m_list->setRowCount(int(entries.size()));
    m_ids.clear();
    for (int r = 0; r < entries.size(); ++r) {
        const HistoryEntry &entry = entries.at(r);
        m_ids.append(entry.id);
        const QStringList cells = entry.cells();
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            item->setToolTip(cells.at(c));
            if (c == RowsColumn || c == SearchesColumn)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_list->setItem(r, c, item);
        }
    }
    // The earlier run stays selected while it is still listed, and otherwise the first row is
    // selected. With no rows, value(0) gives 0, the value that selectedId uses for no selection.
    select(selected != 0 && m_ids.contains(selected) ? selected : m_ids.value(0));
    updateButtons();
}

qint64 HistoryDialog::selectedId() const
{
    const QList<QTableWidgetSelectionRange> ranges = m_list->selectedRanges();
    // Selection is single and by whole rows, so the first range's top row is the chosen row.
    return ranges.isEmpty() ? 0 : m_ids.value(ranges.first().topRow());
}

void HistoryDialog::select(qint64 id)
{
    const int row = int(m_ids.indexOf(id));
    if (row < 0)
        m_list->clearSelection();
    else
        m_list->selectRow(row);
}

void HistoryDialog::setBusy(bool busy)
{
    m_busy = busy;
    updateButtons();
}

void HistoryDialog::updateButtons()
{
    // The run buttons are off both with nothing selected and while an open or export waits for its
    // callback.
    const bool chosen = selectedId() != 0 && !m_busy;
    for (QPushButton *b : { m_openButton, m_csvButton, m_excelButton, m_vcardButton, m_deleteButton })
        b->setEnabled(chosen);
}

void HistoryDialog::openSelected()
{
    const qint64 id = selectedId();
    if (id == 0 || m_busy)
        return;
    setBusy(true);
    QPointer<HistoryDialog> self = this;
    // The callback may come after the dialog is deleted; the QPointer is then null and the
    // callback does nothing.
    m_collector.history().open(id, m_questions, [self](bool opened, const QString &message) {
        if (!self)
            return;
        self->setBusy(false);
        // A successful open closes the dialog as accepted. A failure with an empty message shows
        // nothing.
        if (opened) {
            self->accept();
            return;
        }
        if (!message.isEmpty())
            self->m_prompts.notify(message);
    });
}

void HistoryDialog::exportSelected(ExportFormat format)
{
    const qint64 id = selectedId();
    if (id == 0 || m_busy)
        return;
    const std::optional<SessionRun> run = m_collector.history().run(id);
    // The run has left the history since the list was drawn, so the list is rebuilt instead of
    // exporting.
    if (!run) {
        refresh();
        return;
    }
    setBusy(true);
    QPointer<HistoryDialog> self = this;
    // The run is copied into the callback, so its keyword and region are still there when the
    // snapshot arrives.
    m_collector.history().readSnapshot(id, [self, format, run](const std::optional<TableSnapshot> &table) {
        if (!self)
            return;
        self->setBusy(false);
        if (!table) {
            self->m_prompts.notify(QStringLiteral("读取这次采集的记录失败"));
            return;
        }
        // The file name is proposed from the run's own keyword and region.
        self->m_exports.exportTable(format, *table, run->keyword, run->region);
    });
}

void HistoryDialog::deleteSelected()
{
    const qint64 id = selectedId();
    // Deleting needs a yes answer. The list is rebuilt afterwards whether or not the run was
    // deleted.
    if (id == 0 || m_busy || !m_questions.askYesNo(deleteQuestion()))
        return;
    QString why;
    if (!m_collector.history().deleteRun(id, &why))
        m_prompts.notify(why);
    refresh();
}

void HistoryDialog::forgetShops()
{
    // This action needs no selected run, so updateButtons leaves its button on, and it checks for
    // busy here instead.
    if (m_busy || !m_questions.askYesNo(forgetShopsQuestion()))
        return;
    // The collector refuses while a collection runs, which is the case this notice names.
    if (!m_collector.forgetSeenShops())
        m_prompts.notify(QStringLiteral("正在采集，不能清空已采集记录"));
}
