#include "monitoring/monitoring_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>

#include "link/link_state.h"
#include "monitoring/chart_controls.h"
#include "monitoring/chart_export.h"
#include "monitoring/event_log_panel.h"
#include "monitoring/flag_events.h"
#include "monitoring/link_status_strip.h"
#include "monitoring/monitoring_chart.h"
#include "monitoring/status_csv.h"
#include "monitoring/text_files.h"
#include "monitoring/text_log_window.h"
#include "monitoring/value_cell_delegate.h"
#include "ui/window_placement.h"

namespace vel::monitoring {

namespace {

const QString kTitle = QStringLiteral("Мониторинг работы прибора");
constexpr int kAxisCentre = 16384;
constexpr int kItemHeight = 13;
constexpr qsizetype kShownItems = 64;

std::size_t slot(int list) {
    return static_cast<std::size_t>(list - kFirstList);
}

QTableWidget* valueList(const char* name, const QStringList& keys, int keyWidth, int valueWidth,
                        QWidget* parent) {
    auto* table = new QTableWidget(int(keys.size()), 2, parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setHorizontalHeaderLabels({QStringLiteral("Параметр"), QStringLiteral("Значение")});
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(25);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A value is one line, cut at the right when too long; drawn without the standard
    // delegate's second text layout, as it changes with every frame.
    table->setWordWrap(false);
    table->setItemDelegateForColumn(1, new ValueCellDelegate(table));
    // Tab goes on to the next control; the arrows move between the cells.
    table->setTabKeyNavigation(false);
    // A table shows no caption of its own: a screen reader names it after its rows.
    table->setAccessibleName(keys.join(QStringLiteral(", ")).simplified());
    QFont font = table->font();
    font.setBold(true);
    font.setPixelSize(13);
    table->setFont(font);
    table->setColumnWidth(0, keyWidth);
    table->setColumnWidth(1, valueWidth);
    table->setFixedWidth(keyWidth + valueWidth + 2 * table->frameWidth() + 4);
    for (int row = 0; row < keys.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(keys[row]));
        table->setItem(row, 1, new QTableWidgetItem(QString()));
    }
    return table;
}

}  // namespace

MonitoringWindow::MonitoringWindow(Host& host, link::Exchanges& exchanges, StatusRecord& status,
                                   TextLogWindow& log, Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_host(host),
      m_status(status),
      m_log(log),
      m_prompts(prompts),
      m_poller(exchanges, status, host, this),
      m_linkState(exchanges.linkState()) {
    buildUi();
    connect(&m_poller, &MonitoringPoller::captionChanged, this, &QWidget::setWindowTitle);
    connect(&m_poller, &MonitoringPoller::decoded, this, &MonitoringWindow::showDecoded);
    m_displayTimer.setObjectName(QStringLiteral("displayTimer"));
    m_displayTimer.setSingleShot(true);
    connect(&m_displayTimer, &QTimer::timeout, this, &MonitoringWindow::showValues);
    // Every status received is a row, whatever the display skips.
    connect(&m_poller, &MonitoringPoller::polled, this, [this] {
        if (m_recorder.recording()) recordCsvRow();
    });
    if (m_linkState) {
        connect(m_linkState, &link::LinkState::changed, this, &MonitoringWindow::onLinkChanged);
        connect(m_linkState, &link::LinkState::resumed, this, &MonitoringWindow::onLinkResumed);
    }
}

void MonitoringWindow::buildUi() {
    setObjectName(QStringLiteral("TForm9"));
    setWindowTitle(kTitle);
    resize(960, kDesignedHeight);

    auto* middle = new QGroupBox(this);
    middle->setObjectName(QStringLiteral("sGroupBox5"));
    m_values1 =
        valueList("ValueListEditor1", {"Датчик 1 АЦП", "Нагрузка на Д1,% "}, 150, 115, middle);
    m_values2 =
        valueList("ValueListEditor2", {"Режим", "Индикатор 1", "Код ошибки", "Счётчик опросов"},
                  167, 87, middle);

    auto* chartPanel = new QWidget(middle);
    chartPanel->setObjectName(QStringLiteral("sPanel1"));
    m_chartSwitch = new QCheckBox(QStringLiteral("Включить/Отключить гафики"), chartPanel);
    m_chartSwitch->setObjectName(QStringLiteral("sCheckBox2"));
    m_chart = new MonitoringChart(chartPanel);
    // On the chart's viewport, where a screen reader finds them (the view lists only its
    // viewport and scroll bars as children).
    m_logButton = new QPushButton(m_chart->viewport());
    m_logButton->setObjectName(QStringLiteral("sBitBtn4"));
    m_logButton->setToolTip(QStringLiteral("Текстовый лог"));
    m_logButton->setAccessibleName(QStringLiteral("Текстовый лог"));
    m_logButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_chartOnlyButton = new QPushButton(m_chart->viewport());
    m_chartOnlyButton->setObjectName(QStringLiteral("sBitBtn3"));
    m_chartOnlyButton->setToolTip(QStringLiteral("Только график"));
    m_chartOnlyButton->setAccessibleName(QStringLiteral("Только график"));
    m_chartOnlyButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    for (QPushButton* b : {m_logButton, m_chartOnlyButton}) b->setFixedSize(24, 24);
    m_chart->installEventFilter(this);
    m_chart->viewport()->installEventFilter(this);  // the buttons follow the viewport's size

    auto* save = new QPushButton(QStringLiteral("Сохранить"), chartPanel);
    save->setObjectName(QStringLiteral("sBitBtn1"));
    m_trackBar = new QSlider(Qt::Horizontal, chartPanel);
    m_trackBar->setObjectName(QStringLiteral("sTrackBar1"));
    m_trackBar->setRange(100, 17000);
    m_trackBar->setValue(1000);
    m_trackBar->setTickInterval(2000);
    m_trackBar->setTickPosition(QSlider::TicksBelow);
    m_trackBar->setAccessibleName(QStringLiteral("Размах шкалы АЦП"));
    m_trackBar->setToolTip(QStringLiteral("Размах шкалы АЦП вокруг середины"));
    auto* strip = new QHBoxLayout;
    strip->addWidget(save);
    strip->addWidget(m_trackBar, 1);
    for (int i = 0; i < 4; ++i) {
        auto* box = new QCheckBox(QStringLiteral("Д") + QString::number(i + 1), chartPanel);
        box->setObjectName(QStringLiteral("cbD") + QString::number(i + 1));
        box->setChecked(true);
        strip->addWidget(box);
        m_seriesBoxes[std::size_t(i)] = box;
        connect(box, &QCheckBox::clicked, this, &MonitoringWindow::applySeriesBoxes);
    }
    m_controls = new ChartControls(chartPanel);
    auto* chartColumn = new QVBoxLayout(chartPanel);
    chartColumn->setContentsMargins(0, 0, 0, 0);
    chartColumn->addWidget(m_chartSwitch);
    chartColumn->addWidget(m_chart, 1);
    chartColumn->addLayout(strip);
    chartColumn->addWidget(m_controls);

    // Both value tables in one column at the left, each as tall as its rows: the chart takes
    // the rest of the width instead of sharing it with two mostly empty tables.
    auto* valueColumn = new QVBoxLayout;
    for (QTableWidget* t : {m_values1, m_values2}) {
        t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        t->setFixedHeight(t->horizontalHeader()->height() + 25 * t->rowCount() +
                          2 * t->frameWidth() + 2);
        valueColumn->addWidget(t);
    }
    valueColumn->addStretch();
    auto* middleRow = new QHBoxLayout(middle);
    middleRow->setContentsMargins(2, 2, 2, 2);
    middleRow->addLayout(valueColumn);
    middleRow->addWidget(chartPanel, 1);

    m_bottomStrip = new QWidget(this);
    m_bottomStrip->setObjectName(QStringLiteral("sPanel4"));
    m_bottomStrip->setFixedHeight(143);
    auto* bottomRow = new QHBoxLayout(m_bottomStrip);
    bottomRow->setContentsMargins(1, 1, 1, 1);
    struct Group {
        const char* box;
        const char* caption;
        int list;
    };
    // Left to right as the device panel reads.
    const Group groups[] = {{"sGroupBox7", "Выходы", 6},
                            {"sGroupBox6", "Входы", 5},
                            {"sGroupBox8", "Звуки 1", 7},
                            {"sGroupBox9", "Ошибки 1", 8},
                            {"sGroupBox4", "Состояние", 4}};
    for (const Group& g : groups) {
        auto* box = new QGroupBox(QString::fromUtf8(g.caption), m_bottomStrip);
        box->setObjectName(QString::fromLatin1(g.box));
        box->setFixedHeight(141);
        auto* list = new QListWidget(box);
        list->setObjectName(QStringLiteral("sCheckListBox") + QString::number(g.list));
        list->setAccessibleName(QString::fromUtf8(g.caption));
        list->setUniformItemSizes(true);
        // Eight items of 13 pixels fill the list: no scroll bars, long captions end in an
        // ellipsis and show whole in their tooltip.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setTextElideMode(Qt::ElideRight);
        QFont small = list->font();
        small.setPixelSize(11);
        list->setFont(small);
        auto* fill = new QVBoxLayout(box);
        fill->setContentsMargins(2, 2, 2, 2);
        fill->addWidget(list);
        box->installEventFilter(this);
        m_groups[slot(g.list)] = box;
        m_lists[slot(g.list)] = list;
        setItems(g.list, defaultItems(g.list));
        bottomRow->addWidget(box);
        widenToCaptions(g.list);
    }
    m_events = new EventLogPanel(m_bottomStrip);
    m_events->setFixedHeight(141);
    bottomRow->addWidget(m_events, 1);

    m_editor = new QWidget(this);
    m_editor->setObjectName(QStringLiteral("sPanel5"));
    m_editor->setAutoFillBackground(true);
    m_editor->setGeometry(0, 0, 127, 136);
    m_editorMemo = new QPlainTextEdit(m_editor);
    m_editorMemo->setObjectName(QStringLiteral("sMemo1"));
    m_editorMemo->setGeometry(0, 0, 127, 136);
    auto* closeEditor = new QPushButton(QStringLiteral("x"), m_editor);
    closeEditor->setObjectName(QStringLiteral("sBitBtn2"));
    closeEditor->setGeometry(127 - 15, 0, 15, 15);
    m_editor->hide();

    // The window's content scrolls where a screen cannot hold its least size.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(middle, 1);
    column->addWidget(m_bottomStrip);
    m_linkStrip = new LinkStatusStrip(m_linkState, page);
    m_linkStrip->setVisible(m_linkState != nullptr);
    m_linkStrip->setRecorder(&m_recorder);
    column->addWidget(m_linkStrip);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollPage"));
    // The page scrolls to the control that takes the focus; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(m_chartSwitch, &QCheckBox::clicked, this, &MonitoringWindow::onChartSwitch);
    connect(m_trackBar, &QSlider::valueChanged, this, &MonitoringWindow::onTrackBar);
    connect(m_chart, &MonitoringChart::doubleClicked, this, &MonitoringWindow::onChartDoubleClick);
    connect(save, &QPushButton::clicked, this, &MonitoringWindow::saveChart);
    connect(m_chartOnlyButton, &QPushButton::clicked, this, &MonitoringWindow::toggleChartOnly);
    connect(m_logButton, &QPushButton::clicked, this, [this] {
        // Opened centred on the main window, which owns this one.
        m_log.showAndRaise(parentWidget() ? parentWidget()->window() : nullptr);
    });
    connect(closeEditor, &QPushButton::clicked, this, &MonitoringWindow::closeCaptionEditor);
    connect(m_controls->csvButton(), &QPushButton::toggled, this, [this](bool on) {
        if (on && !m_recorder.recording()) startCsv();
        if (!on && m_recorder.recording()) stopCsv();
    });
    connect(m_controls->pauseButton(), &QPushButton::toggled, this, [this](bool paused) {
        if (paused) {
            m_chart->navigation().pause(m_chart->store());
        } else {
            m_chart->navigation().resume();
        }
        m_chart->refresh();
    });
    connect(m_controls->liveButton(), &QPushButton::clicked, this, [this] {
        m_controls->pauseButton()->setChecked(false);
        m_chart->navigation().follow();
        m_chart->refresh();
    });
    connect(m_controls->windowChoice(), &QComboBox::currentIndexChanged, this, [this] {
        m_controls->pauseButton()->setChecked(false);
        m_chart->navigation().setWindowSeconds(m_controls->windowSeconds());
        m_chart->refresh();
    });
    connect(m_controls->autoScale(), &QCheckBox::toggled, this, [this](bool on) {
        m_chart->setAutoScale(on);
        if (!on) onTrackBar(m_trackBar->value());
    });
    connect(m_controls->timeAxis(), &QCheckBox::toggled, m_chart, &MonitoringChart::setTimeAxis);
    connect(m_controls->saveAsButton(), &QPushButton::clicked, this,
            &MonitoringWindow::saveChartAs);
    connect(m_controls->openButton(), &QPushButton::clicked, this,
            &MonitoringWindow::openRecording);
    connect(m_chart, &MonitoringChart::crosshairMoved, this, &MonitoringWindow::showRecordedRow);
    // A click on a legend entry works like its series check box.
    connect(m_chart, &MonitoringChart::legendClicked, this,
            [this](int series) { m_seriesBoxes[std::size_t(series)]->click(); });
}

MonitoringWindow::~MonitoringWindow() = default;

QStringList MonitoringWindow::items(int list) const {
    return m_items[slot(list)];
}

void MonitoringWindow::setItems(int list, QStringList texts) {
    // The decode marks items 0..7 of every list.
    while (texts.size() < kItemsPerList) texts << QString();
    QListWidget* w = m_lists[slot(list)];
    w->clear();
    // Only the first few fit in the list; the rest are kept for the editor and the caption file
    // without a widget item each, which would make a long file take seconds to show.
    const qsizetype shown = std::min<qsizetype>(texts.size(), kShownItems);
    for (qsizetype i = 0; i < shown; ++i) {
        auto* item = new QListWidgetItem(texts[i], w);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        // No width of its own, so the item takes the list's width and elides.
        item->setSizeHint(QSize(1, kItemHeight));
        item->setToolTip(texts[i]);
    }
    m_items[slot(list)] = std::move(texts);
    widenToCaptions(list);
}

void MonitoringWindow::widenToCaptions(int list) {
    QGroupBox* box = m_groups[slot(list)];
    QListWidget* w = m_lists[slot(list)];
    if (!box || !w) return;
    // The eight marked items show their captions whole: the group is as wide as the longest.
    const QFontMetrics metrics(w->font());
    int widest = metrics.horizontalAdvance(box->title()) + 16;
    const QStringList& texts = m_items[slot(list)];
    for (qsizetype i = 0; i < std::min<qsizetype>(texts.size(), kItemsPerList); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(texts[i]));
    }
    const int indicator = w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w);
    // Item padding, the check mark's spacing, the list's and the group's frames.
    box->setFixedWidth(std::clamp(widest + indicator + 40, kListMinWidth, kListMaxWidth));
}

void MonitoringWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A restore from the task bar is not an opening.
    if (!event->spontaneous()) openingSteps();
}

void MonitoringWindow::openingSteps() {
    restoreLayout();
    centreWindow(this);
    loadCaptionFiles();
    m_chart->setValueRange(MonitoringChart::kInitialMin, MonitoringChart::kInitialMax);
    // A pause longer than a few polls and a timeout is a gap in time, not a slow reply.
    const int interval = m_host.pollIntervalMs();
    m_chart->setGapMs(
        std::uint32_t(std::max(3000, 3 * (interval + MonitoringPoller::kDecodeLagMs) + 1000)));
    if (m_withoutDevice) return;  // a recording is shown; there is nothing to poll
    if (m_recording) {
        // Opened for the device again: the recording shown last time goes.
        m_recording.reset();
        m_recordingRowOf.clear();
        m_chart->clearPoints();
        m_controls->csvButton()->setEnabled(true);
    }
    m_poller.resetPollCounter();
    m_poller.setPolling(true, m_host.pollIntervalMs());
}

void MonitoringWindow::closeEvent(QCloseEvent* event) {
    closingSteps();
    event->accept();
    emit closed();
}

void MonitoringWindow::restoreLayout() {
    // Once a run: later openings keep what the user left in this one.
    if (m_layoutRestored) return;
    m_layoutRestored = true;
    const QString file = m_host.windowStateFile();
    QVariant size, saved;
    if (!file.isEmpty()) {
        const QSettings state(file, QSettings::IniFormat);
        size = state.value("Monitoring/Size");
        saved = state.value("Monitoring/ChartOnly");
    }
    if (size.toSize().isValid()) resize(size.toSize());
    // A screen too low for the designed window gives the chart the room first: the lists and
    // tables are one button away. What the user chose last time wins.
    const QRect avail = screen() ? screen()->availableGeometry() : QRect(0, 0, 4096, 4096);
    const bool small = avail.height() < kDesignedHeight + 40;
    const bool chartOnly = saved.isValid() ? saved.toBool() : small;
    if (chartOnly != m_chartOnly) toggleChartOnly();
}

