/*
 * Shows and edits one device's configuration. It builds form controls from the field table, shows
 * the record's three blocks in them, and collects them back as FieldValues. Loads, checks, plans
 * and writes go through m_session, and file work goes through m_files. Fields without an editable
 * control are kept in m_carried or in hidden controls, so their values go back unchanged.
 * updateMarks recolours changed and refused controls after each edit. The flags m_showing,
 * m_marking, m_loading and m_writing stop re-entry while values are shown, marked, loaded or
 * written. Each non-spontaneous show loads from the device, unless a write is still running, in
 * which case the load waits until that write ends.
 */
#include "config/parameter_editor_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>
#include <limits>

#include "common/device_lock.h"
#include "common/host.h"
#include "config/editor_texts.h"
#include "config/history_events.h"
#include "device/config_diff.h"
#include "link/exchanges.h"
#include "link/link_lease.h"
#include "link/link_state.h"
#include "ui/link_state_label.h"
#include "ui/prompts.h"
#include "ui/window_placement.h"

namespace vel::config {
namespace {

// dateText and dateOf share this format, so a shown date parses back unchanged.
constexpr char kDateFormat[] = "dd.MM.yyyy";
// The fixed width of the column holding the passports and the calibration table.
constexpr int kLeftColumnWidth = 387;
// The calibration table shows mode 1, sensor 1.
const QString kZeroKey = QStringLiteral("calibration.mode1.sensor1.zero");
// Only the first calibration row is shown and collected, under these two keys.
const QString kFullKey = QStringLiteral("calibration.mode1.sensor1.full");

// Sets the object name and returns the widget, so a control can be created and named in one
// expression.
template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLineEdit* textEdit(const char* name, int maxLength) {
    auto* edit = named(new QLineEdit, name);
    edit->setMaxLength(maxLength);
    return edit;
}

// Typed as dd.mm.yyyy; empty until a date is shown.
QLineEdit* dateEdit(const char* name) {
    auto* edit = named(new QLineEdit, name);
    // Digits only, with a space as the blank character. An untouched edit yields only separators
    // and blanks, which isBlankDate counts as no date.
    edit->setInputMask("99.99.9999; ");
    return edit;
}

QSpinBox* spinEdit(const char* name, int min, int max, int value) {
    auto* spin = named(new QSpinBox, name);
    spin->setRange(min, max);
    spin->setValue(value);
    return spin;
}

QGroupBox* groupBox(const char* name, const QString& title) {
    return named(new QGroupBox(title), name);
}

// An invalid date shows as an empty edit.
QString dateText(const QDate& date) {
    return date.isValid() ? date.toString(kDateFormat) : QString();
}
QDate dateOf(const QLineEdit* edit) {
    // A blank or impossible text gives an invalid QDate. The typed text itself is judged
    // separately through dateTexts.
    return QDate::fromString(edit->text(), kDateFormat);
}

// A value the device holds may be longer than the editor lets the user type (a year such as
// -1234); it is shown and collected whole rather than cut.
void setWholeText(QLineEdit* edit, int designMaxLength, const QString& text) {
    // Example: with a designed length of 4, the text "-1234" raises the limit to 5, so the whole
    // value is shown and collected.
    edit->setMaxLength(std::max(designMaxLength, static_cast<int>(text.size())));
    edit->setText(text);
}

}  // namespace

// m_files and m_session are given the same record as the window, so a load through the session
// changes the bytes the window shows and the files save.
ParameterEditorWindow::ParameterEditorWindow(Host& host, link::Exchanges& exchanges,
                                             ConfigRecord& record, Prompts& prompts,
                                             QWidget* parent, const FieldTable& table)
    : QMainWindow(parent),
      m_host(host),
      m_exchanges(exchanges),
      m_record(record),
      m_prompts(prompts),
      m_files(record),
      m_session(exchanges, record, table),
      m_table(table),
      m_carried(table) {
    setObjectName("TForm10");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // While the editor is open, the window behind it takes no input.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(text::kWindowTitle);
    buildUi();
    resize(958, 670);
    setMinimumSize(800, 600);
    centreWindow(this);
}

void ParameterEditorWindow::buildUi() {
    // Menu "Файл"
    QMenu* file = named(menuBar()->addMenu("Ф&айл"), "mnFile");
    QAction* save = file->addAction("Сохранить структуры данных в файл");
    save->setObjectName("actSaveFile");
    QAction* load = file->addAction("Загрузить структуры данных из файла");
    load->setObjectName("actLoadFile");
    QAction* compare = file->addAction(text::kCompareCommand);
    compare->setObjectName("actCompareFile");
    QAction* reload = file->addAction(QStringLiteral("Перечитать из прибора"));
    reload->setObjectName("actReload");
    file->addSeparator();
    QAction* exit = file->addAction("Выход");
    exit->setObjectName("actExit");
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    load->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    reload->setShortcut(QKeySequence(Qt::Key_F5));
    connect(reload, &QAction::triggered, this, &ParameterEditorWindow::reloadAsked);
    connect(save, &QAction::triggered, this, &ParameterEditorWindow::saveToFile);
    connect(load, &QAction::triggered, this, &ParameterEditorWindow::loadFromFile);
    connect(compare, &QAction::triggered, this, &ParameterEditorWindow::compareWithFile);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // Crane passport
    auto* crane = groupBox("gbCrane", " Паспорт крана");
    auto* craneForm = new QFormLayout(crane);
    addFields(EditorGroup::Crane, craneForm);
    // These three rows are created hidden and are not in m_controls, so they are neither filled
    // from the record nor collected by fields().
    for (auto [name, label] : {std::pair{"eSrok", "Нормативный срок службы крана, лет"},
                               std::pair{"eGroup", "Группа классификации крана"},
                               std::pair{"eEnter", "Дата ввода крана в эксплуатацию"}}) {
        auto* edit = textEdit(name, 32767);
        craneForm->addRow(label, edit);
        craneForm->setRowVisible(edit, false);
    }

    // Device passport
    auto* device = groupBox("gbDevice", "Паспорт прибора ВЕЛ-1");
    addFields(EditorGroup::Device, new QFormLayout(device));

    // Sensor normalizations
    auto* normalizations = groupBox("gbCalibr", "Нормировки датчиков");
    auto* normLayout = new QVBoxLayout(normalizations);
    m_calibration = named(new QTreeWidget, "lvCalibr");
    m_calibration->setAccessibleName(QStringLiteral("Нормировки датчиков по режимам"));
    m_calibration->setRootIsDecorated(false);
    m_calibration->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_calibration->setSelectionMode(QAbstractItemView::SingleSelection);
    m_calibration->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_calibration->setHeaderLabels(
        {"№ Реж.", "№ Дат.", "АЦП - \"0%\"", "АЦП - \"100%\"", "Дельта"});
    // Columns 2 to 4 hold numbers and are centred.
    for (int c = 2; c < 5; ++c) m_calibration->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    fitCalibrationColumns();
    normLayout->addWidget(m_calibration);
    m_editPanel = named(new QFrame, "sPanel53");
    m_editPanel->setFrameShape(QFrame::StyledPanel);
    auto* panelLayout = new QGridLayout(m_editPanel);
    panelLayout->addWidget(m_editLabel = named(new QLabel("Датчик"), "sLabel10"), 0, 0, 1, 4);
    panelLayout->addWidget(new QLabel("\"0%\""), 1, 0);
    // The full int range lets any stored code be edited without being clamped.
    panelLayout->addWidget(m_q0 = spinEdit("Q0", INT_MIN, INT_MAX, 0), 1, 1);
    panelLayout->addWidget(new QLabel("\"100%\""), 1, 2);
    panelLayout->addWidget(m_q100 = spinEdit("Q100", INT_MIN, INT_MAX, 0), 1, 3);
    auto* apply = named(new QPushButton("Применить"), "sBitBtn24");
    auto* cancel = named(new QPushButton("Отмена"), "sBitBtn25");
    panelLayout->addWidget(apply, 2, 0, 1, 2);
    panelLayout->addWidget(cancel, 2, 2, 1, 2);
    // The panel is shown only while a row is being edited.
    m_editPanel->hide();
    normLayout->addWidget(m_editPanel);
    connect(m_calibration, &QTreeWidget::itemDoubleClicked, this,
            &ParameterEditorWindow::editSelectedRow);
    connect(apply, &QPushButton::clicked, this, &ParameterEditorWindow::applyEdit);
    connect(cancel, &QPushButton::clicked, this, &ParameterEditorWindow::cancelEdit);

    // Operating-mode settings
    auto* settings = groupBox("gbSettings", "Настройки режима работы ограничителя");
    auto* settingsLayout = new QVBoxLayout(settings);

    auto* nominal = groupBox("gbGruz", "Грузоподъёмность лебёдки, т");
    auto* loadForm = new QFormLayout(nominal);
    addFields(EditorGroup::Load, loadForm);
    settingsLayout->addWidget(nominal);

    auto* thresholds = groupBox("gbPorogi", " Пороги, % ");
    addFields(EditorGroup::Thresholds, new QFormLayout(thresholds));
    settingsLayout->addWidget(thresholds);

    auto* functions = groupBox("gbFunctions", " Функции управления программой");
    addFields(EditorGroup::Functions, new QFormLayout(functions));
    settingsLayout->addWidget(functions);

    auto* extra = groupBox("gbExtra", "Дополнительные настройки");
    addFields(EditorGroup::Extra, new QFormLayout(extra));
    settingsLayout->addWidget(extra);
    settingsLayout->addStretch();

    // Hidden controls: they carry record bytes through the window unchanged.
    auto* hidden = named(new QWidget, "pnHidden");
    auto* hiddenLayout = new QFormLayout(hidden);
    addFields(EditorGroup::Hidden, hiddenLayout);
    hiddenLayout->addRow("Режим/Зона 2", named(new QDoubleSpinBox, "seZone2"));
    // The pause between write steps in milliseconds, starting at kWritePauseMs. It is hidden, yet
    // its value is passed to every write.
    m_writePause = spinEdit("sSpinEdit3", 0, 10000, kWritePauseMs);
    hiddenLayout->addRow(m_writePause);
    // Hidden controls stay in m_controls, so their fields are shown and collected like any other.
    hidden->hide();
    settingsLayout->addWidget(hidden);

    // Columns: passports and normalizations on the left, mode settings on the right.
    auto* left = new QWidget;
    left->setFixedWidth(kLeftColumnWidth);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(crane);
    leftLayout->addWidget(device);
    leftLayout->addWidget(normalizations, 1);

    auto* dataBox = groupBox("gbData", "ДАННЫЕ ПРИБОРА ВЕЛ-1");
    dataBox->setAlignment(Qt::AlignHCenter);
    dataBox->setStyleSheet("QGroupBox#gbData { font-weight: bold; }");
    auto* dataLayout = new QHBoxLayout(dataBox);
    dataLayout->addWidget(left);
    dataLayout->addWidget(settings, 1);

    auto* content = new QWidget;
    content->setMinimumSize(800, 540);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(dataBox);
    auto* scroll = named(new QScrollArea, "scrollBox");
    // The page scrolls to the control that takes the focus; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    m_writeStatus = named(new QLabel, "lWriteStatus");
    m_writeStatus->setAccessibleDescription("Ход записи");
    m_writeStatus->hide();
    m_writeProgress = named(new QProgressBar, "pbWrite");
    m_writeProgress->setAccessibleName("Ход записи");
    // Progress values: 0 for the backup, 1 to 3 for the block writes, and 4 to 6 for the
    // read-backs, as set by showWriteProgress.
    m_writeProgress->setRange(0, 7);  // backup, three writes, three read-backs
    m_writeProgress->hide();

    m_writeButton = named(new QPushButton("Записать данные в прибор"), "sBitBtn3");
    QFont bold = m_writeButton->font();
    bold.setBold(true);
    m_writeButton->setFont(bold);
    m_writeButton->setMinimumHeight(40);
    connect(m_writeButton, &QPushButton::clicked, this, &ParameterEditorWindow::writeToDevice);

    auto* central = new QWidget;
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    centralLayout->addWidget(scroll, 1);
    // The link's state, so a dead link shows without reading the caption.
    m_linkLine = new LinkStateLabel(m_exchanges.linkState(), QStringLiteral("Связь: "), nullptr,
                                    LinkStateLabel::Polling::OnDemand);
    auto* progressBar = new QHBoxLayout;
    progressBar->setContentsMargins(6, 2, 6, 2);
    progressBar->addWidget(m_linkLine);
    progressBar->addWidget(m_writeStatus, 1);
    progressBar->addWidget(m_writeProgress, 1);
    centralLayout->addLayout(progressBar);
    centralLayout->addWidget(m_writeButton);
    setCentralWidget(central);

    // The order matters: setBlockAvailable picks boxes by index, with 0 and 1 for the passport, 2
    // for calibration and 3 for settings.
    m_blockBoxes = {crane, device, normalizations, settings};
    connect(m_calibration, &QTreeWidget::itemChanged, this, &ParameterEditorWindow::updateMarks);
    // Writing stays off until a complete device load or a file open.
    setWritable(false);
}

// Creates a control for each table entry in this group, in table order. Each pair goes into
// m_controls, which fields, showValues, dateTexts and updateMarks all walk.
void ParameterEditorWindow::addFields(EditorGroup group, QFormLayout* form) {
    for (const FieldSpec& f : m_table) {
        if (f.group != group) continue;
        QWidget* control = buildControl(f);
        m_controls.emplace_back(&f, control);
        // Check boxes and radio groups carry their caption themselves.
        const bool captioned =
            !f.label.isEmpty() && f.kind != FieldKind::Flag && f.control != Control::Radio;
        if (captioned) {
            form->addRow(f.label, control);
            // The crane and the device both have "Зав. номер" and the like: a screen reader
            // hears the field's full name, which says whose it is.
            if (f.name != f.label) control->setAccessibleName(f.name);
        } else {
            form->addRow(control);
        }
        // An invisible row still has its control in m_controls, so its value is carried through.
        if (!f.visible) form->setRowVisible(control, false);
    }
}

// A radio field gets a box of buttons whose ids equal their item index. Every other field gets a
// control by kind. Each control is connected to updateMarks, so any change recolours the form.
QWidget* ParameterEditorWindow::buildControl(const FieldSpec& f) {
    const QByteArray name = f.objectName.toLatin1();
    if (f.control == Control::Radio) {
        auto* box = groupBox(name.constData(), QString());
        auto* layout = new QVBoxLayout(box);
        auto* choices = new QButtonGroup(box);
        for (int k = 0; k < f.items.size(); ++k) {
            auto* radio = new QRadioButton(f.items[k]);
            choices->addButton(radio, k);
            layout->addWidget(radio);
            connect(radio, &QRadioButton::toggled, this, &ParameterEditorWindow::updateMarks);
        }
        return box;
    }
    switch (f.kind) {
        case FieldKind::Text:
        case FieldKind::Year:
        case FieldKind::Firmware: {
            // A limit of zero or below means no designed length, so the edit falls back to 32767.
            QLineEdit* edit = textEdit(name.constData(), f.limits.max > 0 ? f.limits.max : 32767);
            // Firmware fields are always read-only.
            edit->setReadOnly(f.control == Control::ReadOnly || f.kind == FieldKind::Firmware);
            if (f.control == Control::Password) {
                // The password takes at most four digits and is shown masked.
                edit->setValidator(
                    new QRegularExpressionValidator(QRegularExpression("[0-9]{0,4}"), edit));
                edit->setEchoMode(QLineEdit::Password);
            }
            edit->setText(f.initial.toString());
            connect(edit, &QLineEdit::textChanged, this, &ParameterEditorWindow::updateMarks);
            return edit;
        }
        // Date edits start empty and are filled only by showValues.
        case FieldKind::Date: {
            QLineEdit* edit = dateEdit(name.constData());
            connect(edit, &QLineEdit::textChanged, this, &ParameterEditorWindow::updateMarks);
            return edit;
        }
        case FieldKind::Load: {
            auto* spin = named(new QDoubleSpinBox, name.constData());
            spin->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
            spin->setDecimals(1);
            spin->setSingleStep(1.0);
            // The range spans the largest finite float either way, so no float value is clamped
            // when shown.
            spin->setRange(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
            spin->setValue(f.initial.toDouble());
            spin->setMaximumWidth(160);
            connect(spin, &QDoubleSpinBox::valueChanged, this, &ParameterEditorWindow::updateMarks);
            return spin;
        }
        case FieldKind::Choice: {
            auto* combo = named(new QComboBox, name.constData());
            combo->addItems(f.items);
            combo->setCurrentIndex(f.initial.toInt());
            connect(combo, &QComboBox::currentIndexChanged, this,
                    &ParameterEditorWindow::updateMarks);
            return combo;
        }
        case FieldKind::Flag: {
            auto* box = named(new QCheckBox(f.label), name.constData());
            box->setChecked(f.initial.toBool());
            connect(box, &QCheckBox::toggled, this, &ParameterEditorWindow::updateMarks);
            return box;
        }
        // These kinds fall through to the integer spin box below, bounded by f.limits.
        case FieldKind::Number:
        case FieldKind::Unsigned:
        case FieldKind::Code:
            break;
    }
    QSpinBox* spin = spinEdit(name.constData(), f.limits.min, f.limits.max, f.initial.toInt());
    connect(spin, &QSpinBox::valueChanged, this, &ParameterEditorWindow::updateMarks);
    return spin;
}

// Starts from m_carried, then overwrites every controlled key and the two calibration cells, so
// the result covers every field the window holds.
FieldValues ParameterEditorWindow::fields() const {
    FieldValues values = m_carried;
    for (const auto& [f, control] : m_controls) {
        QVariant v;
        if (f->control == Control::Radio) {
            const auto* choices = control->findChild<QButtonGroup*>();
            v = choices->checkedId();  // -1 when none is checked
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            // A blank or impossible date text is collected as an invalid QDate.
            v = f->kind == FieldKind::Date ? QVariant(dateOf(edit)) : QVariant(edit->text());
        } else if (auto* loadSpin = qobject_cast<QDoubleSpinBox*>(control)) {
            v = loadSpin->value();
        } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            v = spin->value();
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            v = combo->currentIndex();
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            v = box->isChecked();
        }
        values.set(f->key, v);
    }
    // The cells go in as text, unparsed. checkFields refuses a cell that is not an integer.
    if (const QTreeWidgetItem* row = m_calibration->topLevelItem(0)) {
        values.set(kZeroKey, row->text(2));
        values.set(kFullKey, row->text(3));
    }
    return values;
}

// Decodes the block's bytes from m_record into a fresh value set through the free
// config::showBlock, then puts those values on screen.
void ParameterEditorWindow::showBlock(Block block) {
    FieldValues values(m_table);
    config::showBlock(block, blockBytes(m_record, block), values);
    showValues(block, values);
}

void ParameterEditorWindow::showValues(Block block, const FieldValues& values) {
    // While m_showing is set, each control's change signal skips updateMarks, so the marks are not
    // recomputed once per control.
    m_showing = true;
    // Carried fields of this block are stored so that fields() returns them unchanged.
    for (const FieldSpec& f : m_table) {
        if (f.block == block && f.group == EditorGroup::Carried)
            m_carried.set(f.key, values.value(f.key));
    }
    for (const auto& [f, control] : m_controls) {
        if (f->block != block) continue;
        const QVariant v = values.value(f->key);
        if (f->control == Control::Radio) {
            auto* choices = control->findChild<QButtonGroup*>();
            // An exclusive group cannot uncheck its last button.
            choices->setExclusive(false);
            // Example: v = 2 checks button 2 and clears the rest. A v of -1, or one out of range,
            // leaves every button unchecked.
            for (QAbstractButton* b : choices->buttons())
                b->setChecked(choices->id(b) == v.toInt());
            choices->setExclusive(true);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            if (f->kind == FieldKind::Date)
                edit->setText(dateText(v.toDate()));
            else if (f->kind == FieldKind::Year)
                setWholeText(edit, f->limits.max, v.toString());
            else
                edit->setText(v.toString());
        } else if (auto* loadSpin = qobject_cast<QDoubleSpinBox*>(control)) {
            loadSpin->setValue(v.toDouble());
        } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            spin->setValue(v.toInt());
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->setCurrentIndex(v.toInt());
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            box->setChecked(v.toBool());
        }
    }
    // The calibration table is rebuilt only when the calibration block is shown.
    if (block == Block::Calibration) showCalibrationRow(values);
    m_showing = false;
}

