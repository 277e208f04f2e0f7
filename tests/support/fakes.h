#pragma once

#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/host.h"
#include "link/frames.h"
#include "link/link_error.h"
#include "link/pause.h"
#include "link/transport.h"
#include "ui/prompts.h"

namespace vel::test {

// One ordered record of what the fakes saw: "write 0B 03 ...", "read 32", "discard", "pause 50".
struct EventLog {
    std::vector<std::string> events;
    void add(std::string e) { events.push_back(std::move(e)); }
};

std::string hexBytes(std::span<const std::uint8_t> bytes);
std::string hexBytes(const QByteArray& bytes);

// A device link with no real waiting: replies are queued bytes; a read that finds too few
// bytes fails at once with a timeout.
class FakeTransport : public link::Transport {
  public:
    explicit FakeTransport(EventLog* log = nullptr) : m_log(log) {}

    void write(std::span<const std::uint8_t> bytes) override;
    void readExact(std::span<std::uint8_t> dest) override;
    void discardInput() override;
    bool isOpen() const override { return open; }

    void push(std::span<const std::uint8_t> bytes) {
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
    void push(std::initializer_list<std::uint8_t> bytes) { input.insert(input.end(), bytes); }

    bool open = true;
    std::deque<std::uint8_t> input;
    std::vector<link::Bytes> writes;
    int discards = 0;
    // Called after every write; may queue a reply or change the fake.
    std::function<void(FakeTransport&, std::span<const std::uint8_t>)> onWrite;
    // When set, the next read fails with this kind.
    std::optional<link::LinkError::Kind> failNextRead;

  private:
    EventLog* m_log;
};

// Records pauses and may act inside one, as a user clicking during a pause would.
class FakePause : public link::Pause {
  public:
    explicit FakePause(EventLog* log = nullptr) : m_log(log) {}
    void pause(int ms) override;

    std::vector<int> pauses;
    std::function<void(int ms)> during;

  private:
    EventLog* m_log;
};

class FakePrompts : public Prompts {
  public:
    void information(QWidget*, const QString& text) override { informations << text; }
    void error(QWidget*, const QString& text) override { errors << text; }
    bool question(QWidget*, const QString& title, const QString& text) override {
        questions << title + "|" + text;
        if (onQuestion) onQuestion();
        if (!answers.empty()) {
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return answerYes;
    }
    QString openFile(QWidget*, const QString& filter) override {
        filters << filter;
        return fileToOpen;
    }
    QString saveFile(QWidget*, const QString& filter, const QString& suggested) override {
        filters << filter;
        suggestions << suggested;
        return cancelSave ? QString() : (fileToSave.isEmpty() ? suggested : fileToSave);
    }
    std::optional<QString> text(QWidget*, const QString& title, const QString& label) override {
        textsAsked << title + "|" + label;
        return textAnswer;
    }
    std::optional<int> choose(QWidget*, const QString& title, const QString& label,
                              const QStringList& items) override {
        choices << title + "|" + label + "|" + items.join("|");
        return choice;
    }
    void beep() override { ++beeps; }

    QStringList choices;
    std::optional<int> choice = 0;  // none: cancelled
    QStringList informations, errors, questions, filters, textsAsked;
    std::optional<QString> textAnswer = QString();  // none: cancelled
    bool answerYes = true;
    std::deque<bool> answers;          // taken first, one per question; then answerYes
    std::function<void()> onQuestion;  // runs while a question is open
    QString fileToOpen;
    QString fileToSave;  // empty: the suggested name
    bool cancelSave = false;
    QStringList suggestions;
    int beeps = 0;
};

class FakeHost : public Host {
  public:
    void send(const QByteArray& word) override { words << QString::fromLatin1(word); }
    bool confirmWrites() const override { return confirm; }
    int pollIntervalMs() const override { return interval; }
    QString programFolder() const override { return folder; }
    QString dataFolder() const override { return folder + "data/"; }
    bool isConnected() const override { return connected; }
    QString deviceAddress() const override { return address; }
    void lockButtons() override { ++locks; }
    void startLockTimer() override { ++lockTimers; }
    void connectButtonAction() override { ++connectActions; }
    link::LinkGuard& linkGuard() override { return guard; }
    QString technicianName() const override { return technician; }
    QString windowStateFile() const override { return stateFile; }
    HistorySink* history() override { return historySink; }

    QStringList words;
    bool confirm = true;
    int interval = 300;
    QString stateFile;  // empty: windows remember nothing
    QString folder;
    bool connected = true;
    QString address;  // the device's "host:port"; empty: no write lock is taken
    int locks = 0, lockTimers = 0, connectActions = 0;
    link::LinkGuard guard;
    QString technician;
    HistorySink* historySink = nullptr;  // none: the tool keeps no history
};

// What the tool told the history, in order.
struct RecordingHistory : HistorySink {
    std::vector<HistoryEvent> events;
    void record(const HistoryEvent& e) override { events.push_back(e); }
};

}  // namespace vel::test
