#include "FakeNotifySocket.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

FakeNotifySocket::FakeNotifySocket()
    : m_path(m_dir.filePath(QStringLiteral("notify")))
{
    const QByteArray name = m_path.toLocal8Bit();
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (!m_dir.isValid() || size_t(name.size()) >= sizeof(address.sun_path))
        return;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FakeNotifySocket::~FakeNotifySocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArrayList FakeNotifySocket::take()
{
    QByteArrayList received;
    char buffer[4096];
    for (;;) {
        const ssize_t n = m_fd < 0 ? -1 : ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n < 0)
            break;
        received.append(QByteArray(buffer, qsizetype(n)));
    }
    m_all += received;
    return received;
}

int FakeNotifySocket::count(const QByteArray &state)
{
    take();
    return int(m_all.count(state));
}