// Clearing first means a block without these keys leaves an empty table, not an earlier device's
// row.
void ParameterEditorWindow::showCalibrationRow(const FieldValues& values) {
    m_calibration->clear();
    if (values.has(kZeroKey) && values.has(kFullKey)) {
        const QString zero = values.text(kZeroKey);
        const QString full = values.text(kFullKey);
        // The last column is full minus zero. Example: zero 120 and full 3400 give 3280, and a
        // non-number cell counts as 0.
        auto* item = new QTreeWidgetItem({QString(text::kCalibrationMode) + "1",
                                          QString(text::kCalibrationSensor) + "1", zero, full,
                                          QString::number(full.toInt() - zero.toInt())});
        for (int col = 2; col < 5; ++col) item->setTextAlignment(col, Qt::AlignCenter);
        m_calibration->addTopLevelItem(item);
    }
    fitCalibrationColumns();
}

void ParameterEditorWindow::fitCalibrationColumns() {
    // The designed widths are the least; the font here may be wider than the one they were
    // measured in, and "Датчик №1" or АЦП - "100%" must not be cut.
    static constexpr int kDesigned[] = {75, 75, 80, 80, 65};
    const QAbstractItemView* view = m_calibration;
    for (int c = 0; c < 5; ++c) {
        // Takes the wider of the cell contents and the header caption.
        const int fit =
            std::max(view->sizeHintForColumn(c), m_calibration->header()->sectionSizeHint(c));
        m_calibration->setColumnWidth(c, std::max(kDesigned[c], fit));
    }
}

