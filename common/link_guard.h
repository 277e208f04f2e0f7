#pragma once

#include <QString>

namespace vel {

// One owner of the device link at a time: a device window while it is open, a write that
// outlives its window, the service-mode entry. Leases of the same owner nest.
class LinkGuard {
  public:
    bool acquire(const QString& owner) {
        if (m_count > 0 && owner != m_owner) return false;
        m_owner = owner;
        ++m_count;
        return true;
    }
    void release(const QString& owner) {
        if (m_count > 0 && owner == m_owner && --m_count == 0) m_owner.clear();
    }
    bool held() const { return m_count > 0; }
    QString owner() const { return m_owner; }

  private:
    QString m_owner;
    int m_count = 0;
};

// Holds the link for one scope; ok() is false when someone else owns it.
class LinkLease {
  public:
    LinkLease(LinkGuard& guard, QString owner) : m_guard(guard), m_owner(std::move(owner)) {
        m_ok = m_guard.acquire(m_owner);
    }
    ~LinkLease() {
        if (m_ok) m_guard.release(m_owner);
    }
    LinkLease(const LinkLease&) = delete;
    LinkLease& operator=(const LinkLease&) = delete;
    bool ok() const { return m_ok; }

  private:
    LinkGuard& m_guard;
    QString m_owner;
    bool m_ok = false;
};

}  // namespace vel