void MonitoringWindow::saveLayout() {
    const QString file = m_host.windowStateFile();
    if (file.isEmpty()) return;
    QSettings state(file, QSettings::IniFormat);
    state.setValue("Monitoring/Size", size());
    state.setValue("Monitoring/ChartOnly", m_chartOnly);
}

void MonitoringWindow::closingSteps() {
    saveLayout();
    // A caption file that cannot be written is reported but never keeps the window open: the
    // window is modal, and refusing the close would leave the user no way out.
    saveCaptionFiles();
    stopCsv();
    m_poller.setPolling(false, m_host.pollIntervalMs());
    m_poller.stopTimers();
    m_withoutDevice = false;
}

void MonitoringWindow::openRecording() {
    const QString path = m_prompts.openFile(this, QStringLiteral("Запись состояния CSV (*.csv)"));
    if (path.isEmpty()) return;
    if (const Done shown = showRecording(path); !shown) m_prompts.error(this, shown.reason());
}

void MonitoringWindow::openRecordingWithoutDevice() {
    const QString path = m_prompts.openFile(this, QStringLiteral("Запись состояния CSV (*.csv)"));
    if (path.isEmpty()) return;
    Outcome<StatusRecording> read = readStatusCsv(path);
    if (!read) {
        m_prompts.error(parentWidget() ? parentWidget()->window() : this, read.reason());
        return;
    }
    m_withoutDevice = true;
    show();
    raise();
    activateWindow();
    present(std::move(*read), QFileInfo(path).fileName());
}

