/*
 * Builds the controls shown under the chart: it creates the pause, live, time-window, auto-scale,
 * time-axis, save-as, CSV and open-recording widgets, names them and lays them out in two rows. It
 * keeps no chart state of its own beyond the pause button's caption. Callers reach the widgets
 * through the accessors, and windowSeconds() maps the combo box index onto kWindows.
 */
#include "monitoring/chart_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vel::monitoring {

ChartControls::ChartControls(QWidget* parent)
    : QWidget(parent),
      m_pause(new QPushButton(QStringLiteral("Пауза"), this)),
      m_live(new QPushButton(QStringLiteral("К текущим"), this)),
      m_window(new QComboBox(this)),
      m_autoScale(new QCheckBox(QStringLiteral("Автомасштаб"), this)),
      m_timeAxis(new QCheckBox(QStringLiteral("Ось времени"), this)),
      m_saveAs(new QPushButton(QStringLiteral("Сохранить как…"), this)),
      m_csv(new QPushButton(QStringLiteral("Запись CSV"), this)),
      m_open(new QPushButton(QStringLiteral("Открыть запись…"), this)) {
    // Each widget gets a fixed object name, so it can be looked up by name.
    setObjectName(QStringLiteral("pChartControls"));
    m_pause->setObjectName(QStringLiteral("bPause"));
    m_pause->setCheckable(true);
    m_live->setObjectName(QStringLiteral("bLive"));
    m_window->setObjectName(QStringLiteral("cbTimeWindow"));
    m_window->setAccessibleName(QStringLiteral("Окно времени"));
    m_window->setToolTip(QStringLiteral("Окно времени"));
    // The four items follow kWindows in order, so an item's index is also its index there.
    m_window->addItems({QStringLiteral("1 мин"), QStringLiteral("5 мин"), QStringLiteral("15 мин"),
                        QStringLiteral("всё")});
    // Index 3 is the last item, 0 in kWindows, so the whole range is shown at start.
    m_window->setCurrentIndex(3);
    m_autoScale->setObjectName(QStringLiteral("chbAutoScale"));
    m_timeAxis->setObjectName(QStringLiteral("chbTimeAxis"));
    m_timeAxis->setToolTip(QStringLiteral("Секунды от первой точки; перерывы видны как разрывы"));
    m_saveAs->setObjectName(QStringLiteral("bSaveAs"));
    m_csv->setObjectName(QStringLiteral("bCsv"));
    // Checkable, so the button stays down until clicked again, like the pause button.
    m_csv->setCheckable(true);
    m_open->setObjectName(QStringLiteral("bOpenRecording"));

    // Two short rows: the chart sits between the value lists, a few hundred pixels wide.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* view = new QHBoxLayout;
    view->addWidget(m_pause);
    view->addWidget(m_live);
    view->addWidget(m_window);
    view->addWidget(m_autoScale);
    view->addStretch();
    auto* output = new QHBoxLayout;
    output->addWidget(m_timeAxis);
    output->addStretch();
    output->addWidget(m_open);
    output->addWidget(m_saveAs);
    output->addWidget(m_csv);
    rows->addLayout(view);
    rows->addLayout(output);

    // The pause button names what a click does next.
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_pause->setText(paused ? QStringLiteral("Продолжить") : QStringLiteral("Пауза"));
    });
}

int ChartControls::windowSeconds() const {
    const int i = m_window->currentIndex();
    // An index outside kWindows, such as -1 for an empty combo box, falls back to 0, the whole
    // range. Example: index 1 gives 300 seconds.
    return i >= 0 && i < int(std::size(kWindows)) ? kWindows[i] : 0;
}

}  // namespace vel::monitoring