// Opens the edit panel filled from the selected row. With no row selected, nothing happens.
void ParameterEditorWindow::editSelectedRow() {
    const auto selected = m_calibration->selectedItems();
    if (selected.isEmpty()) return;
    const QTreeWidgetItem* row = selected.front();
    m_editPanel->show();
    m_editLabel->setText(row->text(0) + "   " + row->text(1));
    // A cell that is not an integer is loaded into the edit panel as 0.
    m_q0->setValue(row->text(2).toInt());
    m_q100->setValue(row->text(3).toInt());
}

void ParameterEditorWindow::applyEdit() {
    m_editPanel->hide();
    const auto selected = m_calibration->selectedItems();
    if (selected.isEmpty()) return;
    // setText emits itemChanged, which runs updateMarks and recolours the cell. fields() then
    // picks up the new text.
    selected.front()->setText(2, QString::number(m_q0->value()));
    selected.front()->setText(3, QString::number(m_q100->value()));
    fitCalibrationColumns();
}

// Zeroes the spin boxes. The next edit refills them from the row through editSelectedRow.
void ParameterEditorWindow::cancelEdit() {
    m_editPanel->hide();
    m_q0->setValue(0);
    m_q100->setValue(0);
}

// m_loading blocks a second load, and blocks writes, while the exchange runs. Each block is shown
// as soon as it arrives through the callback.
void ParameterEditorWindow::loadFromDevice() {
    if (m_loading) return;
    m_loading = true;
    m_writeButton->setEnabled(false);
    const LoadOutcome outcome =
        config::loadFromDevice(m_exchanges, m_record, [this](Block b) { showBlock(b); });
    m_loading = false;
    setWindowTitle(outcome.caption);
    if (outcome.beep) m_prompts.beep();
    // blocksLoaded counts blocks in this order. Example: a count of 2 resets and disables
    // calibration only.
    const Block order[] = {Block::Passport, Block::Settings, Block::Calibration};
    for (int i = 0; i < 3; ++i) {
        // A block this load did not bring must not keep another device's values on screen.
        if (i >= outcome.blocksLoaded) resetBlock(order[i]);
        setBlockAvailable(order[i], i < outcome.blocksLoaded);
    }
    // Refused marks from an earlier write attempt are dropped. Input is checked again only after
    // the next refused write.
    m_invalidKeys.clear();
    m_checkInput = false;
    // Runs after every block is shown or reset, so fields() holds exactly what the screen now
    // shows.
    m_session.loaded(outcome.complete(), fields());
    setWritable(outcome.complete());
    updateMarks();
    // A history event is recorded only for a complete load, and only when the host provides a
    // sink.
    if (HistorySink* history = m_host.history(); history && outcome.complete()) {
        history->record(configEvent("load", m_record));
    }
}

