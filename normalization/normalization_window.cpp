/*
 * Builds the normalization window and turns the technician's actions into requests to the
 * service-mode exchange, which calls back into the window to show what the device holds. The page
 * keeps its designed geometry inside a scroll area: calibration codes, the live ADC code, the
 * recalculation loads, the relays and a guidance panel. Key releases, guidance requests,
 * calibration warnings and passport results go through betweenTicks. While the exchange is inside
 * tick() they wait in m_betweenTicks, and tickEnded replays them once that tick's caller has
 * returned. Showing the window starts a session and announces service mode to the host; closing it
 * announces the end and asks the device to leave.
 */
#include "normalization/normalization_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "common/host.h"
#include "config/history_events.h"
#include "device/config_fields.h"
#include "link/link_error.h"
#include "link/link_state.h"
#include "ui/link_state_label.h"
#include "ui/prompts.h"
#include "ui/window_placement.h"

namespace vel::normalization {
namespace {

// One exchange tick per second; the single-shot timer fires once for each start, so the ticks
// never overlap.
constexpr int kPollMs = 1000;

// A relay box reports a mouse release after it has changed state; the keyboard sends nothing.
class RelayBox : public QCheckBox {
  public:
    // The callback runs after every mouse release on the box, whether or not the press toggled it.
    RelayBox(const QString& text, QWidget* parent, std::function<void()> onRelease)
        : QCheckBox(text, parent), m_onRelease(std::move(onRelease)) {}

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        QCheckBox::mouseReleaseEvent(e);
        // The base handler runs first, so relayReleased reads each box's checked state after this
        // release's toggle.
        m_onRelease();
    }

  private:
    std::function<void()> m_onRelease;
};

// A tall key button: its picture on top, its caption word-wrapped below it.
class KeyButton : public QToolButton {
  public:
    using QToolButton::QToolButton;

  protected:
    // The style draws only the bevel, because text and icon are cleared from the option. The
    // picture is then centred at the top of the rect inset 4 px at the sides and 6 px at top and
    // bottom, and the caption wraps below it. For a 112 px button with a 40 px icon, the icon
    // takes y 6..46 and the text starts at 50 with 52 px of height.
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        opt.text.clear();
        opt.icon = QIcon();
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
        const QRect r = rect().adjusted(4, 6, -4, -6);
        const int iconSide = iconSize().height();
        icon().paint(&p, QRect(r.center().x() - iconSide / 2, r.top(), iconSide, iconSide));
        p.drawText(QRect(r.left(), r.top() + iconSide + 4, r.width(), r.height() - iconSide - 4),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }
};

// Takes the font by value and returns a bold copy, leaving the caller's font unchanged.
QFont bold(QFont f) {
    f.setBold(true);
    return f;
}

// Sets the field's own palette to a white base with black text, whatever colours the style gives a
// read-only field.
void setWhite(QLineEdit* e) {
    QPalette p = e->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    e->setPalette(p);
}

}  // namespace

// The widgets are built before the window hands itself to the exchange as its view.
NormalizationWindow::NormalizationWindow(ServiceModeExchange& exchange,
                                         monitoring::StatusRecord& status, Host& host,
                                         Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      m_exchange(exchange),
      m_status(status),
      m_host(host),
      m_prompts(prompts) {
    setObjectName(QStringLiteral("TFormNormir"));
    setWindowTitle(QStringLiteral("Нормировка датчиков"));
    buildUi();
    m_exchange.setView(this);
}

namespace {

// Pictures for the key buttons: what the crane hook carries at each step.
QIcon keyIcon(int kind) {
    // Kind 0 returns after the gauge and arrow. Every other kind draws the rope and hook, and only
    // kind 2 adds the filled load.
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 60, 90);
    p.setPen(QPen(ink, 2.5));
    if (kind == 0) {  // next sensor: a gauge and an arrow
        p.drawEllipse(QRectF(4, 10, 20, 20));
        p.drawLine(QPointF(14, 20), QPointF(20, 14));
        p.drawLine(QPointF(27, 20), QPointF(37, 20));
        p.drawLine(QPointF(32, 15), QPointF(37, 20));
        p.drawLine(QPointF(32, 25), QPointF(37, 20));
        return QIcon(pm);
    }
    p.drawLine(QPointF(20, 2), QPointF(20, 12));  // rope
    QPainterPath hook;
    hook.moveTo(20, 12);
    hook.lineTo(20, 18);
    // arcTo first draws a line from the shank's end to the arc's start on the rect's right edge.
    // The negative sweep then turns 270° clockwise to make the hook's curl.
    hook.arcTo(QRectF(12, 14, 12, 12), 0, -270);
    p.drawPath(hook);
    if (kind == 2) {  // a test load on the hook
        p.setBrush(ink);
        p.drawRect(QRectF(9, 27, 22, 11));
    }
    return QIcon(pm);
}

}  // namespace

