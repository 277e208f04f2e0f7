#pragma once

#include <QMetaObject>
#include <QObject>

namespace vel::link {

// One owner of the device link at a time: a device window while it is open, a write that
// outlives its window, the service-mode entry. Owners are objects compared by identity, so two
// owners never become one by sharing a name; leases of the same owner nest.
class LinkGuard : public QObject {
    Q_OBJECT
  public:
    explicit LinkGuard(QObject* parent = nullptr);

    // Takes the link for `owner`, or nests a further lease when `owner` holds it already. False
    // (and nothing changes) when another owner holds it or `owner` is null.
    bool acquire(const QObject* owner);
    // Gives back one lease of `owner`; nothing when `owner` does not hold the link.
    void release(const QObject* owner);

    bool held() const { return m_count > 0; }
    bool heldBy(const QObject* owner) const { return held() && owner == m_holder; }
    // The owner holding the link, null when it is free.
    const QObject* holder() const { return m_holder; }
    // How many leases the holder has taken and not given back.
    int depth() const { return m_count; }

  signals:
    // The link passed to `holder`, or became free (null). Not raised for a nested lease.
    void holderChanged(const QObject* holder);

  private:
    void setHolder(const QObject* holder);

    const QObject* m_holder = nullptr;
    int m_count = 0;
    // A holder destroyed with leases still taken frees the link: otherwise nothing could
    // ever take it again, and a new object at the same address would pass for the holder.
    QMetaObject::Connection m_holderGone;
};

// Holds the link for one scope; ok() is false when another owner holds it.
class LinkLease {
  public:
    LinkLease(LinkGuard& guard, const QObject* owner) : m_guard(guard), m_owner(owner) {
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
    const QObject* m_owner;
    bool m_ok = false;
};

}  // namespace vel::link