Done MonitoringWindow::showRecording(const QString& path) {
    Outcome<StatusRecording> read = readStatusCsv(path);
    if (!read) return read.failure();
    // Read whole and checked: only now does anything shown change.
    stopCsv();
    m_poller.setPolling(false, m_host.pollIntervalMs());
    m_poller.stopTimers();
    present(std::move(*read), QFileInfo(path).fileName());
    return {};
}

void MonitoringWindow::present(StatusRecording&& recording, const QString& name) {
    m_recording = std::make_unique<StatusRecording>(std::move(recording));
    m_recordingRowOf = m_chart->showRecording(*m_recording);
    setWindowTitle(
        QStringLiteral("Запись: %1 — строк: %2").arg(name).arg(m_recording->rows.size()));
    m_controls->csvButton()->setEnabled(false);
    m_controls->pauseButton()->setChecked(false);
    m_controls->timeAxis()->setChecked(true);
    m_controls->autoScale()->setChecked(true);
    // The recording's own events (its newest ones, as the list keeps them) instead of the live.
    m_events->clear();
    const qsizetype shown =
        std::min<qsizetype>(qsizetype(m_recording->events.size()), EventLogPanel::kMaxEntries);
    for (auto it = m_recording->events.end() - shown; it != m_recording->events.end(); ++it) {
        const std::int64_t at = m_recording->rows[it->first].atMs;
        m_events->addNote(QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).time(), it->second);
    }
    if (!m_recordingRowOf.empty()) showRecordedRow(m_recordingRowOf.size() - 1);
}