// Every control is placed at fixed coordinates on the page, relative to its group box; no layout
// moves them.
void NormalizationWindow::buildUi() {
    // The controls keep their designed places on a page of fixed size; the window scrolls it
    // where the screen is smaller.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pPage"));
    page->setFixedSize(kPageWidth, kPageHeight);
    auto* scroll = new QScrollArea(this);
    // The page scrolls to the control that takes the focus; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    scroll->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // The window never grows past the page but may shrink; showEvent then decides whether scroll
    // bars appear.
    setMaximumSize(kPageWidth, kPageHeight);
    resize(kPageWidth, kPageHeight);

    auto group = [page](const char* name, const QString& title, QRect geometry, bool isBold) {
        auto* g = new QGroupBox(title, page);
        g->setObjectName(QString::fromLatin1(name));
        g->setGeometry(geometry);
        if (isBold) g->setFont(bold(g->font()));
        return g;
    };
    // adjustSize makes each label as wide as its text, starting at its fixed point.
    auto label = [](QWidget* parent, const char* name, const QString& text, QPoint at) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(QString::fromLatin1(name));
        l->move(at);
        l->adjustSize();
        return l;
    };
    auto field = [](QWidget* parent, const char* name, QRect geometry) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(geometry);
        e->setAlignment(Qt::AlignCenter);
        e->setFont(QFont(e->font().family(), 11));
        return e;
    };
    // The read-only fields take no focus, so Tab skips them.
    auto readOnly = [](QLineEdit* e) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        setWhite(e);
    };

    auto* g1 = group("sGroupBox1",
                     QStringLiteral("Текущие нормировки по выбранному датчику для данного режима"),
                     {8, 6, 510, 150}, true);
    label(g1, "sLabel1", QStringLiteral("Режим №"), {14, 28})->setFont(bold(font()));
    m_lRegim = label(g1, "lRegim", QStringLiteral("0"), {86, 28});
    m_lRegim->setFont(bold(font()));
    m_lRegim->setMinimumWidth(40);
    // Each field is named after its own label, not after the group around them.
    QLabel* zeroLabel = label(g1, "sLabel2", QStringLiteral("Нормировка   0%"), {14, 58});
    m_eNol = field(g1, "eNol", {138, 54, 88, 24});
    zeroLabel->setBuddy(m_eNol);
    label(g1, "sLabel5", QStringLiteral("Дельта"), {14, 88});
    m_eDelta = field(g1, "eDelta", {138, 84, 88, 24});
    QLabel* fullLabel = label(g1, "sLabel3", QStringLiteral("Нормировка   100%"), {14, 118});
    m_eNominal = field(g1, "eNominal", {138, 114, 88, 24});
    fullLabel->setBuddy(m_eNominal);
    m_eNol->setAccessibleName(QStringLiteral("Нормировка 0%"));
    m_eDelta->setAccessibleName(QStringLiteral("Дельта"));
    m_eNominal->setAccessibleName(QStringLiteral("Нормировка 100%"));
    for (QLineEdit* e : {m_eNol, m_eDelta, m_eNominal}) readOnly(e);
    // The note overlays the space above the fields. showValues shows it only for a mode that is
    // not supported, and clears the codes then.
    m_lModeNote = new QLabel(g1);
    m_lModeNote->setObjectName(QStringLiteral("lModeNote"));
    m_lModeNote->setGeometry(130, 22, 100, 28);
    m_lModeNote->setWordWrap(true);
    m_lModeNote->setStyleSheet(QStringLiteral("color: #b00000; font-size: 8pt;"));
    m_lModeNote->hide();

    // The buttons sit 92 px apart at x 232, 324 and 416, so the last ends at 506 inside the 510 px
    // group. The standard icon given here is replaced a few lines below.
    auto keyButton = [g1](const char* name, const QString& text, QStyle::StandardPixmap icon,
                          int x) {
        auto* b = new KeyButton(g1);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setIcon(g1->style()->standardIcon(icon));
        b->setIconSize(QSize(40, 40));
        b->setGeometry(x, 26, 90, 112);
        return b;
    };
    m_bVibor = keyButton("bVibor", QStringLiteral("Выбор датчика"), QStyle::SP_BrowserReload, 232);
    m_bNol =
        keyButton("bNol", QStringLiteral("Нормировка  \"0%\""), QStyle::SP_MediaSkipBackward, 324);
    m_bNominal = keyButton("bNominal", QStringLiteral("Нормировка \"100%\""),
                           QStyle::SP_MediaSkipForward, 416);
    // The drawn pictures replace the standard style icons that keyButton set.
    m_bVibor->setIcon(keyIcon(0));
    m_bNol->setIcon(keyIcon(1));
    m_bNominal->setIcon(keyIcon(2));
    m_bVibor->setToolTip(QStringLiteral("Перейти к следующему включённому датчику"));
    m_bNol->setToolTip(
        QStringLiteral("Кран разгружен: записать текущий код АЦП как нормировку 0%"));
    m_bNominal->setToolTip(
        QStringLiteral("На крюке контрольный груз: записать текущий код АЦП как нормировку 100%"));

    auto* g5 = group("sGroupBox5", QStringLiteral("Текущий код АЦП с выбранного датчика"),
                     {8, 160, 510, 96}, false);
    g5->setAlignment(Qt::AlignHCenter);
    m_label1 = new QLabel(g5);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setGeometry(6, 20, 498, 70);
    m_label1->setAlignment(Qt::AlignCenter);
    // The large font means the live code text can overflow; setAdcLabel elides it to this label's
    // width.
    m_label1->setFont(QFont(QStringLiteral("Verdana"), 36, QFont::Bold));

    auto* g4 = group("sGroupBox4", QStringLiteral("Коррекция значений нормировки"),
                     {8, 260, 510, 92}, true);
    label(g4, "sLabel11", QStringLiteral("Номинальное нагрузка на датчик"), {14, 30})
        ->setFont(font());
    m_eNeed = field(g4, "eNeed", {250, 26, 110, 24});
    m_eNeed->setText(QStringLiteral("0"));
    // Click focus only: Tab never lands here, and showEvent puts the focus on the actual-load
    // field instead.
    m_eNeed->setFocusPolicy(Qt::ClickFocus);
    label(g4, "sLabel12", QStringLiteral("Реально нагружено"), {14, 62})->setFont(font());
    m_eFakt = field(g4, "eFakt", {250, 58, 110, 24});
    m_eFakt->setText(QStringLiteral("0"));
    m_bPeres4et = new QToolButton(g4);
    m_bPeres4et->setObjectName(QStringLiteral("bPeres4et"));
    m_bPeres4et->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    m_bPeres4et->setToolTip(QStringLiteral("Выполнить пересчёт Qном"));
    m_bPeres4et->setGeometry(372, 56, 28, 28);
    // Stays grey until the actual-load field parses to a non-zero value, and greys again after
    // each click.
    m_bPeres4et->setEnabled(false);
    m_bPeres4et->setAccessibleName(QStringLiteral("Выполнить пересчёт Qном"));
    m_eNeed->setAccessibleName(QStringLiteral("Номинальное нагрузка на датчик"));
    m_eFakt->setAccessibleName(QStringLiteral("Реально нагружено"));
    m_eFakt->setToolTip(QStringLiteral("Груз на крюке при нормировке 100%, т (например 7,5)"));

    auto* g2 = group("sGroupBox2", QStringLiteral("Управление выходами (Реле)"), {8, 356, 510, 124},
                     false);
    // Four boxes per row, 120 px apart, with rows 44 px apart; box 6 (i = 5) lands at (144, 74).
    // Only the first row is shown, but relayReleased still reads all eight.
    for (int i = 0; i < 8; ++i) {
        auto* box = new RelayBox(QString::number(i + 1), g2, [this] { relayReleased(); });
        box->setObjectName(QStringLiteral("sCheckBox%1").arg(i + 1));
        box->setGeometry(24 + 120 * (i % 4), 30 + 44 * (i / 4), 80, 28);
        box->setVisible(i < 4);
        box->setAccessibleName(QStringLiteral("Реле %1").arg(i + 1));
        box->setToolTip(QStringLiteral("Включить или выключить выход %1 прибора").arg(i + 1));
        m_relays[i] = box;
    }

    // The link's state under the relays, so a dead link shows without reading the caption.
    m_lLinkState = new LinkStateLabel(m_exchange.linkState(), QStringLiteral("Связь: "), g2);
    m_lLinkState->setGeometry(12, 102, 486, 18);

    m_guidance = new GuidancePanel(page);
    m_guidance->setGeometry(526, 6, 250, 474);
    // Both guidance requests open dialogs, so they are deferred through betweenTicks rather than
    // run inside a tick.
    connect(m_guidance, &GuidancePanel::restoreRequested, this,
            [this] { betweenTicks([this] { requestRestore(); }); });
    connect(m_guidance, &GuidancePanel::recordRequested, this,
            [this] { betweenTicks([this] { requestRecord(); }); });

    // Bold group captions only: their contents keep the window's font.
    QFont plain = font();
    plain.setBold(false);
    // The mode number and its label keep their bold, and the line edits keep the 11 pt font that
    // field set.
    for (QGroupBox* g : {g1, g4}) {
        for (QWidget* child : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child != m_lRegim && child->objectName() != QLatin1String("sLabel1") &&
                !qobject_cast<QLineEdit*>(child)) {
                child->setFont(plain);
            }
        }
    }

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(kPollMs);
    m_timer1->setSingleShot(true);             // armed again at the end of each tick
    m_timer1->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    // Each timeout runs one exchange tick. Because the timer is single-shot, the next tick comes
    // only after setPollTimer(true) starts it again.
    connect(m_timer1, &QTimer::timeout, this, [this] { m_exchange.tick(); });

    // The load typed during the 100 % step comes first; then the keys, then the relays.
    QWidget* previous = m_eFakt;
    // Resulting Tab chain: actual load, sensor step, 0 %, 100 %, recalculation, then relays 1 to 8
    // in order.
    for (QWidget* w : std::initializer_list<QWidget*>{m_bVibor, m_bNol, m_bNominal, m_bPeres4et}) {
        setTabOrder(previous, w);
        previous = w;
    }
    for (QCheckBox* box : m_relays) {
        setTabOrder(previous, box);
        previous = box;
    }
    // The writes are posted from the mouse release that eventFilter sees on these buttons, not
    // from clicked.
    for (QToolButton* b : {m_bVibor, m_bNol, m_bNominal, m_bPeres4et}) b->installEventFilter(this);
    // Alongside the release handling, each click also sends the host a named event for its button.
    connect(m_bVibor, &QToolButton::clicked, this, [this] { m_host.send("WiFiBtn3"); });
    connect(m_bNol, &QToolButton::clicked, this, [this] { m_host.send("WiFiBtn1"); });
    connect(m_bNominal, &QToolButton::clicked, this, [this] { m_host.send("WiFiBtn2"); });
    // After a recalculation click the button greys until the load text changes again to a non-zero
    // value.
    connect(m_bPeres4et, &QToolButton::clicked, this, [this] {
        m_host.send("WiFiPereschet");
        m_bPeres4et->setEnabled(false);
    });
    // This handler only enables the button; a zero or unparseable load leaves it as it was.
    connect(m_eFakt, &QLineEdit::textChanged, this, [this] {
        if (parseTonnes(m_eFakt->text()).value != 0) m_bPeres4et->setEnabled(true);
    });
}

