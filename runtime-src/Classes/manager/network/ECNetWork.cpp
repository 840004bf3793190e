#include "manager/network/ECNetWork.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>
#include <vector>

#include "base/CCLog.h"
#include "manager/network/LinkSocket.h"
#include "manager/network/PacketHeader.h"

namespace {

constexpr int kThreadStartAttempts = 1000;

void passPause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Thread creation can fail for a while under pressure; retry with a pause, within a bound.
template <typename Entry>
std::thread startWorker(Entry entry, NetworkBase* self) {
    for (int attempt = 0; attempt < kThreadStartAttempts; ++attempt) {
        try {
            return std::thread(entry, self);
        } catch (const std::system_error&) {
            passPause();
        }
    }
    cocos2d::log("link: could not start a worker thread");
    // An empty thread object is not joinable, so stopThreads() passes over it.
    return std::thread();
}

}  // namespace

NetworkBase::NetworkBase(const char* /*name*/) {}

NetworkBase::~NetworkBase() {
    stopThreadsForDestruction();
}

void NetworkBase::stopThreadsForDestruction() {
    if (!onWorkerThread()) {
        stopThreads();
    }
}

int NetworkBase::pushSendPacket(NetWorkRawDataPtr packet) {
    return _sendList.push(std::move(packet));
}

bool NetworkBase::popRecvPacket(NetWorkRawDataPtr& out) {
    return _recvList.popNextConnection(out);
}

bool NetworkBase::popNetEvent(tagENVC_NETWORK_MSG& out) {
    return _eventList.pop(out);
}

int NetworkBase::getStatus() {
    // Reading and resetting are one atomic step, so each status is reported once and one set at
    // the same moment by another thread is not lost.
    return _status.exchange(NET_OK);
}

void NetworkBase::setStatus(int value) {
    _status.store(value);
}

int NetworkBase::startThreads() {
    // Assigning to a std::thread that is still joinable ends the process, so the old threads must
    // be joined before the new ones are stored.
    stopThreads();  // threads that ended by themselves are joined first
    _stopFlag.store(false);
    _recvThread = startWorker(&NetworkBase::receiveThreadMain, this);
    _sendThread = startWorker(&NetworkBase::sendThreadMain, this);
    return NET_OK;
}

int NetworkBase::stopThreads() {
    if (onWorkerThread()) {
        return NET_FAIL;  // a thread cannot join itself
    }
    // The loops look at the flag between steps, so each join waits for the step in progress.
    _stopFlag.store(true);
    if (_recvThread.joinable()) {
        _recvThread.join();
    }
    if (_sendThread.joinable()) {
        _sendThread.join();
    }
    // The flag only ends running loops; steps called without threads must not see it.
    _stopFlag.store(false);
    return NET_OK;
}

bool NetworkBase::onWorkerThread() const {
    auto self = std::this_thread::get_id();
    // A thread object that was never started or is already joined has the id of no thread, so it
    // matches no caller.
    return self == _recvThread.get_id() || self == _sendThread.get_id();
}

int NetworkBase::waitReadable(int fd) {
    return linksocket::waitReady(fd, POLLIN, linksocket::kReadyWaitUs) ? NET_OK : NET_NOT_READY;
}

int NetworkBase::waitWritable(int fd) {
    return linksocket::waitReady(fd, POLLOUT, linksocket::kReadyWaitUs) ? NET_OK : NET_NOT_READY;
}

bool NetworkBase::isOwnSocket(int32_t /*sock*/) {
    return false;
}

int NetworkBase::descriptorOf(int32_t /*sock*/) {
    return -1;
}

void NetworkBase::heartbeat() {}

bool NetworkBase::popSendPacket(NetWorkRawDataPtr& out) {
    return _sendList.pop(out);
}

int NetworkBase::pushRecvPacket(NetWorkRawDataPtr packet) {
    return _recvList.push(std::move(packet));
}

int NetworkBase::pushNetEvent(int32_t sock, int event, int isListener, const std::string& ip,
                              int port, int extra) {
    tagENVC_NETWORK_MSG message;
    message.isListener = isListener;
    message.extra = extra;
    message.event = event;
    message.sock = sock;
    // Event times are whole seconds of the system clock.
    message.time = static_cast<int64_t>(std::time(nullptr));
    message.ip = ip;
    message.port = port;
    _eventList.push(std::move(message));
    return NET_OK;
}

