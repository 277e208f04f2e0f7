/*
 * A frameless board window that shows the device's status in a large indicator, polled on a
 * single-shot timer. Each pollTick reads the board status through the shared exchanges and passes
 * the record to BoardLogic for text, colour and alarm. The timer is re-armed only after a
 * successful read. A failed read stops polling and shows the no-link text until the window is
 * shown again or the link resumes. Showing the window arms the poll and closing disarms it. Every
 * resize refits the fonts so the text fills its label.
 */
#include "board/board_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "board/alarm_player.h"
#include "link/exchanges.h"
#include "link/link_error.h"
#include "link/link_state.h"

namespace vel::board {
namespace {

// Red, and any value outside the enum, falls through to pure red.
QColor colourOf(IndicatorColour c) {
    switch (c) {
        case IndicatorColour::Lime:
            return QColor(0, 255, 0);
        case IndicatorColour::Yellow:
            return QColor(255, 255, 0);
        case IndicatorColour::Red:
            break;
    }
    return QColor(255, 0, 0);
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// The two pictures of the sound button, 24 x 24: a loudspeaker with waves, or crossed out.
QIcon soundIcon(bool on) {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(220, 220, 220);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    QPainterPath speaker;
    speaker.moveTo(3, 9);
    speaker.lineTo(8, 9);
    speaker.lineTo(13, 4);
    speaker.lineTo(13, 20);
    speaker.lineTo(8, 15);
    speaker.lineTo(3, 15);
    speaker.closeSubpath();
    p.drawPath(speaker);
    p.setBrush(Qt::NoBrush);
    if (on) {
        p.setPen(QPen(ink, 2));
        // Angles are in sixteenths of a degree, so each arc spans -60 to +60 degrees around three
        // o'clock, with the waves opening to the right of the speaker.
        p.drawArc(QRectF(10, 7, 8, 10), -60 * 16, 120 * 16);
        p.drawArc(QRectF(9, 3, 13, 18), -60 * 16, 120 * 16);
    } else {
        p.setPen(QPen(QColor(255, 80, 80), 2.5));
        p.drawLine(15, 8, 22, 16);
        p.drawLine(22, 8, 15, 16);
    }
    return QIcon(pm);
}

// The frame comes back without a parent; the splitter or layout it is added to takes ownership.
QFrame* blackPanel(const char* name) {
    auto* f = new QFrame;
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::NoFrame);
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, Qt::black);
    f->setPalette(p);
    return f;
}

// Gives the panel a fresh layout holding just this label, so the panel must not already have a
// layout. The 81 pt font is only a starting size that fitFont replaces.
QLabel* indicator(const char* name, const QColor& colour, QFrame* panel) {
    auto* l = new QLabel(panel);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    // The text never sizes the window: the font is fitted to the label instead.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    l->setMinimumSize(1, 1);
    QFont f(QStringLiteral("Tahoma"), 81, QFont::Bold);
    f.setFixedPitch(true);
    l->setFont(f);
    setTextColour(l, colour);
    auto* shadow = new QGraphicsDropShadowEffect(l);
    shadow->setOffset(4, 4);
    shadow->setBlurRadius(8);
    shadow->setColor(QColor(60, 60, 60));
    l->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(l);
    return l;
}

}  // namespace

BoardWindow::BoardWindow(link::Exchanges& exchanges, monitoring::StatusRecord& status,
                         AlarmPlayer& alarm, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_exchanges(exchanges),
      m_status(status),
      m_alarm(alarm) {
    setObjectName(QStringLiteral("TfTablo"));
    setWindowTitle(QStringLiteral("Табло"));
    buildUi();
    // Maximized at its first showing, afterwards as the user left it. The geometry covers the
    // screen too, for desktops without a window manager to honour the state.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Covering the available area makes the board fill the screen even where nothing acts on
        // the maximized state set below.
        setGeometry(screen->availableGeometry());
    }
    setWindowState(Qt::WindowMaximized);
    // The same device answers again after a reconnect: the board goes on by itself.
    if (link::LinkState* state = m_exchanges.linkState()) {
        // The board is re-armed only while visible and idle, so a closed board stays silent and a
        // running poll is not doubled.
        connect(state, &link::LinkState::resumed, this, [this] {
            if (isVisible() && !m_armed) arm();
        });
    }
}

