/*
 * Builds the guidance panel's widgets once in the constructor: a bold group box holding the
 * selection, steps, stability and result labels, a threshold spin box, and two buttons. The owner
 * refreshes the labels through the show* setters. showStability stores the last spread, and
 * steady() compares it with the spin box value. Editing the threshold redraws the stability line
 * from that stored spread. The buttons only forward clicks as the restoreRequested and
 * recordRequested signals.
 */
#include "normalization/guidance_panel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vel::normalization {

GuidancePanel::GuidancePanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pGuidance"));
    // A child widget takes its parent's font, so the box's bold font reaches each child. The label
    // factory below therefore turns bold off again for every label.
    auto* box = new QGroupBox(QStringLiteral("Порядок нормировки"), this);
    QFont bold = box->font();
    bold.setBold(true);
    box->setFont(bold);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
    auto* v = new QVBoxLayout(box);

    // Makes a word-wrapped, non-bold label parented to the box. Its accessible description tells
    // what the line is for, while screen readers read the shown text itself.
    auto label = [box](const char* name, const QString& accessible) {
        auto* l = new QLabel(box);
        l->setObjectName(QString::fromLatin1(name));
        QFont plain = l->font();
        plain.setBold(false);
        l->setFont(plain);
        l->setWordWrap(true);
        // Read as the text it shows; what the line is for goes in the description.
        l->setAccessibleDescription(accessible);
        return l;
    };
    // The selection line is set one point larger and bold, on top of the plain font the factory
    // gave it.
    m_lSelection = label("lSelection", QStringLiteral("Выбранный датчик и режим"));
    QFont big = m_lSelection->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 1);
    m_lSelection->setFont(big);
    v->addWidget(m_lSelection);
    m_lSteps = label("lSteps", QStringLiteral("Шаги нормировки"));
    // The format is set to RichText explicitly because showSelection builds the steps as HTML
    // spans.
    m_lSteps->setTextFormat(Qt::RichText);
    v->addWidget(m_lSteps);

    m_lStability = label("lStability", QStringLiteral("Стабильность кода АЦП"));
    m_lStability->setTextFormat(Qt::RichText);
    v->addWidget(m_lStability);
    auto* row = new QHBoxLayout;
    auto* tl = label("lThreshold", QStringLiteral("Порог стабильности"));
    tl->setText(QStringLiteral("Порог стабильности, ед.:"));
    m_sbThreshold = new QSpinBox(box);
    m_sbThreshold->setObjectName(QStringLiteral("sbThreshold"));
    // The range starts at 1, so a threshold of 0, which would demand a perfectly constant code,
    // cannot be entered.
    m_sbThreshold->setRange(1, 10000);
    m_sbThreshold->setValue(kDefaultThreshold);
    // The spin box takes the label's plain font instead of the box's bold one.
    m_sbThreshold->setFont(tl->font());
    m_sbThreshold->setAccessibleName(QStringLiteral("Порог стабильности"));
    m_sbThreshold->setToolTip(
        QStringLiteral("Код считается стабильным, когда его разброс за 5 с не больше порога"));
    // The label's buddy is the spin box, so activating the label moves focus to the spin box.
    tl->setBuddy(m_sbThreshold);
    row->addWidget(tl);
    row->addWidget(m_sbThreshold);
    v->addLayout(row);

    m_lResult = label("lResult", QStringLiteral("Результат записи"));
    v->addWidget(m_lResult);
    v->addStretch();

    m_bRestore = new QPushButton(QStringLiteral("Вернуть исходные"), box);
    m_bRestore->setObjectName(QStringLiteral("bRestore"));
    m_bRestore->setFont(m_lResult->font());
    m_bRestore->setToolTip(
        QStringLiteral("Записать в прибор нормировки, считанные при входе в служебный режим"));
    // Restore starts disabled and only turns on through setRestoreAvailable(true).
    m_bRestore->setEnabled(false);
    m_bRecord = new QPushButton(QStringLiteral("Протокол…"), box);
    m_bRecord->setObjectName(QStringLiteral("bProtocol"));
    m_bRecord->setFont(m_lResult->font());
    m_bRecord->setToolTip(QStringLiteral("Сохранить протокол нормировки (PDF и текст)"));
    v->addWidget(m_bRestore);
    v->addWidget(m_bRecord);

    connect(m_bRestore, &QPushButton::clicked, this, &GuidancePanel::restoreRequested);
    connect(m_bRecord, &QPushButton::clicked, this, &GuidancePanel::recordRequested);
    // The stored m_spread is re-evaluated, so the colour and verdict follow a threshold edit at
    // once, without waiting for a new sample.
    connect(m_sbThreshold, &QSpinBox::valueChanged, this, [this] { showStability(m_spread); });
    // Shows "no data" until the first spread arrives.
    showStability(std::nullopt);
}

void GuidancePanel::showSelection(int sensor, int mode, const SensorSession& session) {
    m_lSelection->setText(QStringLiteral("Датчик Д%1, режим №%2").arg(sensor + 1).arg(mode + 1));
    // The current step is 1 until zero is done, 2 until full is done, and 3 after that. With
    // zeroDone true and fullDone false, current is 2: step 1 gets a check mark, step 2 is
    // highlighted with an arrow, and step 3 is grey.
    const int current = !session.zeroDone ? 1 : (!session.fullDone ? 2 : 3);
    const QString steps[] = {
        QStringLiteral("1. Разгрузить → «Нормировка 0%»"),
        QStringLiteral("2. Поднять контрольный груз → «Нормировка 100%» или пересчёт"),
        QStringLiteral("Датчик нормирован"),
    };
    QString html;
    for (int i = 0; i < 3; ++i) {
        const bool done = i + 1 < current;
        const bool now = i + 1 == current;
        // Each step's text is escaped before the span markup is wrapped around it.
        QString line = steps[i].toHtmlEscaped();
        if (done) line = QStringLiteral("✓ ") + line;
        if (now) {
            line = QStringLiteral("<span style='background:#fff3b0; font-weight:bold'>▶ %1</span>")
                       .arg(line);
        } else if (!done) {
            line = QStringLiteral("<span style='color:#666'>%1</span>").arg(line);
        }
        html += line + QStringLiteral("<br>");
    }
    m_lSteps->setText(html);
}

void GuidancePanel::showStability(std::optional<int> spread) {
    // The spread is stored before the early return, so after a nullopt steady() reports false.
    m_spread = spread;
    if (!spread) {
        m_lStability->setText(QStringLiteral("Разброс за 5 с: нет данных"));
        return;
    }
    // The verdict uses the same rule as steady(): green when the spread is at most the threshold,
    // red otherwise.
    const bool ok = steady();
    m_lStability->setText(QStringLiteral("Разброс за 5 с: %1 ед. — <b style='color:%2'>%3</b>")
                              .arg(*spread)
                              .arg(ok ? QStringLiteral("#007a00") : QStringLiteral("#c00000"))
                              .arg(ok ? QStringLiteral("стабильно, можно записывать")
                                      : QStringLiteral("нестабильно, подождите")));
}

void GuidancePanel::showResult(const QString& text) {
    m_lResult->setText(text);
}

void GuidancePanel::setRestoreAvailable(bool available) {
    m_bRestore->setEnabled(available);
}

int GuidancePanel::threshold() const {
    return m_sbThreshold->value();
}

// With no spread yet, the code is not steady. A spread of 20 with threshold 20 counts as steady.
bool GuidancePanel::steady() const {
    return m_spread && *m_spread <= threshold();
}

}  // namespace vel::normalization
