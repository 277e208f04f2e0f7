#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "link/link_lease.h"

namespace vel {

using link::LinkGuard;

// Transitional, until the configuration editor names its owner by object (`LinkLease(guard,
// this)`); everything else uses link::LinkLease. A lease for an owner given by object name nests
// on the holder of that name, or takes a free link for an object of that name of its own.
namespace detail {
struct NamedOwner {
    NamedOwner() = default;
    NamedOwner(const LinkGuard& guard, const QString& name) {
        if (const QObject* holder = guard.holder()) {
            if (holder->objectName() == name) owner = holder;
            return;
        }
        standIn = std::make_unique<QObject>();
        standIn->setObjectName(name);
        owner = standIn.get();
    }
    std::unique_ptr<QObject> standIn;
    const QObject* owner = nullptr;
};
}  // namespace detail

class LinkLease : private detail::NamedOwner, public link::LinkLease {
  public:
    using link::LinkLease::LinkLease;
    LinkLease(LinkGuard& guard, const QString& ownerName)
        : detail::NamedOwner(guard, ownerName), link::LinkLease(guard, owner) {}
};

}  // namespace vel