// Reads a trimmed decimal integer, giving 0 for empty or non-numeric text: " 8012 " gives 8012,
// and "" gives 0. The code fields are cleared for an unsupported mode, so they read as 0 then.
int NormalizationWindow::fieldValue(const QLineEdit* edit) {
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

bool NormalizationWindow::eventFilter(QObject* watched, QEvent* event) {
    // A greyed button does nothing: a release over it must not post a write.
    if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isEnabled()) {
        // The QPointer lets a button destroyed before the deferred action runs be skipped. The
        // event itself still passes on to the button below.
        betweenTicks([this, button = QPointer<QObject>(watched)] {
            if (button) keyReleased(button);
        });
    }
    return QWidget::eventFilter(watched, event);
}

// The guidance panel's threshold goes to the exchange before any key is handled, so every post
// uses the current setting.
void NormalizationWindow::keyReleased(QObject* button) {
    m_exchange.setStabilityThreshold(m_guidance->threshold());
    if (button == m_bPeres4et) {
        const ParsedLoad fakt = parseTonnes(m_eFakt->text());
        // A load with too many decimals and a load that fails to parse or is zero each get their
        // own message, and neither posts anything.
        if (fakt.state == ParsedLoad::State::TooPrecise) {
            m_prompts.information(this, kFaktTooPrecise);
        } else if (fakt.state != ParsedLoad::State::Ok || fakt.value == 0) {
            m_prompts.information(this, kFaktWarning);
        } else if (confirmRecalculation()) {
            m_exchange.postRecalculation();
        }
        return;
    }
    // A device that reports an error takes no key: nothing to confirm then.
    const bool deviceError = m_status.errors() != 0;
    // A sensor step changes no calibration, so it is posted without a question.
    if (button == m_bVibor) {
        m_exchange.postSensorStep();
    } else if (button == m_bNol || button == m_bNominal) {
        const bool zero = button == m_bNol;
        std::optional<std::uint16_t> confirmed;
        // With a device error the key goes out unconfirmed, with no confirmed code, and clearKeys
        // follows the post.
        if (!deviceError) {
            confirmed = confirmKey(zero);
            // A declined question, whether about stability or about the write, posts nothing.
            if (!confirmed) return;
        }
        if (zero)
            m_exchange.postZeroKey(confirmed);
        else
            m_exchange.postFullKey(confirmed);
    } else {
        return;
    }
    if (deviceError) m_exchange.clearKeys();
}

