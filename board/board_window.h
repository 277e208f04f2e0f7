#pragma once

#include <QLocale>
#include <QWidget>

#include "board/board_logic.h"

class QFrame;
class QLabel;
class QSplitter;
class QTimer;
class QToolButton;

namespace vel::link {
class Exchanges;
}

namespace vel::board {

class AlarmPlayer;

// TfTablo: the full-screen display board. Polls the device every half second, shows indicator 1
// in large digits coloured by the worse load, and sounds the alarm.
class BoardWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPollMs = 500;
    static inline const QString kNoLink = QStringLiteral("НЕТ СВЯЗИ");
    static inline const QString kNoSoundDevice = QStringLiteral("Нет звукового устройства");

    BoardWindow(link::Exchanges& exchanges, monitoring::StatusRecord& status, AlarmPlayer& alarm,
                QWidget* parent = nullptr);

    void setLocale(const QLocale& locale) { m_locale = locale; }
    bool pollArmed() const { return m_armed; }
    BoardLogic& logic() { return m_logic; }
    // One poll tick, as the timer runs it.
    void pollTick();

  signals:
    void closed();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildUi();
    void arm();
    void indicatorPressed(QLabel* indicator, Qt::MouseButton button);
    void updateSoundButton();
    void fitFont(QLabel* indicator);
    void showIndicator(const QString& text, const QColor& colour);
    void showNoLink();

    link::Exchanges& m_exchanges;
    monitoring::StatusRecord& m_status;
    AlarmPlayer& m_alarm;
    BoardLogic m_logic;
    QLocale m_locale = QLocale::system();
    // The designed heights of the two indicators, kept as shares of any window.
    static constexpr int kFirstShare = 434, kSecondShare = 166;
    bool m_splitMoved = false;  // the user has moved the handle: their split stays
    bool m_armed = false;
    bool m_lastExchangeFailed = false;

    QSplitter* m_sSplitter1 = nullptr;
    QFrame* m_sPanel1 = nullptr;
    QFrame* m_sPanel2 = nullptr;
    QFrame* m_sPanel3 = nullptr;
    QLabel* m_firstInd = nullptr;
    QLabel* m_secondInd = nullptr;
    QToolButton* m_sSpeedButton1 = nullptr;
    QToolButton* m_bSound = nullptr;
    QTimer* m_timer1 = nullptr;
};

}  // namespace vel::board