void MonitoringWindow::showRecordedRow(std::size_t chartRow) {
    if (!m_recording || chartRow >= m_recordingRowOf.size()) return;
    const std::uint32_t row = m_recordingRowOf[chartRow];
    showStatus(m_recording->rows[row].status, std::int32_t(row + 1));
}

void MonitoringWindow::loadCaptionFiles() {
    const CaptionLoad load = monitoring::loadCaptionFiles(m_host.dataFolder());
    for (int list = kFirstList; list < kFirstList + kListCount; ++list) {
        if (const auto& texts = load.lists[slot(list)]) setItems(list, *texts);
    }
    if (!load.refused.isEmpty()) m_prompts.error(this, load.problem());
}

void MonitoringWindow::saveCaptionFiles() {
    // One message for all of them: a missing folder fails every file.
    const Done saved = monitoring::saveCaptionFiles(m_host.dataFolder(), m_items);
    if (!saved) m_prompts.error(this, saved.reason());
}

void MonitoringWindow::showDecoded() {
    m_shown = describe(m_status, m_poller.pollCount(), locale());
    m_shownFreshness = m_poller.exchangeFailed() ? 1 : (m_poller.crcGood() ? 0 : 2);
    // The widgets follow at display rate: a decode every few milliseconds would repaint the
    // tables and lists for frames nobody sees.
    if (!m_displayClock.isValid() || m_displayClock.elapsed() >= kDisplayMs) {
        showValues();
    } else if (!m_displayTimer.isActive()) {
        m_displayTimer.start(int(kDisplayMs - m_displayClock.elapsed()));
    }
    const QTime polled = m_poller.polledTime();
    // Flag changes count between statuses the device sent intact.
    if (!m_poller.exchangeFailed() && m_poller.crcGood()) {
        std::vector<FlagEvent> changes;
        if (m_lastGood) changes = flagChanges(*m_lastGood, m_status, m_items);
        m_lastGood = m_status;
        m_events->add(polled, changes);
    }
    if (m_chartSwitch->isChecked()) {
        const ChartFeed feed = chartFeed(m_poller.exchangeFailed(), m_poller.crcGood());
        if (feed != ChartFeed::None) {
            ChartStore::Codes codes{};
            for (int i = 0; i < ChartStore::kSeries; ++i)
                codes[std::size_t(i)] = m_status.adcCode(i);
            m_chart->addPoint(codes, m_poller.decodeCount(), feed == ChartFeed::Black);
        }
    }
    if (m_log.logging()) {
        m_log.appendLine(logLine(polled, {m_shown.adc1, m_shown.load1}));
    }
}