// Returns true at once when the guidance panel reports a steady code. Otherwise it asks, showing
// the 5 s spread against the threshold, or that no spread has been measured yet.
bool NormalizationWindow::acceptUnsteady() {
    if (m_guidance->steady()) return true;
    const std::optional<int> spread = m_exchange.session().spread();
    const QString how = spread ? QStringLiteral("разброс за 5 с: %1 ед. при пороге %2")
                                     .arg(*spread)
                                     .arg(m_guidance->threshold())
                               : QStringLiteral("разброс за 5 с ещё не измерен");
    return m_prompts.question(
        this, kConfirmTitle,
        QStringLiteral("Код АЦП датчика Д%1 не стабилен (%2).\n\n"
                       "Прибор запишет код, который будет у него в момент записи, и он может "
                       "отличаться от показанного. Записать нестабильный код всё равно?")
            .arg(m_exchange.selectedSensor() + 1)
            .arg(how));
}

// The live ADC code shown in the question is also the returned confirmed code, handed to
// postZeroKey or postFullKey. The "now in device" value comes from the displayed field text, not
// from the calibration block.
std::optional<std::uint16_t> NormalizationWindow::confirmKey(bool zero) {
    if (!acceptUnsteady()) return std::nullopt;
    const int sensor = m_exchange.selectedSensor();
    const int mode = m_exchange.currentMode();
    const auto live = static_cast<std::uint16_t>(m_status.adcCode(sensor));
    QString text = QStringLiteral(
                       "Записать нормировку %1 датчика Д%2 (режим №%3)?\n\n"
                       "Сейчас в приборе: %4\nБудет записан текущий код АЦП: %5")
                       .arg(zero ? QStringLiteral("0%") : QStringLiteral("100%"))
                       .arg(sensor + 1)
                       .arg(mode + 1)
                       .arg(zero ? m_eNol->text() : m_eNominal->text())
                       .arg(live);
    // Where the mode's codes lie in the block, the new code is paired with the other stored point
    // to check for inversion. For example, with a 0 % key at live code 8012 and a stored 100 %
    // code of 7000, the pair checked is (8012, 7000).
    if (modeFitsBlock(mode)) {
        const auto& block = m_exchange.record().calibration;
        const std::uint16_t zeroCode = zero ? live : calibrationCode(block, mode, sensor, false);
        const std::uint16_t fullCode = zero ? calibrationCode(block, mode, sensor, true) : live;
        if (auto inverted = inversionWarning(sensor, zeroCode, fullCode, false)) {
            text += QStringLiteral("\n\nВнимание: ") + *inverted;
        }
    }
    if (!m_prompts.question(this, kConfirmTitle, text)) return std::nullopt;
    return live;
}