// Shows the table's default values, which also replaces that block's carried values.
void ParameterEditorWindow::resetBlock(Block block) {
    showValues(block, FieldValues(m_table));
}

// A block that did not load is greyed out, with a tooltip and a screen-reader description that say
// so.
void ParameterEditorWindow::setBlockAvailable(Block block, bool available) {
    QList<QGroupBox*> boxes;
    switch (block) {
        case Block::Passport:
            boxes = {m_blockBoxes[0], m_blockBoxes[1]};
            break;
        case Block::Calibration:
            boxes = {m_blockBoxes[2]};
            break;
        case Block::Settings:
            boxes = {m_blockBoxes[3]};
            break;
    }
    for (QGroupBox* box : boxes) {
        box->setEnabled(available);
        box->setToolTip(available ? QString() : QString(text::kNotLoaded));
        box->setAccessibleDescription(available ? QString() : QString(text::kNotLoaded));
    }
}

void ParameterEditorWindow::setWritable(bool writable) {
    m_writable = writable;
    // m_writable keeps the requested state, so setWritable(m_writable) restores the button once
    // writing or loading ends.
    m_writeButton->setEnabled(writable && !m_writing && !m_loading);
    m_writeButton->setToolTip(writable ? QString() : QString(text::kWriteUnavailable));
}