void BoardWindow::buildUi() {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    resize(800, 600);

    m_sPanel1 = blackPanel("sPanel1");
    m_firstInd = indicator("FirstInd", QColor(255, 0, 0), m_sPanel1);
    m_sPanel2 = blackPanel("sPanel2");
    m_secondInd = indicator("SecondInd", QColor(0, 128, 128), m_sPanel2);
    m_sSplitter1 = new QSplitter(Qt::Vertical);
    m_sSplitter1->setObjectName(QStringLiteral("sSplitter1"));
    m_sSplitter1->setHandleWidth(6);
    m_sSplitter1->setChildrenCollapsible(false);
    m_sSplitter1->addWidget(m_sPanel1);
    m_sSplitter1->addWidget(m_sPanel2);
    m_sSplitter1->setStretchFactor(0, 1);
    m_sSplitter1->setStretchFactor(1, 0);
    // Stretch 1 against 0 sends extra space to the first panel; resizeEvent keeps the shares until
    // the user drags the handle.
    m_sSplitter1->setSizes({kFirstShare, kSecondShare});
    // Until the user moves the handle the two keep the designed shares at every window size; a
    // fixed second panel would take half of a small or scaled screen.
    connect(m_sSplitter1, &QSplitter::splitterMoved, this, [this] { m_splitMoved = true; });

    m_sPanel3 = blackPanel("sPanel3");
    // The bar is the frameless window's grab area: eventFilter starts a system move on a left
    // press here.
    m_sPanel3->setFixedHeight(36);
    m_sPanel3->setCursor(Qt::SizeAllCursor);
    m_bSound = new QToolButton(m_sPanel3);
    m_bSound->setObjectName(QStringLiteral("bSound"));
    m_bSound->setFixedSize(30, 30);
    m_bSound->setAutoRaise(true);
    m_bSound->setIconSize(QSize(24, 24));
    m_bSound->setCursor(Qt::ArrowCursor);
    m_bSound->setAccessibleName(QStringLiteral("Звук"));
    m_sSpeedButton1 = new QToolButton(m_sPanel3);
    m_sSpeedButton1->setObjectName(QStringLiteral("sSpeedButton1"));
    m_sSpeedButton1->setText(QStringLiteral("X"));
    m_sSpeedButton1->setFixedSize(30, 30);
    m_sSpeedButton1->setCursor(Qt::ArrowCursor);
    m_sSpeedButton1->setAccessibleName(QStringLiteral("Закрыть табло"));
    m_sSpeedButton1->setToolTip(QStringLiteral("Закрыть табло"));
    QFont bold = m_sSpeedButton1->font();
    bold.setBold(true);
    m_sSpeedButton1->setFont(bold);
    auto* bar = new QHBoxLayout(m_sPanel3);
    bar->setContentsMargins(3, 3, 3, 3);
    bar->addWidget(m_bSound);
    bar->addStretch();
    bar->addWidget(m_sSpeedButton1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_sSplitter1, 1);
    layout->addWidget(m_sPanel3);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(kPollMs);
    m_timer1->setSingleShot(true);             // re-armed only at the end of a tick
    m_timer1->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early

    connect(m_timer1, &QTimer::timeout, this, &BoardWindow::pollTick);
    connect(m_sSpeedButton1, &QToolButton::clicked, this, &QWidget::close);
    connect(m_bSound, &QToolButton::clicked, this, [this] {
        m_logic.setSoundOn(!m_logic.soundOn());
        updateSoundButton();
    });
    // Presses on a label swap or hide the panels. Resizes of the first two panels refit their
    // label's font. A press on the bar moves the window.
    for (QObject* o : {static_cast<QObject*>(m_firstInd), static_cast<QObject*>(m_secondInd),
                       static_cast<QObject*>(m_sPanel1), static_cast<QObject*>(m_sPanel2),
                       static_cast<QObject*>(m_sPanel3)}) {
        o->installEventFilter(this);
    }
    updateSoundButton();
}