bool NormalizationWindow::confirmRecalculation() {
    if (!acceptUnsteady()) return false;
    const RecalcInputs in = recalcInputs();
    // The new 100 % code is derived from the typed loads and the zero and full codes read back
    // from the displayed fields.
    const std::uint16_t code = recalculatedFullCode(in.need, in.fakt, in.zeroCode, in.fullCode);
    const QLocale locale;
    // The loads are written with the default locale to seven significant digits, the same way
    // showValues fills the nominal load.
    QString text = QStringLiteral(
                       "Пересчитать нормировку 100% датчика Д%1 (режим №%2)?\n\n"
                       "Номинальная нагрузка %3 т, реально нагружено %4 т.\n"
                       "Сейчас в приборе: %5\nБудет записано: %6")
                       .arg(m_exchange.selectedSensor() + 1)
                       .arg(m_exchange.currentMode() + 1)
                       .arg(locale.toString(in.need, 'g', 7), locale.toString(in.fakt, 'g', 7))
                       .arg(in.fullCode)
                       .arg(code);
    // The inversion check pairs the displayed 0 % code with the recalculated 100 % code.
    if (auto inverted = inversionWarning(m_exchange.selectedSensor(),
                                         static_cast<std::uint16_t>(in.zeroCode), code, false)) {
        text += QStringLiteral("\n\nВнимание: ") + *inverted;
    }
    return m_prompts.question(this, kConfirmTitle, text);
}