// Collects the raw text of each date edit, because the collected QDate cannot show what was typed.
DateTexts ParameterEditorWindow::dateTexts() const {
    DateTexts dates;
    for (const auto& [f, control] : m_controls) {
        if (f->kind == FieldKind::Date)
            dates.insert(f->key, qobject_cast<QLineEdit*>(control)->text());
    }
    return dates;
}

// Returns early when neither flag changed, so style sheets are not reapplied to every control on
// each keystroke.
void ParameterEditorWindow::markWidget(QWidget* widget, const QString& key) {
    const bool invalid = m_invalidKeys.contains(key);
    const bool changed = m_changedKeys.contains(key);
    if (widget->property("invalid").toBool() == invalid &&
        widget->property("changed").toBool() == changed) {
        return;
    }
    widget->setProperty("invalid", invalid);
    widget->setProperty("changed", changed);
    // Refused takes precedence over changed: red over yellow.
    const char* colour = invalid ? "#ffb3b3" : changed ? "#fff2a8" : nullptr;
    widget->setStyleSheet(colour ? QString("background-color: %1;").arg(colour) : QString());
    QString tip;
    if (changed) tip = QString(text::kWasValue).arg(m_wasValues.value(key));
    widget->setToolTip(tip);
}

// Change marks are rebuilt from the session's edits on every call. Refused marks are rebuilt only
// once a refused write has set m_checkInput.
void ParameterEditorWindow::updateMarks() {
    // m_marking stops re-entry when setBackground below emits itemChanged, which is connected to
    // this method.
    if (m_showing || m_marking) return;
    m_marking = true;
    const FieldValues now = fields();
    m_changedKeys.clear();
    m_wasValues.clear();
    for (const FieldChange& c : m_session.edits(now)) {
        m_changedKeys.insert(c.key);
        m_wasValues.insert(c.key, c.before);
    }
    if (m_checkInput) {
        m_invalidKeys.clear();
        for (const InvalidField& f : m_session.check(now, dateTexts())) m_invalidKeys.insert(f.key);
    }
    for (const auto& [f, control] : m_controls) markWidget(control, f->key);
    if (QTreeWidgetItem* row = m_calibration->topLevelItem(0)) {
        const std::pair<int, QString> cells[] = {{2, kZeroKey}, {3, kFullKey}};
        for (const auto& [column, key] : cells) {
            const bool invalid = m_invalidKeys.contains(key);
            const bool changed = m_changedKeys.contains(key);
            row->setBackground(column, invalid   ? QBrush(QColor("#ffb3b3"))
                                       : changed ? QBrush(QColor("#fff2a8"))
                                                 : QBrush());
            row->setToolTip(
                column, changed ? QString(text::kWasValue).arg(m_wasValues.value(key)) : QString());
        }
    }
    m_marking = false;
}

