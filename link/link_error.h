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
    };

    LinkError(Kind kind, const std::string& what) : std::runtime_error(what), m_kind(kind) {}
    Kind kind() const { return m_kind; }

  private:
    Kind m_kind;
};

}  // namespace vel::link
