#include "manager/protocol/LeftRoomCheck.h"

#include <unistd.h>

#include <system_error>
#include <utility>

#include "platform/SelfProcess.h"
#include "platform/SocketOwner.h"

LeftRoomCheck::~LeftRoomCheck() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_worker.joinable()) {
        _worker.join();
    }
}

bool LeftRoomCheck::ask(Hello hello) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_waiting.size() >= kMaxWaiting) {
        return false;
    }
    if (!_worker.joinable()) {
        try {
            _worker = std::thread(&LeftRoomCheck::run, this);
        } catch (const std::system_error&) {
            return false;  // no thread to check with: the hello is refused like an unchecked one
        }
    }
    _waiting.push_back(std::move(hello));
    _wake.notify_one();
    return true;
}

std::vector<LeftRoomCheck::Verdict> LeftRoomCheck::takeVerdicts() {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<Verdict> verdicts;
    verdicts.swap(_verdicts);
    return verdicts;
}

void LeftRoomCheck::run() {
    const auto spacing = std::chrono::milliseconds(1000 / kChecksPerSecond);
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [&] { return _stopping || !_waiting.empty(); });
        if (_stopping) {
            return;
        }
        Verdict verdict;
        verdict.hello = std::move(_waiting.front());
        _waiting.pop_front();
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        verdict.process = connectingRoom(verdict.hello.near, verdict.hello.far);
        lock.lock();
        _verdicts.push_back(std::move(verdict));
        // The pace holds however the hellos come.
        _wake.wait_until(lock, started + spacing, [&] { return _stopping; });
    }
}

std::unique_ptr<platform::ProcessHandle> LeftRoomCheck::connectingRoom(const sockaddr_in& near,
                                                                       const sockaddr_in& far) {
    ino_t farSocket = 0;
    if (!platform::tcpSocketInode(far, near, &farSocket)) {
        return nullptr;
    }
    const std::vector<pid_t> holders = platform::copiesOfThisProgramAloneHoldingSocket(farSocket);
    if (holders.empty() || holders.front() == getpid()) {
        return nullptr;
    }
    // Checked again once the handle is taken, so the process held is the process checked.
    auto handle =
        std::make_unique<platform::ProcessHandle>(platform::ProcessHandle::open(holders.front()));
    if (!handle->valid() || !platform::runsThisProgramAsThisUser(handle->pid()) ||
        !platform::holdsSocket(handle->pid(), farSocket) || !handle->isRunning()) {
        return nullptr;
    }
    return handle;
}