// Outside a tick the action runs at once. Inside one it is queued, and only tickEnded runs the
// queue.
void NormalizationWindow::betweenTicks(std::function<void()> act) {
    if (!m_exchange.inTick()) {
        act();
        return;
    }
    m_betweenTicks.push_back(std::move(act));
}

// An empty queue schedules nothing.
void NormalizationWindow::tickEnded() {
    if (m_betweenTicks.empty()) return;
    // Not from inside tick(): the tick's caller finishes first.
    QTimer::singleShot(0, this, [this] {
        // std::exchange empties the queue before the actions run, so anything queued while they
        // run goes into a fresh queue. A hidden window drops its actions, and each action goes
        // through betweenTicks again in case another tick has begun.
        for (auto& act : std::exchange(m_betweenTicks, {})) {
            if (isVisible()) betweenTicks(std::move(act));
        }
    });
}

void NormalizationWindow::warnCalibration(const QStringList& warnings) {
    betweenTicks([this, warnings] { askAboutCalibration(warnings); });
}

// Each warning is prefixed and the warnings are separated by blank lines. Without an original
// block there is nothing to restore, so the technician is only informed.
void NormalizationWindow::askAboutCalibration(const QStringList& warnings) {
    QStringList lines;
    for (const QString& w : warnings) lines << QStringLiteral("Внимание: ") + w;
    const QString text = lines.join(QStringLiteral("\n\n"));
    if (!m_exchange.session().original()) {
        m_prompts.information(this, text);
        return;
    }
    if (m_prompts.question(
            this, kConfirmTitle,
            text + QStringLiteral("\n\nВернуть в прибор нормировки, считанные при "
                                  "входе в служебный режим («Вернуть исходные»)?"))) {
        m_exchange.postRestore();
    }
}

// Does nothing before a calibration has been read. Only for modes 0 and 1 does the question list
// each present sensor's codes as current → original, e.g. "Д1: 0% 8100 → 8012, 100% 9050 → 9000".
// Other modes get the bare question.
void NormalizationWindow::requestRestore() {
    const auto& original = m_exchange.session().original();
    if (!original) return;
    QString changes;
    const int mode = m_exchange.currentMode();
    const auto& now = m_exchange.record().calibration;
    if (mode == 0 || mode == 1) {
        for (int s = 0; s < 4; ++s) {
            if (!m_exchange.present()[static_cast<std::size_t>(s)]) continue;
            changes += QStringLiteral("\nД%1: 0% %2 → %3, 100% %4 → %5")
                           .arg(s + 1)
                           .arg(calibrationCode(now, mode, s, false))
                           .arg(calibrationCode(*original, mode, s, false))
                           .arg(calibrationCode(now, mode, s, true))
                           .arg(calibrationCode(*original, mode, s, true));
        }
    }
    if (m_prompts.question(this, kConfirmTitle,
                           QStringLiteral("Вернуть в прибор нормировки, считанные при входе в "
                                          "служебный режим?") +
                               changes)) {
        m_exchange.postRestore();
    }
}

// Assembles the record from the clock, the host, the passport, the current mode, the guidance
// threshold and the session's per-sensor history.
CalibrationRecord NormalizationWindow::calibrationRecord() const {
    CalibrationRecord r;
    r.when = QDateTime::currentDateTime();
    r.technician = m_host.technicianName();
    r.toolVersion = QCoreApplication::applicationVersion();
    setPassport(r, m_exchange.record().passport);
    r.mode = m_exchange.currentMode();
    r.stabilityThreshold = m_guidance->threshold();
    r.sensors = m_exchange.session().calibrations(m_exchange.record().calibration, r.mode,
                                                  m_exchange.present());
    // The nominal load the device holds, where no recalculation named one.
    const ParsedLoad nominal = parseTonnes(m_eNeed->text());
    // Only sensors without a need of their own are filled, and only when the nominal-load field
    // parses cleanly.
    for (SensorCalibration& s : r.sensors) {
        if (!s.need && nominal.state == ParsedLoad::State::Ok) s.need = nominal.value;
    }
    return r;
}

