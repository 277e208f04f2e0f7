#pragma once

// What a benchmark of the tool's windows puts in place of the main window: a host that is
// always connected and a prompt that answers nothing (errors go to standard error).
#include <QString>
#include <cstdio>

#include "common/host.h"
#include "link/link_lease.h"
#include "ui/prompts.h"

namespace vel::bench {

class WindowHost : public Host {
  public:
    WindowHost(QString programFolder, QString dataFolder, int pollIntervalMs)
        : m_program(std::move(programFolder)),
          m_data(std::move(dataFolder)),
          m_interval(pollIntervalMs) {}
    void send(const QByteArray&) override {}
    bool confirmWrites() const override { return false; }
    int pollIntervalMs() const override { return m_interval; }
    QString programFolder() const override { return m_program; }
    QString dataFolder() const override { return m_data; }
    bool isConnected() const override { return true; }
    void lockButtons() override {}
    void startLockTimer() override {}
    void connectButtonAction() override {}
    link::LinkGuard& linkGuard() override { return m_guard; }

  private:
    QString m_program, m_data;
    int m_interval;
    link::LinkGuard m_guard;
};

class SilentPrompts : public Prompts {
  public:
    void information(QWidget*, const QString&) override {}
    void error(QWidget*, const QString& text) override {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    }
    bool question(QWidget*, const QString&, const QString&) override { return false; }
    QString openFile(QWidget*, const QString&) override { return {}; }
    void beep() override {}
};

}  // namespace vel::bench
