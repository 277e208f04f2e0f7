#pragma once

#include <QDialog>

#include "common/settings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace vel::archive {

// Which archive the tool keeps its history in: the SQLite file (empty: the default one) or a
// team's PostgreSQL server. The password is never asked for: libpq takes it from ~/.pgpass or
// PGPASSWORD.
class ArchiveSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    ArchiveSettingsDialog(const ArchiveSettings& settings, QString defaultFile,
                          QWidget* parent = nullptr);
    ArchiveSettings settings() const;
    // Connects with what the fields hold and says how it went.
    void test();

  private:
    void showKind();

    QString m_defaultFile;
    QComboBox* m_cKind = nullptr;
    QLineEdit* m_eFile = nullptr;
    QLineEdit* m_eHost = nullptr;
    QSpinBox* m_ePort = nullptr;
    QLineEdit* m_eDatabase = nullptr;
    QLineEdit* m_eUser = nullptr;
    QLabel* m_lResult = nullptr;
};

}  // namespace vel::archive
