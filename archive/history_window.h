#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "archive/archive.h"
#include "common/settings.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vel {
class Host;
class Prompts;
namespace link {
class Exchanges;
}
}  // namespace vel

namespace vel::archive {

// "История": the devices in the archive, a device's events, the differences between two of its
// configurations, the files events name, and an archived configuration written back into the
// device through the editor's safe write. Works without a device; writing needs one.
class HistoryWindow : public QWidget {
    Q_OBJECT
  public:
    struct Place {
        ArchiveSettings settings;
        QString defaultFile;
    };
    // `place` is asked each time the window opens: the settings may have changed meanwhile.
    HistoryWindow(Host& host, link::Exchanges& exchanges, Prompts& prompts,
                  std::function<Place()> place, QWidget* parent = nullptr);

    // Reopens the archive and lists the devices matching the search field.
    void refresh();
    void search();
    void showDevice(const QString& serial);
    void compareSelected();
    void openSelectedFile();
    void writeSelectedToDevice();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildUi();
    void showSelection();
    void updateButtons();
    std::vector<EventRow> selectedEvents() const;
    // The file an event names (a record, a CSV, a configuration file or backup), if any.
    static QString fileOf(const EventRow& e);

    Host& m_host;
    link::Exchanges& m_exchanges;
    Prompts& m_prompts;
    std::function<Place()> m_place;
    Archive m_archive;
    std::vector<EventRow> m_events;
    std::optional<QString> m_serial;

    QLineEdit* m_eSerial = nullptr;
    QPushButton* m_bSearch = nullptr;
    QListWidget* m_lDevices = nullptr;
    QTableWidget* m_tEvents = nullptr;
    QPlainTextEdit* m_mDetails = nullptr;
    QPushButton* m_bCompare = nullptr;
    QPushButton* m_bOpen = nullptr;
    QPushButton* m_bWrite = nullptr;
    QLabel* m_lState = nullptr;
};

}  // namespace vel::archive