void MonitoringWindow::flushDisplay() {
    if (m_displayTimer.isActive()) showValues();
}

void MonitoringWindow::showValues() {
    m_displayTimer.stop();
    m_displayClock.start();
    const StatusView& view = m_shown;
    for (int list = kFirstList; list < kFirstList + kListCount; ++list) {
        QListWidget* w = m_lists[slot(list)];
        const std::uint8_t bits = view.listBits[slot(list)];
        for (int bit = 0; bit < kItemsPerList; ++bit) {
            const bool on = (bits >> bit) & 1;
            QListWidgetItem* item = w->item(bit);
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            // An active error reads red.
            if (list == FlagEvent::kErrorList) {
                item->setData(Qt::ForegroundRole,
                              on ? QVariant(QBrush(QColor(192, 0, 0))) : QVariant());
            }
        }
    }
    m_values1->item(0, 1)->setText(view.adc1);
    m_values1->item(1, 1)->setText(view.load1);
    m_values2->item(0, 1)->setText(view.mode);
    m_values2->item(1, 1)->setText(view.indicator);
    if (view.errorCode) m_values2->item(2, 1)->setText(*view.errorCode);
    m_values2->item(3, 1)->setText(view.pollCount);
    markFreshness();
    // The chart's new rows go into the same frame: one repaint of the window, not two.
    static_assert(kDisplayMs == MonitoringChart::kRefreshMs);
    if (m_chart->refreshTimer().isActive()) m_chart->refresh();
}

void MonitoringWindow::showStatus(const StatusRecord& status, std::int32_t count) {
    // A row of a recording under the crosshair: shown at once, as history, not as news.
    m_shown = describe(status, count, locale());
    m_shownFreshness = 0;
    showValues();
}