// When every passport byte is zero and polling is armed, the passport is read first and the record
// waits for passportRead. Otherwise the record is written at once.
void NormalizationWindow::requestRecord() {
    const auto& passport = m_exchange.record().passport;
    const bool havePassport =
        std::any_of(passport.begin(), passport.end(), [](std::uint8_t b) { return b != 0; });
    if (!havePassport && m_exchange.pollArmed()) {
        // The passport comes with the next tick; the record is written then.
        m_recordPending = true;
        m_exchange.postPassportRead();
        m_guidance->showResult(QStringLiteral("Чтение паспорта прибора для протокола…"));
        return;
    }
    writeRecord();
}

// Results that arrive with no record waiting are ignored. The flag is cleared before the deferral,
// so one read writes at most one record.
void NormalizationWindow::passportRead(bool ok) {
    if (!m_recordPending) return;
    m_recordPending = false;
    // A CRC failure is reported, but the record is still written.
    betweenTicks([this, ok] {
        if (!ok) {
            m_prompts.information(this, QStringLiteral("Паспорт прибора прочитан с ошибкой CRC; в "
                                                       "протоколе он может быть неверен."));
        }
        writeRecord();
    });
}

void NormalizationWindow::writeRecord() {
    CalibrationRecord record = calibrationRecord();
    // An empty or blank technician name is asked for; cancelling the prompt abandons the record.
    if (record.technician.trimmed().isEmpty()) {
        // A record without a name is not worth signing.
        const std::optional<QString> name =
            m_prompts.text(this, QStringLiteral("Протокол нормировки"),
                           QStringLiteral("Фамилия и инициалы специалиста:"));
        if (!name) return;
        record.technician = name->trimmed();
    }
    const QString serial = record.deviceSerial.trimmed().isEmpty() ? QStringLiteral("без_номера")
                                                                   : record.deviceSerial.trimmed();
    QString safeSerial;
    // Any character other than a letter, digit or hyphen becomes '_', so "AB 12/3" gives "AB_12_3"
    // in the suggested file name.
    for (QChar c : serial)
        safeSerial += (c.isLetterOrNumber() || c == QLatin1Char('-')) ? c : QLatin1Char('_');
    const QString suggested =
        m_host.dataFolder() +
        QStringLiteral("Протокол_%1_%2.pdf")
            .arg(safeSerial, record.when.toString(QStringLiteral("yyyy-MM-dd_hh.mm")));
    const QString path =
        m_prompts.saveFile(this, QStringLiteral("Протокол PDF (*.pdf)"), suggested);
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty()) return;
    if (Done written = writeCalibrationRecord(record, path); !written) {
        m_prompts.error(this, QStringLiteral("Протокол не сохранён: %1").arg(written.reason()));
        return;
    }
    m_guidance->showResult(
        QStringLiteral("Протокол сохранён: %1").arg(QDir::toNativeSeparators(path)));
    // The history gets the saved path and the record's text, only when the host provides a history
    // sink.
    if (HistorySink* history = m_host.history()) {
        HistoryEvent e = config::configEvent("record", m_exchange.record());
        e.details = {{"record", path}, {"content", calibrationRecordText(record)}};
        history->record(e);
    }
}

// selectedSensor indexes the session's four entries, so it has to be 0 to 3 here.
void NormalizationWindow::refreshGuidance() {
    const int sensor = m_exchange.selectedSensor();
    m_guidance->showSelection(sensor, m_exchange.currentMode(),
                              m_exchange.session().sensors()[static_cast<std::size_t>(sensor)]);
    m_guidance->setRestoreAvailable(m_exchange.session().original().has_value());
}

void NormalizationWindow::showResult(const QString& text) {
    m_guidance->showResult(text);
    refreshGuidance();
}

void NormalizationWindow::showStability(std::optional<int> spread) {
    m_guidance->showStability(spread);
}

// The host is told first, then the eight boxes are packed with box i+1 in bit i. With boxes 1 and
// 3 checked the byte is 0b101 = 5; hidden boxes count too.
void NormalizationWindow::relayReleased() {
    m_host.send("WiFiReles");
    std::uint8_t byte = 0;
    for (int i = 0; i < 8; ++i) {
        if (m_relays[i]->isChecked()) byte |= static_cast<std::uint8_t>(1u << i);
    }
    m_exchange.sendRelays(byte);
}

