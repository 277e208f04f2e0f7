/*
 * Counts nested leases of one holder and frees the link when the count reaches zero or the holder
 * is destroyed.
 */
#include "link/link_lease.h"

namespace vel::link {

LinkGuard::LinkGuard(QObject* parent) : QObject(parent) {}

bool LinkGuard::acquire(const QObject* owner) {
    if (!owner || (held() && owner != m_holder)) return false;
    ++m_count;
    if (m_count == 1) setHolder(owner);
    return true;
}

void LinkGuard::release(const QObject* owner) {
    if (!heldBy(owner)) return;
    if (--m_count == 0) setHolder(nullptr);
}

void LinkGuard::setHolder(const QObject* holder) {
    // Dropping the old watch first keeps a former holder's destruction from freeing the link under
    // a new one.
    disconnect(m_holderGone);
    m_holder = holder;
    if (holder) {
        m_holderGone = connect(holder, &QObject::destroyed, this, [this] {
            m_count = 0;
            setHolder(nullptr);
        });
    }
    emit holderChanged(holder);
}

}  // namespace vel::link