void MonitoringWindow::markFreshness() {
    // The caption keeps its two fixed texts; the values themselves say whether they are news.
    const int freshness = m_shownFreshness;
    if (freshness == m_freshness) return;
    m_freshness = freshness;
    QVariant colour;
    QString tip;
    if (freshness == 1) {
        colour = QBrush(palette().color(QPalette::Disabled, QPalette::Text));
        tip = QStringLiteral("Нет ответа прибора: показано последнее полученное значение");
    } else if (freshness == 2) {
        colour = QBrush(QColor(192, 0, 0));
        tip = QStringLiteral("Ошибка CRC: значение не проверено");
    }
    const std::pair<QTableWidget*, int> cells[] = {
        {m_values1, 0}, {m_values1, 1}, {m_values2, 0}, {m_values2, 1}, {m_values2, 2}};
    for (const auto& [table, row] : cells) {
        QTableWidgetItem* item = table->item(row, 1);
        item->setData(Qt::ForegroundRole, colour);
        item->setToolTip(tip);
        QFont font = item->font();
        font.setItalic(freshness == 2);
        item->setFont(font);
    }
}

void MonitoringWindow::onLinkChanged() {
    if (!isVisible() || m_recording || m_linkBroken ||
        m_linkState->phase() != link::LinkPhase::Reconnecting)
        return;
    m_linkBroken = true;
    m_events->addNote(QTime::currentTime(), QStringLiteral("Связь потеряна, переподключение…"));
}

void MonitoringWindow::onLinkResumed(qint64 gapMs) {
    if (!isVisible() || m_recording) return;
    m_linkBroken = false;
    // The break stays a break: no line across it, a marked row, a line in the events.
    m_chart->markBreak();
    const QString note = linkBreakEvent(double(gapMs) / 1000.0, locale());
    m_events->addNote(QTime::currentTime(), QStringLiteral("Связь восстановлена: ") + note);
    if (!m_recorder.recording()) return;
    const Done recorded = m_recorder.appendBreak(m_status, gapMs, QDateTime::currentDateTime());
    if (recorded) return;
    m_controls->csvButton()->setChecked(false);
    m_prompts.error(this, recorded.reason());
}

bool MonitoringWindow::recordingCsv() const {
    return m_recorder.recording();
}

void MonitoringWindow::startCsv() {
    const QString path = m_prompts.saveFile(
        this, QStringLiteral("Таблица CSV (*.csv)"),
        StatusRecorder::suggestedPath(m_host.dataFolder(), QDateTime::currentDateTime()));
    if (!path.isEmpty()) {
        const Done started = m_recorder.start(path, locale(), m_items);
        m_linkStrip->refresh();
        if (started) {
            m_summary.start(path, QDateTime::currentDateTime());
            return;
        }
        m_prompts.error(this, started.reason());
    }
    m_controls->csvButton()->setChecked(false);
}

void MonitoringWindow::stopCsv() {
    if (!m_recorder.recording()) return;
    const Done stopped = m_recorder.stop();
    m_linkStrip->refresh();
    if (HistorySink* history = m_host.history()) {
        history->record(m_summary.finish(QDateTime::currentDateTime()));
    }
    m_controls->csvButton()->setChecked(false);
    if (!stopped) m_prompts.error(this, stopped.reason());
}

void MonitoringWindow::recordCsvRow() {
    // Failed and bad-CRC rows are marked, with the chart on or off.
    const Done recorded =
        m_recorder.append(m_status, m_poller.exchangeFailed(), m_poller.polledAt());
    m_summary.add(m_status, m_poller.exchangeFailed(),
                  !m_poller.exchangeFailed() && m_status.crc().ok());
    if (recorded) return;
    // The recording has ended; what was written before stays.
    m_controls->csvButton()->setChecked(false);
    m_prompts.error(this, recorded.reason());
}

void MonitoringWindow::applySeriesBoxes() {
    int ticked = 0;
    for (int i = 0; i < 4; ++i) {
        const bool on = m_seriesBoxes[std::size_t(i)]->isChecked();
        m_chart->setSeriesVisible(i, on);
        ticked += on ? 1 : 0;
    }
    m_chart->setLegendShown(ticked >= 2);
}

void MonitoringWindow::onTrackBar(int position) {
    // The bar sets the axis itself: auto-scale gives way.
    if (sender() == m_trackBar) m_controls->autoScale()->setChecked(false);
    m_chart->setValueRange(kAxisCentre - position, kAxisCentre + position);
}

void MonitoringWindow::onChartSwitch(bool on) {
    m_host.send(on ? QByteArrayLiteral("MonGraf True") : QByteArrayLiteral("MonGraf False"));
}

