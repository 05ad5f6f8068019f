#pragma once

#include "NdiApi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Raw sinks: in-process consumers called on the receive thread for every
// captured frame, with the runtime's own descriptors (valid during the call).
using RawVideoCallback = std::function<void(const ndi::VideoFrame *)>;
using RawAudioCallback = std::function<void(const ndi::AudioFrame *)>;

// The raw sinks of one receiver. Shared with the subscriptions, so that a
// subscription may outlive its receiver. Callbacks are copied out under the
// lock and called without it: a callback removed meanwhile may still finish
// its call in progress.
class RawSinks
{
public:
    uint64_t add(RawVideoCallback video, RawAudioCallback audio);
    void remove(uint64_t id);
    int count() const;
    void videoCallbacks(std::vector<RawVideoCallback> &out) const;
    void audioCallbacks(std::vector<RawAudioCallback> &out) const;

private:
    mutable std::mutex m_mutex;
    uint64_t m_next = 0;
    std::map<uint64_t, std::pair<RawVideoCallback, RawAudioCallback>> m_sinks;
};
