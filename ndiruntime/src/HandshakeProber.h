#pragma once

#include "SourceChoice.h"
#include "SourceRecord.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace ndirt {

class Reachability;

// Asks a source's announced address whether it is that source: a hello that
// wants only the reply (wire::kAnswerOnly), on a thread of its own, a few at a
// time, each within kDeadlineMs. Verdicts are kept a while, the questions
// waiting are bounded, and every answer is reported to `reachability`.
class HandshakeProber
{
public:
    explicit HandshakeProber(Reachability &reachability);
    ~HandshakeProber();
    HandshakeProber(const HandshakeProber &) = delete;
    HandshakeProber &operator=(const HandshakeProber &) = delete;

    static constexpr int kDeadlineMs = 1000;
    static constexpr size_t kParallel = 8;
    static constexpr size_t kMaxWaiting = 128;
    static constexpr size_t kMaxVerdicts = 1024;
    // A verdict is asked again after these (and is used meanwhile).
    static constexpr auto kAnswersKept = std::chrono::seconds(30);
    static constexpr auto kFailsKept = std::chrono::seconds(10);

    // The latest verdict on the record's address and sender name; Unknown when
    // there is none yet. Asks (again) when there is none or it is old.
    Reach verdict(const SourceRecord &record);
    // Asks now unless a question for it waits already (or the queue is full).
    void ask(const SourceRecord &record);

private:
    struct Verdict
    {
        Reach reach = Reach::Unknown;
        std::chrono::steady_clock::time_point at{};
    };
    struct Probe;

    void askLocked(const SourceRecord &record);
    void run();
    void settle(const std::string &key, bool answered);

    Reachability &m_reachability;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
    std::deque<SourceRecord> m_waiting;
    // Waiting or under way.
    std::set<std::string> m_asked;
    std::map<std::string, Verdict> m_verdicts;
};

} // namespace ndirt
