#pragma once

#include <atomic>

// Wakes a worker out of poll(): once raised, its descriptor stays readable until reset().
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    void reset();
    bool raised() const { return m_raised.load(); }
    int fd() const { return m_pipe[0]; }

private:
    int m_pipe[2] = {-1, -1};
    std::atomic<bool> m_raised{false};
};
