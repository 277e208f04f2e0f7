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
    LinkStateLabel(link::LinkState* state, QString prefix, QWidget* parent = nullptr);

  private:
    void refresh();

    link::LinkState* m_state;
    QString m_prefix;
};

}  // namespace vel
