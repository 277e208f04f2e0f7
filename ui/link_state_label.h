#pragma once

#include <QLabel>

namespace vel::link {
class LinkState;
}

namespace vel {

// A status line with the link's state, refreshed on every change and once a second for the age
// of the last good reply. Shows nothing without a link state.
class LinkStateLabel : public QLabel {
    Q_OBJECT
  public:
    // Whether the window beside the line polls the device. One that only talks to it when asked
    // (the editor) says the link is open and how long ago the last exchange was: a growing age
    // is no alarm there.
    enum class Polling { Continuous, OnDemand };

    LinkStateLabel(link::LinkState* state, QString prefix, QWidget* parent = nullptr,
                   Polling polling = Polling::Continuous);

    void refresh();

  private:
    link::LinkState* m_state;
    QString m_prefix;
    Polling m_polling;
};

}  // namespace vel
