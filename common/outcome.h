#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace vel {

// Why something did not happen: a Russian sentence as the user reads it, and what it concerns
// (a file path, a block name), kept apart so a caller can place or log it without parsing.
struct Failure {
    QString reason;
    QString subject;

    bool operator==(const Failure&) const = default;
};

// How an operation went: its value, or the failure that stopped it. The one way the tool's
// Qt Core code reports an outcome; [[nodiscard]] so that no failure is dropped unread.
template <typename T = void>
class [[nodiscard]] Outcome {
  public:
    Outcome(T value) : m_state(std::move(value)) {}  // NOLINT: implicit by design
    Outcome(Failure failure) : m_state(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(m_state); }
    T& value() & { return std::get<T>(m_state); }
    T&& value() && { return std::get<T>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }

    const Failure& failure() const { return std::get<Failure>(m_state); }
    // Empty when the operation succeeded.
    QString reason() const { return ok() ? QString() : failure().reason; }

  private:
    std::variant<T, Failure> m_state;
};

template <>
class [[nodiscard]] Outcome<void> {
  public:
    Outcome() = default;
    Outcome(Failure failure) : m_failure(std::move(failure)) {}

    bool ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return ok(); }

    const Failure& failure() const { return *m_failure; }
    QString reason() const { return ok() ? QString() : m_failure->reason; }

  private:
    std::optional<Failure> m_failure;
};

using Done = Outcome<void>;

inline Failure fail(QString reason, QString subject = {}) {
    return Failure{std::move(reason), std::move(subject)};
}

}  // namespace vel