void BoardWindow::updateSoundButton() {
    // The "Tag" property mirrors the sound setting as 0 for on and -1 for off.
    m_bSound->setProperty("Tag", m_logic.soundOn() ? 0 : -1);
    const bool audible = m_alarm.hasOutput();
    // The icon shows "off" whenever there is no output, even with sound switched on.
    m_bSound->setIcon(soundIcon(m_logic.soundOn() && audible));
    // "On" would be a promise the alarm cannot keep without an output.
    const QString text = !audible            ? kNoSoundDevice
                         : m_logic.soundOn() ? QStringLiteral("Звук включён")
                                             : QStringLiteral("Звук выключен");
    m_bSound->setToolTip(text);
    m_bSound->setAccessibleDescription(text);
}

void BoardWindow::showIndicator(const QString& text, const QColor& colour) {
    m_firstInd->setText(text);
    setTextColour(m_firstInd, colour);
    fitFont(m_firstInd);
}

// A frozen green number would read as "safe" across the room.
void BoardWindow::showNoLink() {
    showIndicator(kNoLink, QColor(255, 0, 0));
}

void BoardWindow::arm() {
    m_armed = true;
    m_timer1->start();
}

void BoardWindow::pollTick() {
    // A timeout after closing, or after a failed read, does nothing; only arm() resumes polling.
    if (!m_armed) return;
    if (m_exchanges.busy()) {
        // Opened again while the last poll still waits for its reply: poll after it.
        m_timer1->start();
        return;
    }
    // Polling is disarmed while the read runs; it continues only through arm() at the end of a
    // successful tick.
    m_armed = false;
    m_timer1->stop();
    // The shared record is emptied before the read fills its span.
    m_status.clear();
    try {
        m_exchanges.statusRead(link::kBoardStatus, m_status.span());
    } catch (const link::LinkError&) {
        // The poll stops until the board is opened again, and says why instead of the value.
        m_lastExchangeFailed = true;
        showNoLink();
        return;
    }
    m_lastExchangeFailed = false;
    const BoardTick t = m_logic.tick(m_status, m_locale);
    if (t.playAlarm) m_alarm.play();
    showIndicator(t.text, colourOf(t.colour));
    updateSoundButton();
    // The interval counts from the end of each tick, so ticks never overlap however long a read
    // takes.
    arm();
}

void BoardWindow::indicatorPressed(QLabel* ind, Qt::MouseButton button) {
    // A right press hides its own panel only if the other one is visible, so one panel always
    // stays shown; any other press shows the other panel.
    if (ind == m_firstInd) {
        if (button == Qt::RightButton && m_sPanel2->isVisible())
            m_sPanel1->hide();
        else
            m_sPanel2->show();
    } else {
        if (button == Qt::RightButton && m_sPanel1->isVisible())
            m_sPanel2->hide();
        else
            m_sPanel1->show();
    }
}