int NetworkBase::sendStep() {
    if (_pending.empty()) {
        // The packets that wait leave together, so that a stream of small ones is not paced
        // by the pass.
        NetWorkRawDataPtr packet;
        bool popped = false;
        while (_pending.waiting() < kSendBatchBytes && !popSendPacket(packet)) {
            popped = true;
            if (!isOwnSocket(packet->sock)) {
                continue;  // made for a connection that is gone
            }
            if (_pending.empty() && static_cast<size_t>(packet->len) >= kSendBatchBytes) {
                const int32_t sock = packet->sock;
                _pending.take(sock, std::move(packet));
                break;
            }
            _pending.append(packet->sock, packet->data.get(), static_cast<size_t>(packet->len));
        }
        if (!popped) {
            return NET_NOTHING_TO_SEND;
        }
        if (_pending.empty()) {
            return NET_FAIL;
        }
    }
    return sendBehindWaiting(_pending.sock(), nullptr, 0);
}

int NetworkBase::sendBehindWaiting(int32_t sock, const char* bytes, size_t n) {
    if (n > 0) {
        _pending.append(sock, bytes, n);
    }
    int fd = descriptorOf(_pending.sock());
    if (fd < 0) {
        _pending.clear();  // its connection is gone
        return NET_FAIL;
    }
    switch (_pending.flush(fd, kSendBudgetMs, &_stopFlag)) {
        case PendingSend::Result::Sent:
            return NET_OK;
        case PendingSend::Result::Waiting:
            return NET_NOT_READY;
        case PendingSend::Result::Failed:
            break;
    }
    _pending.clear();
    onSendFailed(sock);
    return NET_FAIL;
}

void NetworkBase::onSendFailed(int32_t /*sock*/) {}

int NetworkBase::readPacket(int fd, int32_t sock) {
    char header[PacketHeader::kSize];
    if (linksocket::recvAll(fd, header, sizeof header, &_stopFlag) != sizeof header) {
        return NET_BAD_HEADER;
    }
    auto bodyLen = static_cast<uint32_t>(PacketHeader::read(header).bodyLen);
    if (bodyLen > kClientMaxBodyLen) {
        return NET_BAD_HEADER;
    }
    std::vector<char> packet;
    try {
        packet.resize(PacketHeader::kSize + bodyLen);
    } catch (const std::bad_alloc&) {
        return NET_FAIL;
    }
    std::copy(header, header + sizeof header, packet.begin());
    if (bodyLen != 0 &&
        linksocket::recvAll(fd, packet.data() + PacketHeader::kSize, static_cast<int>(bodyLen),
                            &_stopFlag) != static_cast<int>(bodyLen)) {
        return NET_BAD_BODY;
    }
    const int32_t type = PacketHeader::read(header).type;
    if (type == MSG_HEARTBEAT) {
        return NET_OK;  // it only tells that the peer lives
    }
    NetWorkRawDataPtr record =
        makeRawData(sock, packet.data(), static_cast<int32_t>(packet.size()), fd);
    if (type == MSG_DATA) {
        pushRecvPacket(std::move(record));
    } else {
        _controlList.push(std::move(record));  // requests never wait behind data
    }
    return NET_OK;
}

int NetworkBase::recvStep() {
    return NET_FAIL;
}

int32_t NetworkBase::newConnectionHandle() {
    // Positive handles in increasing order; one comes round again only after 2^31 others.
    static std::atomic<uint32_t> next{0};
    for (;;) {
        // The mask clears the top bit to keep handles positive. When the sum reaches 0x80000000
        // the masked value is 0, which is skipped, and the next round gives 1. The counter is
        // static, so all links of the process share one sequence.
        uint32_t handle = (next.fetch_add(1) + 1) & 0x7FFFFFFFu;
        if (handle != 0) {
            return static_cast<int32_t>(handle);
        }
    }
}

void NetworkBase::receiveThreadMain(NetworkBase* self) {
    while (!self->_stopFlag.load()) {
        self->recvStep();
        // The step's result is ignored, and the pause keeps an idle loop from using a whole
        // processor core.
        passPause();
    }
}

void NetworkBase::sendThreadMain(NetworkBase* self) {
    while (!self->_stopFlag.load()) {
        self->sendStep();
        passPause();
        // Runs on the send thread after every step, even when there was nothing to send; a long
        // write delays it.
        self->heartbeat();
    }
}
