#pragma once

#include "export/TableExport.h"

#include <QDialog>
#include <QList>

class Collector;
class ExportController;
class IExportPrompts;
class IUserQuestions;
class QPushButton;
class QTableWidget;
struct HistoryEntry;

// 历史记录: the runs the session store keeps, newest first, to open one into
// the window's table, export it or delete it. It passes the choices to the
// collector's history; the rows are read off the window's thread.
class HistoryDialog final : public QDialog
{
    Q_OBJECT

public:
    HistoryDialog(Collector &collector, ExportController &exports, IUserQuestions &questions,
        IExportPrompts &prompts, QWidget *parent);

    // Reads the list again, keeping the selected run selected.
    void refresh();
    // The selected run's id; 0 for none.
    qint64 selectedId() const;
    void select(qint64 id);
    // A read or an open is under way: the buttons wait for it.
    bool isBusy() const { return m_busy; }

    // The buttons' commands.
    void openSelected();
    void exportSelected(ExportFormat format);
    void deleteSelected();
    // Empties the lasting list of shops seen, after a question.
    void forgetShops();

    static QString deleteQuestion();
    static QString forgetShopsQuestion();

private:
    void setBusy(bool busy);
    void updateButtons();

    Collector &m_collector;
    ExportController &m_exports;
    IUserQuestions &m_questions;
    IExportPrompts &m_prompts;
    QTableWidget *m_list = nullptr;
    QPushButton *m_openButton = nullptr;
    QPushButton *m_csvButton = nullptr;
    QPushButton *m_excelButton = nullptr;
    QPushButton *m_vcardButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_forgetShopsButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QList<qint64> m_ids; // the list's runs, in its order
    bool m_busy = false;
};