void MonitoringWindow::onChartDoubleClick() {
    m_chart->clearPoints();
    m_poller.resetDecodeCounter();
}

void MonitoringWindow::saveChart() {
    const Outcome<int> saved = saveNumberedChart(QDir::currentPath(), m_chart->toWmf());
    if (!saved) {
        m_prompts.error(this, saved.reason());
        return;
    }
    m_prompts.information(this, QStringLiteral("Сохранено в ") + kChartPicturePrefix +
                                    QStringLiteral(" ") + QString::number(*saved) +
                                    QStringLiteral(".wmf"));
}

void MonitoringWindow::saveChartAs() {
    const QString suggested =
        QDir::current().filePath(kChartPicturePrefix + QStringLiteral(".png"));
    const QString chosen = m_prompts.saveFile(
        this, QStringLiteral("Рисунок PNG (*.png);;Рисунок SVG (*.svg);;Метафайл WMF (*.wmf)"),
        suggested);
    if (chosen.isEmpty()) return;
    // A picture can be larger than the chart on screen; the metafile keeps the screen's layout.
    const QSize onScreen = m_chart->size();
    QSize size = onScreen;
    double scale = 1.0;
    const QString suffix = QFileInfo(picturePath(chosen)).suffix().toLower();
    if (suffix == QStringLiteral("png") || suffix == QStringLiteral("svg")) {
        const std::optional<int> choice = m_prompts.choose(
            this, QStringLiteral("Размер рисунка"), QStringLiteral("Размер рисунка:"),
            {QStringLiteral("Как на экране (%1×%2)").arg(onScreen.width()).arg(onScreen.height()),
             QStringLiteral("1920×1080"),
             QStringLiteral("Вдвое больше, чем на экране (%1×%2)")
                 .arg(2 * onScreen.width())
                 .arg(2 * onScreen.height())});
        if (!choice) return;
        if (*choice == 1) size = QSize(1920, 1080);
        if (*choice == 2) {
            size = onScreen * 2;
            scale = 2.0;
        }
    }
    const ChartDrawing drawing{size, m_chart->chart()->title(),
                               [this, size, scale](QPainter& painter) {
                                   // Twice the screen: the same layout drawn at double density.
                                   painter.scale(scale, scale);
                                   m_chart->renderAt(painter, size / scale);
                               },
                               [this] { return m_chart->toWmf(); }};
    const Outcome<QString> saved = monitoring::saveChartAs(chosen, drawing);
    if (!saved) {
        m_prompts.error(this, saved.reason());
        return;
    }
    m_prompts.information(this, QStringLiteral("Сохранено в ") + QFileInfo(*saved).fileName());
}

void MonitoringWindow::toggleChartOnly() {
    m_chartOnly = !m_chartOnly;
    m_bottomStrip->setVisible(!m_chartOnly);
    m_values1->setVisible(!m_chartOnly);
    m_values2->setVisible(!m_chartOnly);
}

void MonitoringWindow::openCaptionEditor(int list) {
    m_editorMemo->setPlainText(items(list).join(QLatin1Char('\n')));
    const int left = m_groups[slot(list)]->mapTo(this, QPoint(0, 0)).x();
    const int top = m_bottomStrip->isVisible() ? m_bottomStrip->mapTo(this, QPoint(0, 0)).y()
                                               : height() - m_editor->height();
    m_editor->move(left, top);
    m_editor->show();
    m_editor->raise();
    m_editorTarget = list;
}

void MonitoringWindow::closeCaptionEditor() {
    m_editor->hide();
    if (m_editorTarget != 0) setItems(m_editorTarget, splitText(m_editorMemo->toPlainText()));
}

void MonitoringWindow::placeChartButtons() {
    constexpr int kMargin = 4;
    const QWidget* area = m_chart->viewport();
    const int y = area->height() - m_logButton->height() - kMargin;
    m_logButton->move(kMargin, y);
    m_chartOnlyButton->move(area->width() - m_chartOnlyButton->width() - kMargin, y);
}

bool MonitoringWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_chart->viewport() && event->type() == QEvent::Resize) {
        placeChartButtons();
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        for (int list = kFirstList; list < kFirstList + kListCount; ++list) {
            if (watched == m_groups[slot(list)]) {
                openCaptionEditor(list);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vel::monitoring
