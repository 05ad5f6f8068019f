#include "HostDirectory.h"

#include "WireFormat.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ndirt {

namespace {

constexpr const char kHeaderLine[] = "HLRNDI 1";
constexpr const char kEntrySuffix[] = ".src";
constexpr const char kTempSuffix[] = ".tmp";

bool endsWith(const std::string &s, const char *suffix)
{
    const std::string tail(suffix);
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A directory we made ourselves: ours, not a link, closed to everybody else.
bool isPrivateDirectory(const std::string &path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool ensurePrivateDirectory(const std::string &path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateDirectory(path);
}

template <typename T> bool parseNumber(const std::string &text, T &value)
{
    if (text.empty() || text.size() > 19 || text[0] == '0')
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

class HostDirectory::Entry : public Announcement {
public:
    Entry(int fd, std::string path, std::string directory)
        : m_fd(fd), m_path(std::move(path)), m_directory(std::move(directory))
    {
    }
    ~Entry() override
    {
        ::unlink(m_path.c_str());
        ::close(m_fd);
        // The last sender of a domain takes its directory along; fails while others remain.
        ::rmdir(m_directory.c_str());
    }

private:
    int m_fd;
    std::string m_path;
    std::string m_directory;
};

HostDirectory::HostDirectory(const std::string &domain) : m_path(makeDirectory(domain)) {}

std::string HostDirectory::makeDirectory(const std::string &domain)
{
    std::string base;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivateDirectory(runtime))
        base = std::string(runtime) + "/hlr-ndi";
    else
        base = "/tmp/hlr-ndi-" + std::to_string(::getuid());
    if (!ensurePrivateDirectory(base))
        return {};
    // The domain's own directory exists only while one of its senders lives.
    return base + '/' + domain;
}

std::unique_ptr<Announcement> HostDirectory::announce(const SourceRecord &record)
{
    if (m_path.empty())
        return nullptr;
    static std::atomic<uint64_t> counter{0};
    std::random_device random;
    const std::string stem = m_path + '/' + std::to_string(::getpid()) + '-'
                             + std::to_string(++counter) + '-' + std::to_string(random());
    const std::string temp = stem + kTempSuffix;
    const std::string final = stem + kEntrySuffix;
    int fd = -1;
    // Another process's last sender may remove the directory at any moment.
    for (int attempt = 0; fd < 0 && attempt < 5; ++attempt) {
        if (!ensurePrivateDirectory(m_path))
            return nullptr;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != ENOENT)
            return nullptr;
    }
    if (fd < 0)
        return nullptr;
    const std::string text = formatEntry(record);
    // Locked before it gets its final name, so a visible entry without a lock is stale.
    if (::flock(fd, LOCK_EX) != 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())
        || ::rename(temp.c_str(), final.c_str()) != 0) {
        ::unlink(temp.c_str());
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<Entry>(fd, final, m_path);
}

void HostDirectory::browse(std::vector<SourceRecord> &out)
{
    if (m_path.empty() || !isPrivateDirectory(m_path))
        return;
    DIR *dir = ::opendir(m_path.c_str());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const bool isEntry = endsWith(name, kEntrySuffix);
        if (!isEntry && !endsWith(name, kTempSuffix))
            continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            // Nobody holds it: its sender is gone. A temporary file is only
            // unlocked for an instant while it is created, so leave young ones.
            if (isEntry || std::time(nullptr) - st.st_mtime > 10)
                ::unlinkat(dirFd, name.c_str(), 0);
            ::close(fd);
            continue;
        }
        if (!isEntry || st.st_size <= 0 || size_t(st.st_size) > kMaxEntryBytes) {
            ::close(fd);
            continue;
        }
        char buffer[kMaxEntryBytes + 1];
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
        ::close(fd);
        if (n <= 0 || size_t(n) > kMaxEntryBytes)
            continue;
        if (auto record = parseEntry(std::string(buffer, size_t(n))))
            out.push_back(std::move(*record));
    }
    ::closedir(dir);
}

std::string HostDirectory::formatEntry(const SourceRecord &record)
{
    return std::string(kHeaderLine) + "\nname=" + record.name + "\nport=" + std::to_string(record.port)
           + "\npid=" + std::to_string(record.pid) + '\n';
}

std::optional<SourceRecord> HostDirectory::parseEntry(const std::string &text)
{
    if (text.size() > kMaxEntryBytes || text.empty() || text.back() != '\n')
        return std::nullopt;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() != 4 || lines[0] != kHeaderLine)
        return std::nullopt;
    auto value = [&](size_t index, const char *key) -> std::optional<std::string> {
        const std::string prefix = std::string(key) + '=';
        if (lines[index].compare(0, prefix.size(), prefix) != 0)
            return std::nullopt;
        return lines[index].substr(prefix.size());
    };
    const auto name = value(1, "name");
    const auto port = value(2, "port");
    const auto pid = value(3, "pid");
    SourceRecord record;
    unsigned portNumber = 0;
    if (!name || !port || !pid || !wire::validName(*name) || !parseNumber(*port, portNumber)
        || portNumber > 65535 || !parseNumber(*pid, record.pid) || record.pid <= 0)
        return std::nullopt;
    record.name = *name;
    record.port = uint16_t(portNumber);
    record.host = "127.0.0.1";
    return record;
}

} // namespace ndirt
