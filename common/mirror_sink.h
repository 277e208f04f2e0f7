#pragma once

#include <QByteArray>

namespace vel {

// Announces a user action to the optional local observer. Never fails visibly, never blocks.
class MirrorSink {
  public:
    virtual ~MirrorSink() = default;
    virtual void send(const QByteArray& word) = 0;
};

}  // namespace vel