// The size rule gives the upper bound; the text is shrunk until all of it fits the label.
void BoardWindow::fitFont(QLabel* ind) {
    QFont f = ind->font();
    const int upper = indicatorFontSize(ind->height(), ind->width());
    // Empty text is measured as "0" so that a blank board still gets a number-sized font.
    const QString text = ind->text().isEmpty() ? QStringLiteral("0") : ind->text();
    const int roomW = std::max(1, ind->width() - 8);  // the drop shadow needs a few pixels
    const int roomH = std::max(1, ind->height() - 4);
    const auto fits = [&](int size) {
        QFont probe = f;
        probe.setPointSize(size);
        const QFontMetrics m(probe);
        return m.horizontalAdvance(text) <= roomW && m.height() <= roomH;
    };
    // Finds the largest point size in 1..upper that fits. Example: with upper 200 failing, mid is
    // (1 + 200 + 1) / 2 = 101. Rounding up guarantees progress when lo + 1 == hi, and the result
    // never drops below 1.
    int lo = 1, hi = std::max(1, upper);
    if (fits(hi)) {
        lo = hi;
    } else {
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (fits(mid))
                lo = mid;
            else
                hi = mid - 1;
        }
    }
    // setFont runs only on a change, sparing a relayout on each tick's refit.
    if (f.pointSize() != lo) {
        f.setPointSize(lo);
        ind->setFont(f);
    }
}

void BoardWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_splitMoved) {
        // second = total * kSecondShare / (kFirstShare + kSecondShare), truncated. The first panel
        // takes the remainder, so the two sizes always add up to total.
        const int total = m_sSplitter1->height() - m_sSplitter1->handleWidth();
        if (total > 0) {
            const int second = total * kSecondShare / (kFirstShare + kSecondShare);
            m_sSplitter1->setSizes({total - second, second});
        }
    }
    fitFont(m_firstInd);
    fitFont(m_secondInd);
}

bool BoardWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* ind = qobject_cast<QLabel*>(watched);
    if ((ind == m_firstInd || ind == m_secondInd) && ind) {
        if (event->type() == QEvent::MouseButtonPress) {
            indicatorPressed(ind, static_cast<QMouseEvent*>(event)->button());
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                   ind->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            if (ind == m_firstInd)
                showMaximized();
            else
                showNormal();
        }
    } else if (watched == m_sPanel1 && event->type() == QEvent::Resize) {
        fitFont(m_firstInd);
    } else if (watched == m_sPanel2 && event->type() == QEvent::Resize) {
        fitFont(m_secondInd);
    } else if (watched == m_sPanel3 && event->type() == QEvent::MouseButtonPress &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The window system drags the frameless window, since there is no title bar to grab.
        if (QWindow* w = windowHandle()) w->startSystemMove();
    }
    // Events pass on to the base filter and are never consumed here.
    return QWidget::eventFilter(watched, event);
}

void BoardWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events from the window system, such as a restore, leave the board as it is; only a
    // show() call resets it.
    if (event->spontaneous()) return;
    m_sPanel2->show();
    m_sPanel1->show();
    // Never the last run's value again: a dead link says so at once, otherwise the first reply
    // fills the board.
    const link::LinkState* state = m_exchanges.linkState();
    // Any of these phases, or a failed last read, means the next poll cannot answer yet.
    const bool dead =
        m_lastExchangeFailed || (state && (state->phase() == link::LinkPhase::NoAnswer ||
                                           state->phase() == link::LinkPhase::Closed ||
                                           state->phase() == link::LinkPhase::Reconnecting ||
                                           state->phase() == link::LinkPhase::NotConnected));
    if (dead) {
        showNoLink();
    } else {
        // Blank text in red until the first reply arrives.
        showIndicator(QString(), QColor(255, 0, 0));
    }
    updateSoundButton();
    // If the previous poll is still waiting for its reply, pollTick defers to it through its busy
    // check.
    arm();
}

void BoardWindow::closeEvent(QCloseEvent* event) {
    // Disarming here makes any timeout that is already queued a no-op.
    m_armed = false;
    m_timer1->stop();
    event->accept();
    emit closed();
}

void BoardWindow::keyPressEvent(QKeyEvent* event) {
    // Escape only leaves the maximized state; the board stays open.
    if (event->key() == Qt::Key_Escape) showNormal();
    event->ignore();  // not consumed
}

}  // namespace vel::board
