#include "monitoring/chart_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace vel::monitoring {

ChartControls::ChartControls(QWidget* parent)
    : QWidget(parent),
      m_pause(new QPushButton(QStringLiteral("Пауза"), this)),
      m_live(new QPushButton(QStringLiteral("К текущим"), this)),
      m_window(new QComboBox(this)),
      m_autoScale(new QCheckBox(QStringLiteral("Автомасштаб"), this)),
      m_timeAxis(new QCheckBox(QStringLiteral("Ось времени"), this)),
      m_saveAs(new QPushButton(QStringLiteral("Сохранить как…"), this)),
      m_csv(new QPushButton(QStringLiteral("Запись CSV"), this)) {
    setObjectName(QStringLiteral("pChartControls"));
    m_pause->setObjectName(QStringLiteral("bPause"));
    m_pause->setCheckable(true);
    m_live->setObjectName(QStringLiteral("bLive"));
    m_window->setObjectName(QStringLiteral("cbTimeWindow"));
    m_window->setAccessibleName(QStringLiteral("Окно времени"));
    m_window->setToolTip(QStringLiteral("Окно времени"));
    m_window->addItems({QStringLiteral("1 мин"), QStringLiteral("5 мин"), QStringLiteral("15 мин"),
                        QStringLiteral("всё")});
    m_window->setCurrentIndex(3);
    m_autoScale->setObjectName(QStringLiteral("chbAutoScale"));
    m_timeAxis->setObjectName(QStringLiteral("chbTimeAxis"));
    m_timeAxis->setToolTip(QStringLiteral("Секунды от первой точки; перерывы видны как разрывы"));
    m_saveAs->setObjectName(QStringLiteral("bSaveAs"));
    m_csv->setObjectName(QStringLiteral("bCsv"));
    m_csv->setCheckable(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_pause);
    row->addWidget(m_live);
    row->addWidget(m_window);
    row->addWidget(m_autoScale);
    row->addWidget(m_timeAxis);
    row->addStretch();
    row->addWidget(m_saveAs);
    row->addWidget(m_csv);

    // The pause button names what a click does next.
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_pause->setText(paused ? QStringLiteral("Продолжить") : QStringLiteral("Пауза"));
    });
}

int ChartControls::windowSeconds() const {
    const int i = m_window->currentIndex();
    return i >= 0 && i < int(std::size(kWindows)) ? kWindows[i] : 0;
}

}  // namespace vel::monitoring
