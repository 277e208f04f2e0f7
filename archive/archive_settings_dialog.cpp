/*
 * Edits ArchiveSettings in a form: a choice between SQLite and PostgreSQL, a file field for
 * SQLite, and host, port, database and user fields for PostgreSQL. showKind disables the fields of
 * the kind not chosen. settings() reads every field back trimmed, and the Check button opens a
 * temporary Archive with those values and shows the outcome below the form.
 */
#include "archive/archive_settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "archive/archive.h"

namespace vel::archive {

ArchiveSettingsDialog::ArchiveSettingsDialog(const ArchiveSettings& settings, QString defaultFile,
                                             QWidget* parent)
    : QDialog(parent), m_defaultFile(std::move(defaultFile)) {
    setObjectName("ArchiveSettingsDialog");
    setWindowTitle("Архив истории приборов");
    m_cKind = new QComboBox(this);
    m_cKind->setObjectName("cKind");
    m_cKind->addItems({"SQLite: файл на этом компьютере", "PostgreSQL: общий архив на сервере"});
    m_eFile = new QLineEdit(settings.file, this);
    m_eFile->setObjectName("eFile");
    // The placeholder shows the default file that an empty field stands for.
    m_eFile->setPlaceholderText(QDir::toNativeSeparators(m_defaultFile));
    m_eHost = new QLineEdit(settings.host, this);
    m_eHost->setObjectName("eHost");
    m_ePort = new QSpinBox(this);
    m_ePort->setObjectName("ePort");
    // This is the TCP port range; a stored value outside it is clamped by the spin box.
    m_ePort->setRange(1, 65535);
    m_ePort->setValue(settings.port);
    m_eDatabase = new QLineEdit(settings.database, this);
    m_eDatabase->setObjectName("eDatabase");
    m_eUser = new QLineEdit(settings.user, this);
    m_eUser->setObjectName("eUser");
    m_lResult = new QLabel(this);
    m_lResult->setObjectName("lResult");
    m_lResult->setWordWrap(true);

    auto* form = new QFormLayout;
    // Each caption labels its row and also becomes the field's accessible name.
    const std::pair<const char*, QWidget*> rows[] = {
        {"Архив", m_cKind}, {"Файл SQLite", m_eFile},     {"Сервер", m_eHost},
        {"Порт", m_ePort},  {"База данных", m_eDatabase}, {"Пользователь", m_eUser},
    };
    for (const auto& [caption, field] : rows) {
        form->addRow(QString::fromUtf8(caption) + ":", field);
        field->setAccessibleName(QString::fromUtf8(caption));
    }
    auto* note = new QLabel(
        "Пароль PostgreSQL здесь не хранится: его берут из файла ~/.pgpass "
        "или переменной PGPASSWORD. Соединение шифруется, если сервер это "
        "умеет.",
        this);
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* check = buttons->addButton("Проверить", QDialogButtonBox::ActionRole);
    check->setObjectName("bTest");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(m_lResult);
    layout->addWidget(buttons);

    // The index is set before the signal is connected, so the start-up state comes from the
    // explicit showKind call below.
    m_cKind->setCurrentIndex(settings.kind == ArchiveSettings::Kind::Postgres ? 1 : 0);
    showKind();
    connect(m_cKind, &QComboBox::currentIndexChanged, this, &ArchiveSettingsDialog::showKind);
    connect(check, &QPushButton::clicked, this, &ArchiveSettingsDialog::test);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void ArchiveSettingsDialog::showKind() {
    const bool postgres = m_cKind->currentIndex() == 1;
    m_eFile->setEnabled(!postgres);
    for (QWidget* w : std::initializer_list<QWidget*>{m_eHost, m_ePort, m_eDatabase, m_eUser}) {
        w->setEnabled(postgres);
    }
}

ArchiveSettings ArchiveSettingsDialog::settings() const {
    ArchiveSettings s;
    // Index 1 is PostgreSQL, following the order of addItems; any other index reads as SQLite.
    s.kind = m_cKind->currentIndex() == 1 ? ArchiveSettings::Kind::Postgres
                                          : ArchiveSettings::Kind::Sqlite;
    // The fields of the kind not chosen are returned too, so their values survive a switch of
    // kind.
    s.file = m_eFile->text().trimmed();
    s.host = m_eHost->text().trimmed();
    s.port = m_ePort->value();
    s.database = m_eDatabase->text().trimmed();
    s.user = m_eUser->text().trimmed();
    return s;
}

void ArchiveSettingsDialog::test() {
    // The check uses a separate Archive with its own connection name, closed when it leaves scope.
    // For SQLite it opens exactly like the real archive, so a missing folder, file and schema get
    // created.
    Archive archive;
    const Done opened = archive.open(settings(), m_defaultFile);
    // On success the label shows where(); on failure it shows the reason open() gave.
    m_lResult->setText(opened ? "Архив доступен: " + archive.where() : opened.reason());
}

}  // namespace vel::archive