void NormalizationWindow::setCaption(const QString& text) {
    setWindowTitle(text);
}

void NormalizationWindow::setAdcLabel(const QString& text) {
    m_label1->setToolTip(text);
    // The tooltip keeps the full text when the label has to cut it.
    m_label1->setText(m_label1->fontMetrics().elidedText(text, Qt::ElideRight, m_label1->width()));
}

// Called by the exchange with each new set of values; it also refreshes the guidance for the
// current sensor and mode.
void NormalizationWindow::showValues(const ShownValues& v) {
    m_lRegim->setText(QString::number(v.mode + 1));
    m_lModeNote->setVisible(!v.modeSupported);
    if (v.modeSupported) {
        m_eNol->setText(QString::number(v.zeroCode));
        m_eNominal->setText(QString::number(v.fullCode));
        // Computed as signed ints, so an inverted pair shows a negative delta: 0 % 8012 and 100 %
        // 7000 give -1012.
        m_eDelta->setText(QString::number(int(v.fullCode) - int(v.zeroCode)));
    } else {
        m_lModeNote->setText(QStringLiteral("Режим №%1 здесь не нормируется").arg(v.mode + 1));
        m_eNol->clear();
        m_eNominal->clear();
        m_eDelta->clear();
    }
    // The nominal load as the device holds it, decimals included.
    m_eNeed->setText(QLocale().toString(v.need, 'g', 7));
    refreshGuidance();
}

// Only the first two relays follow the device, from bits 0 and 1; the other boxes keep their local
// state.
void NormalizationWindow::showOutputs(std::uint8_t outputs) {
    m_relays[0]->setChecked(outputs & 0x01);
    m_relays[1]->setChecked(outputs & 0x02);
}

void NormalizationWindow::message(const QString& text) {
    m_prompts.information(this, text);
}

// Each load's value is used whatever its parse state. The codes come from the displayed fields, so
// they are 0 while those fields are cleared.
RecalcInputs NormalizationWindow::recalcInputs() const {
    return {parseTonnes(m_eNeed->text()).value, parseTonnes(m_eFakt->text()).value,
            fieldValue(m_eNol), fieldValue(m_eNominal)};
}

// The exchange's way to start or stop polling; a start arms exactly one tick.
void NormalizationWindow::setPollTimer(bool running) {
    if (running)
        m_timer1->start();
    else
        m_timer1->stop();
}

void NormalizationWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show, such as a restore from minimized, keeps the session as it is; only a
    // show from the program starts a new one.
    if (event->spontaneous()) return;
    // Scroll bars only where the screen cannot hold the designed page.
    const QRect avail = screen() ? screen()->availableGeometry() : QRect(0, 0, 4096, 4096);
    const bool fits = avail.width() >= kPageWidth + 8 && avail.height() >= kPageHeight + 40;
    const auto policy = fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    m_scroll->setHorizontalScrollBarPolicy(policy);
    m_scroll->setVerticalScrollBarPolicy(policy);
    centreWindow(this, parentWidget());
    m_eFakt->setFocus();
    // The session is reset before refreshGuidance, so the guidance panel reflects the empty
    // session.
    m_exchange.beginSession();
    m_recordPending = false;
    m_guidance->showResult(QString());
    m_guidance->showStability(std::nullopt);
    refreshGuidance();
    // This also clears the "0" that buildUi put in both load fields.
    for (QLineEdit* e : {m_eNol, m_eNominal, m_eDelta, m_eNeed, m_eFakt}) e->clear();
    setWhite(m_eNol);
    setWhite(m_eNominal);
    m_host.send("WiFiServiceOn");
}

// The exchange learns of the close before the host locks its buttons and service mode is announced
// off.
void NormalizationWindow::closeEvent(QCloseEvent* event) {
    m_label1->clear();
    event->accept();
    m_exchange.windowClosed();
    m_host.lockButtons();
    m_host.send("WiFiServiceOff");
    // No leave is attempted on a lost link. A LinkError from the attempt is swallowed, so the lock
    // timer and the closed signal still follow.
    if (!m_exchange.linkLost()) {
        try {
            m_exchange.leave();
        } catch (const link::LinkError&) {
            // The lock ends all the same.
        }
    }
    m_host.startLockTimer();  // the lock always ends, whatever happened to the leave request
    m_host.connectButtonAction();
    emit closed();
}

}  // namespace vel::normalization
