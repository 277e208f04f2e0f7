#include "normalization/normalization_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "common/host.h"
#include "common/prompts.h"
#include "common/window_placement.h"
#include "link/link_error.h"
#include "link/link_state.h"

namespace vel::normalization {
namespace {

constexpr int kPollMs = 1000;

// A relay box reports a mouse release after it has changed state; the keyboard sends nothing.
class RelayBox : public QCheckBox {
  public:
    RelayBox(const QString& text, QWidget* parent, std::function<void()> onRelease)
        : QCheckBox(text, parent), m_onRelease(std::move(onRelease)) {}

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        QCheckBox::mouseReleaseEvent(e);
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

QFont bold(QFont f) {
    f.setBold(true);
    return f;
}

void setWhite(QLineEdit* e) {
    QPalette p = e->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    e->setPalette(p);
}

}  // namespace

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

void NormalizationWindow::buildUi() {
    setFixedSize(526, 488);

    auto group = [this](const char* name, const QString& title, QRect geometry, bool isBold) {
        auto* g = new QGroupBox(title, this);
        g->setObjectName(QString::fromLatin1(name));
        g->setGeometry(geometry);
        if (isBold) g->setFont(bold(g->font()));
        return g;
    };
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
    label(g1, "sLabel2", QStringLiteral("Нормировка   0%"), {14, 58});
    m_eNol = field(g1, "eNol", {138, 54, 88, 24});
    label(g1, "sLabel5", QStringLiteral("Дельта"), {14, 88});
    m_eDelta = field(g1, "eDelta", {138, 84, 88, 24});
    label(g1, "sLabel3", QStringLiteral("Нормировка   100%"), {14, 118});
    m_eNominal = field(g1, "eNominal", {138, 114, 88, 24});
    for (QLineEdit* e : {m_eNol, m_eDelta, m_eNominal}) readOnly(e);
    m_lModeNote = new QLabel(g1);
    m_lModeNote->setObjectName(QStringLiteral("lModeNote"));
    m_lModeNote->setGeometry(130, 22, 100, 28);
    m_lModeNote->setWordWrap(true);
    m_lModeNote->setStyleSheet(QStringLiteral("color: #b00000; font-size: 8pt;"));
    m_lModeNote->hide();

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

    auto* g5 = group("sGroupBox5", QStringLiteral("Текущий код АЦП с выбранного датчика"),
                     {8, 160, 510, 96}, false);
    g5->setAlignment(Qt::AlignHCenter);
    m_label1 = new QLabel(g5);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setGeometry(6, 20, 498, 70);
    m_label1->setAlignment(Qt::AlignCenter);
    m_label1->setFont(QFont(QStringLiteral("Verdana"), 36, QFont::Bold));

    auto* g4 = group("sGroupBox4", QStringLiteral("Коррекция значений нормировки"),
                     {8, 260, 510, 92}, true);
    label(g4, "sLabel11", QStringLiteral("Номинальное нагрузка на датчик"), {14, 30})
        ->setFont(font());
    m_eNeed = field(g4, "eNeed", {250, 26, 110, 24});
    m_eNeed->setText(QStringLiteral("0"));
    m_eNeed->setFocusPolicy(Qt::ClickFocus);
    label(g4, "sLabel12", QStringLiteral("Реально нагружено"), {14, 62})->setFont(font());
    m_eFakt = field(g4, "eFakt", {250, 58, 110, 24});
    m_eFakt->setText(QStringLiteral("0"));
    m_bPeres4et = new QToolButton(g4);
    m_bPeres4et->setObjectName(QStringLiteral("bPeres4et"));
    m_bPeres4et->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    m_bPeres4et->setToolTip(QStringLiteral("Выполнить пересчёт Qном"));
    m_bPeres4et->setGeometry(372, 56, 28, 28);
    m_bPeres4et->setEnabled(false);

    auto* g2 = group("sGroupBox2", QStringLiteral("Управление выходами (Реле)"), {8, 356, 510, 124},
                     false);
    for (int i = 0; i < 8; ++i) {
        auto* box = new RelayBox(QString::number(i + 1), g2, [this] { relayReleased(); });
        box->setObjectName(QStringLiteral("sCheckBox%1").arg(i + 1));
        box->setGeometry(24 + 120 * (i % 4), 30 + 44 * (i / 4), 80, 28);
        box->setVisible(i < 4);
        m_relays[i] = box;
    }

    // The link's state under the relays, so a dead link shows without reading the caption.
    m_lLinkState = new QLabel(g2);
    m_lLinkState->setObjectName(QStringLiteral("lLinkState"));
    m_lLinkState->setGeometry(12, 102, 486, 18);
    m_lLinkState->setAccessibleName(QStringLiteral("Состояние связи"));
    m_linkStateTimer = new QTimer(this);
    m_linkStateTimer->setInterval(1000);
    const auto refreshLink = [this] {
        const link::LinkState* state = m_exchange.linkState();
        m_lLinkState->setText(state ? QStringLiteral("Связь: ") + state->text() : QString());
    };
    connect(m_linkStateTimer, &QTimer::timeout, this, refreshLink);
    if (link::LinkState* state = m_exchange.linkState()) {
        connect(state, &link::LinkState::changed, this, refreshLink);
    }

    // Bold group captions only: their contents keep the window's font.
    QFont plain = font();
    plain.setBold(false);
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
    connect(m_timer1, &QTimer::timeout, this, [this] { m_exchange.tick(); });

    // The load typed during the 100 % step comes first; then the keys, then the relays.
    QWidget* previous = m_eFakt;
    for (QWidget* w : std::initializer_list<QWidget*>{m_bVibor, m_bNol, m_bNominal, m_bPeres4et}) {
        setTabOrder(previous, w);
        previous = w;
    }
    for (QCheckBox* box : m_relays) {
        setTabOrder(previous, box);
        previous = box;
    }
    for (QToolButton* b : {m_bVibor, m_bNol, m_bNominal, m_bPeres4et}) b->installEventFilter(this);
    connect(m_bVibor, &QToolButton::clicked, this, [this] { m_host.send("WiFiBtn3"); });
    connect(m_bNol, &QToolButton::clicked, this, [this] { m_host.send("WiFiBtn1"); });
    connect(m_bNominal, &QToolButton::clicked, this, [this] { m_host.send("WiFiBtn2"); });
    connect(m_bPeres4et, &QToolButton::clicked, this, [this] {
        m_host.send("WiFiPereschet");
        m_bPeres4et->setEnabled(false);
    });
    connect(m_eFakt, &QLineEdit::textChanged, this, [this] {
        if (fieldValue(m_eFakt) != 0) m_bPeres4et->setEnabled(true);
    });
}

int NormalizationWindow::fieldValue(const QLineEdit* edit) {
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

bool NormalizationWindow::eventFilter(QObject* watched, QEvent* event) {
    // A greyed button does nothing: a release over it must not post a write.
    if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isEnabled()) {
        keyReleased(watched);
    }
    return QWidget::eventFilter(watched, event);
}

void NormalizationWindow::keyReleased(QObject* button) {
    if (button == m_bPeres4et) {
        if (m_eFakt->text().isEmpty() || fieldValue(m_eFakt) == 0) {
            m_prompts.information(this, kFaktWarning);
        } else {
            m_exchange.postRecalculation();
        }
        return;
    }
    if (button == m_bVibor)
        m_exchange.postSensorStep();
    else if (button == m_bNol)
        m_exchange.postZeroKey();
    else if (button == m_bNominal)
        m_exchange.postFullKey();
    else
        return;
    // A device that reports an error takes no key.
    if (m_status.errors() != 0) m_exchange.clearKeys();
}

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
    m_label1->setText(m_label1->fontMetrics().elidedText(text, Qt::ElideRight, m_label1->width()));
}

void NormalizationWindow::showValues(const ShownValues& v) {
    m_lRegim->setText(QString::number(v.mode + 1));
    m_lModeNote->setVisible(!v.modeSupported);
    if (v.modeSupported) {
        m_eNol->setText(QString::number(v.zeroCode));
        m_eNominal->setText(QString::number(v.fullCode));
        m_eDelta->setText(QString::number(int(v.fullCode) - int(v.zeroCode)));
    } else {
        m_lModeNote->setText(QStringLiteral("Режим №%1 здесь не нормируется").arg(v.mode + 1));
        m_eNol->clear();
        m_eNominal->clear();
        m_eDelta->clear();
    }
    m_eNeed->setText(QString::number(v.need));
}

void NormalizationWindow::showOutputs(std::uint8_t outputs) {
    m_relays[0]->setChecked(outputs & 0x01);
    m_relays[1]->setChecked(outputs & 0x02);
}

void NormalizationWindow::message(const QString& text) {
    m_prompts.information(this, text);
}

RecalcInputs NormalizationWindow::recalcInputs() const {
    return {fieldValue(m_eNeed), fieldValue(m_eFakt), fieldValue(m_eNol), fieldValue(m_eNominal)};
}

void NormalizationWindow::setPollTimer(bool running) {
    if (running)
        m_timer1->start();
    else
        m_timer1->stop();
}

void NormalizationWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    centreWindow(this, parentWidget());
    m_eFakt->setFocus();
    m_linkStateTimer->start();
    QMetaObject::invokeMethod(m_linkStateTimer, "timeout");
    for (QLineEdit* e : {m_eNol, m_eNominal, m_eDelta, m_eNeed, m_eFakt}) e->clear();
    setWhite(m_eNol);
    setWhite(m_eNominal);
    m_host.send("WiFiServiceOn");
}

void NormalizationWindow::closeEvent(QCloseEvent* event) {
    m_linkStateTimer->stop();
    m_label1->clear();
    event->accept();
    m_exchange.windowClosed();
    m_host.lockButtons();
    m_host.send("WiFiServiceOff");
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
