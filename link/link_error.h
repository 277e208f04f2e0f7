#pragma once

#include <stdexcept>
#include <string>

namespace vel::link {

// Every failed exchange surfaces as one of these; windows catch it around a whole sequence.
class LinkError : public std::runtime_error {
  public:
    enum class Kind {
        Timeout,        // no byte arrived within the read timeout
        Closed,         // the peer closed or reset the connection, or it was never open
        ConnectFailed,  // refused, unreachable, or the connect wait ran out
        Io,             // any other socket error
        Busy,           // refused: another exchange on the same link is waiting for its reply
    };

    // What a message tells apart within a kind.
    enum class Detail {
        None,
        Reset,       // Closed: the peer reset the connection rather than closing it
        Incomplete,  // Timeout: bytes kept coming, but the whole reply missed its bound
    };

    LinkError(Kind kind, const std::string& what, Detail detail = Detail::None)
        : std::runtime_error(what), m_kind(kind), m_detail(detail) {}
    Kind kind() const { return m_kind; }
    Detail detail() const { return m_detail; }

  private:
    Kind m_kind;
    Detail m_detail;
};

}  // namespace vel::link