void ParameterEditorWindow::showWriteProgress(WriteStage stage, Block block) {
    static const char* const kWriting[] = {text::kWritingPassport, text::kWritingSettings,
                                           text::kWritingCalibration};
    static const char* const kChecking[] = {text::kCheckingPassport, text::kCheckingSettings,
                                            text::kCheckingCalibration};
    // Passport maps to 0, settings to 1, and any other block to 2.
    const int index = block == Block::Passport ? 0 : block == Block::Settings ? 1 : 2;
    switch (stage) {
        case WriteStage::Backup:
            m_writeStatus->setText(text::kWritingBackup);
            m_writeProgress->setValue(0);
            break;
        case WriteStage::Writing:
            m_writeStatus->setText(kWriting[index]);
            // Example: writing settings sets 2 of 7, and verifying calibration sets 6.
            m_writeProgress->setValue(1 + index);
            break;
        case WriteStage::Verifying:
            m_writeStatus->setText(kChecking[index]);
            m_writeProgress->setValue(4 + index);
            break;
    }
    m_writeStatus->show();
    m_writeProgress->show();
    emit writeProgressed(stage, block);
}

void ParameterEditorWindow::writeToDevice() {
    // Ignored while a write or load runs, and until a complete load or file open has made the form
    // writable.
    if (m_writing || m_loading || !m_writable) return;
    const FieldValues current = fields();
    const auto invalid = m_session.check(current, dateTexts());
    m_invalidKeys.clear();
    for (const InvalidField& f : invalid) m_invalidKeys.insert(f.key);
    // After a refusal, refused marks follow each edit until the input passes.
    m_checkInput = !invalid.empty();
    updateMarks();
    if (!invalid.empty()) {
        QStringList lines{text::kInputRefused};
        for (const InvalidField& f : invalid) lines << f.message;
        m_prompts.error(this, lines.join('\n'));
        return;
    }

    // What is confirmed is what is sent: the blocks are collected once, here.
    const auto plan = m_session.plan(current);
    if (!plan) {
        m_prompts.error(this, plan.reason());
        return;
    }
    // The question is asked when the host wants every write confirmed or when the plan changes
    // something. An unchanged write with confirmation off goes ahead without asking.
    if ((m_host.confirmWrites() || !plan->changes.empty()) &&
        !m_prompts.question(this, text::kConfirmTitle,
                            QString(text::kConfirmWrite) + "\n\n" + formatChanges(plan->changes))) {
        return;
    }

    // Held until the write ends, even when the window closes meanwhile: nothing else may put
    // its frames between the parts of a block write. It nests on the window's own lease.
    link::LinkLease lease(m_host.linkGuard(), this);
    if (!lease.ok()) {
        m_prompts.error(this, text::kLinkBusy);
        return;
    }
    // One writer per device between processes too (a vel-cli restore, another window).
    const auto deviceLock = DeviceWriteLock::acquireIfKnown(m_host.deviceAddress());
    if (!deviceLock) {
        m_prompts.error(this, deviceLock.reason() + ". В прибор ничего не отправлено.");
        return;
    }
    // The pauses let input through; a second write must not interleave with this one.
    m_writing = true;
    m_writeButton->setEnabled(false);
    // The write takes the backup folder under the data folder, the time from m_files, the pause
    // and the history sink. It reports each stage to showWriteProgress.
    const WriteReport report = m_session.write(
        *plan, current,
        {m_host.dataFolder() + "backup/", m_files.now(), m_writePause->value(), m_host.history()},
        [this](WriteStage stage, Block block) { showWriteProgress(stage, block); });
    m_writing = false;
    m_writeStatus->hide();
    m_writeProgress->hide();

    // Re-enables the button now that m_writing is false.
    setWritable(m_writable);
    updateMarks();
    if (report.ok())
        m_prompts.information(this, report.message());
    else
        m_prompts.error(this, report.message());
    // A load requested by showEvent during the write runs now, unless the window has since closed.
    if (m_loadAfterWrite) {
        m_loadAfterWrite = false;
        if (isVisible()) loadFromDevice();
    }
}

void ParameterEditorWindow::saveToFile() {
    if (const auto saved = m_files.save(fields(), m_host.programFolder()); !saved)
        m_prompts.error(this, saved.reason());
}

void ParameterEditorWindow::loadFromFile() {
    // The image is cleared before the dialog opens, so a cancelled open also leaves it empty.
    m_files.image().clear();
    const QString path = m_prompts.openFile(this, text::kFileFilter);
    if (path.isEmpty()) return;
    if (Done loaded = m_files.load(path); !loaded) {
        m_prompts.error(this, loaded.reason());
        return;
    }
    // All three blocks come from the file and are enabled, whatever the last device load brought.
    showBlock(Block::Passport);
    showBlock(Block::Settings);
    showBlock(Block::Calibration);
    for (Block b : {Block::Passport, Block::Settings, Block::Calibration}) {
        setBlockAvailable(b, true);
    }
    // Compared with the device as last loaded; with no good load, with the file alone.
    m_session.fileOpened(fields());
    m_invalidKeys.clear();
    m_checkInput = false;
    // An opened file always makes the form writable.
    setWritable(true);
    updateMarks();
}

// Reads the file into a separate record, leaving m_record and the form untouched, and reports its
// differences from the form as text.
void ParameterEditorWindow::compareWithFile() {
    const QString path = m_prompts.openFile(this, text::kFileFilter);
    if (path.isEmpty()) return;
    ConfigFileImage image;
    if (Done read = readFilePrefix(path, image.bytes); !read) {
        m_prompts.error(this, read.reason());
        return;
    }
    ConfigRecord fromFile;
    image.extract(fromFile);
    const FieldValues theirs = showRecord(fromFile, m_table);
    m_prompts.information(this, QString(text::kCompareHeader).arg(QDir::toNativeSeparators(path)) +
                                    "\n\n" + formatChanges(diff(fields(), theirs)));
}

void ParameterEditorWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous()) return;  // a restore from minimised is not an opening
    // Reopened while an earlier write is still pausing: read once that write is done.
    if (m_writing) {
        m_loadAfterWrite = true;
        return;
    }
    loadFromDevice();
}

bool ParameterEditorWindow::mayDiscardEdits() {
    // With no changed fields, nothing would be lost, so no question is asked.
    if (m_changedKeys.isEmpty()) return true;
    return m_prompts.question(
        this, QStringLiteral("Внимание!"),
        QStringLiteral("Изменено полей: %1. Изменения не записаны в прибор и не сохранены в файл.\n"
                       "Отказаться от них?")
            .arg(m_changedKeys.size()));
}

void ParameterEditorWindow::reloadAsked() {
    // Does nothing during a write or load, or when the user keeps the edits.
    if (m_writing || m_loading || !mayDiscardEdits()) return;
    loadFromDevice();
}

void ParameterEditorWindow::closeEvent(QCloseEvent* event) {
    // The user closing the window with edits is asked; a disconnect closes it without asking.
    if (isVisible() && m_host.isConnected() && !mayDiscardEdits()) {
        event->ignore();
        return;
    }
    // Resets the calibration edit panel, so the next opening starts without a half-done edit.
    m_editPanel->hide();
    m_q0->setValue(0);
    m_q100->setValue(0);
    QMainWindow::closeEvent(event);
    // closed is emitted only when the close is accepted.
    emit closed();
}

}  // namespace vel::config
