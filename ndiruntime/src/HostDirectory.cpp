#include "HostDirectory.h"

#include "Groups.h"
#include "WireFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// The suffix decides how a finder treats a file: a temporary one is never listed, an entry is
// parsed, a claim is only tested for its lock. Other names are ignored.
constexpr const char kEntrySuffix[] = ".src";
constexpr const char kTempSuffix[] = ".tmp";
constexpr const char kClaimSuffix[] = ".claim";

// The claim file's name for a full source name (FNV-1a, 64 bits).
std::string claimFileName(const std::string &name)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text + std::string(kClaimSuffix);
}

bool endsWith(const std::string &s, const char *suffix)
{
    const std::string tail(suffix);
    // Strictly longer, so a file called just ".src" does not count as an entry.
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Why a folder may not hold discovery entries, or nothing when it may: ours,
// not a link, closed to everybody else.
std::optional<std::string> unsafeBecause(const std::string &path)
{
    struct stat st = {};
    // lstat looks at the link itself; stat would follow it and the next check could never see one.
    if (::lstat(path.c_str(), &st) != 0)
        return std::string("it cannot be read (") + std::strerror(errno) + ')';
    if (S_ISLNK(st.st_mode))
        return std::string("it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return std::string("it is not a directory");
    if (st.st_uid != ::getuid())
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ')';
    // Any bit for group or others is enough: 0700 passes, 0750 leaves 050 and is refused.
    if (st.st_mode & 077) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return std::string("its permissions (") + mode + ") open it to other users";
    }
    return std::nullopt;
}

bool isPrivateDirectory(const std::string &path) { return !unsafeBecause(path); }

// Makes the folder when it is missing; why it cannot be used, or nothing.
std::optional<std::string> usableBecause(const std::string &path)
{
    // A folder that already exists is no error here, but whoever made it must still pass the
    // checks below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string("it cannot be made (") + std::strerror(errno) + ')';
    return unsafeBecause(path);
}

bool ensurePrivateDirectory(const std::string &path) { return !usableBecause(path); }

// Compares device and inode, so two spellings of one folder count as the same. False when either
// cannot be read.
bool sameFile(const std::string &a, const std::string &b)
{
    struct stat sa = {};
    struct stat sb = {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev
           && sa.st_ino == sb.st_ino;
}

template<typename T>
bool parseNumber(const std::string &text, T &value)
{
    // Accepts one spelling per number: a leading zero is refused, and with it 0 itself. Trailing
    // characters and values too large for T fail below. A minus sign gets through for signed
    // types, so callers check the range themselves.
    if (text.empty() || text.size() > 19 || text[0] == '0')
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

// Bundles the handles of several folders into one; destroying it withdraws them all.
class HostDirectory::Entries : public Announcement
{
public:
    std::vector<std::unique_ptr<Announcement>> parts;
};

// Owns the open, locked descriptor of one published file. The descriptor is never read again; it
// stays open because closing it would release the lock and make the file look stale.
class HostDirectory::Entry : public Announcement
{
public:
    Entry(int fd, std::string path, std::string directory)
        : m_fd(fd)
        , m_path(std::move(path))
        , m_directory(std::move(directory))
    {}
    // The name goes while the lock is still held. A claimant that had the file open and gets the
    // lock afterwards finds that the path no longer leads to it, and tries again.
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

// A name held for a sender's life: a locked file, removed with its folder like an entry.
class HostDirectory::Claim : public HostDirectory::Entry
{
public:
    using Entry::Entry;
};

// Settles which folders are used for the object's whole life. Refused folders are collected as
// warnings and skipped, so the object may end up with no folder at all; it then announces nothing
// and finds nothing.
HostDirectory::HostDirectory(const std::string &domain, const std::string &runtimeDir)
{
    const std::string uid = std::to_string(::getuid());
    auto refuse = [&](const std::string &folder, const std::string &why) {
        m_warnings.push_back("ndiruntime: discovery folder \"" + folder + "\" refused: " + why
                             + "; this host's sources are neither announced nor looked for there");
    };
    // The user's private runtime folders: the one the environment names, and the
    // usual one for processes started without the variable.
    std::vector<std::string> runtimeFolders;
    if (!runtimeDir.empty()) {
        if (runtimeDir[0] != '/')
            refuse(runtimeDir, "XDG_RUNTIME_DIR is not an absolute path");
        else if (const auto why = unsafeBecause(runtimeDir))
            refuse(runtimeDir, "XDG_RUNTIME_DIR: " + *why);
        else
            runtimeFolders.push_back(runtimeDir);
    }
    const std::string usual = "/run/user/" + uid;
    // Left out without a warning when it is missing or not private. The comparison keeps one
    // folder from being listed twice, which would make every source in it appear twice.
    if (isPrivateDirectory(usual) && (runtimeFolders.empty() || !sameFile(usual, runtimeFolders[0])))
        runtimeFolders.push_back(usual);
    // Only the first runtime folder that works is announced in; a second one is merely browsed.
    // The flag is cleared after a success, so when the first folder is refused the next takes its
    // place.
    bool preferred = true;
    for (const auto &folder : runtimeFolders) {
        const std::string base = folder + "/hlr-ndi";
        if (const auto why = usableBecause(base)) {
            refuse(base, *why);
            continue;
        }
        m_directories.push_back({base + '/' + domain, preferred});
        preferred = false;
    }
    const std::string shared = "/tmp/hlr-ndi-" + uid;
    // Anybody can create names in /tmp, so this folder may already exist under another owner; the
    // check then refuses it.
    if (const auto why = usableBecause(shared))
        refuse(shared, *why);
    else
        m_directories.push_back({shared + '/' + domain, true});
    for (const auto &line : m_warnings)
        std::fprintf(stderr, "%s\n", line.c_str());
}

const std::string &HostDirectory::path() const
{
    static const std::string none;
    return m_directories.empty() ? none : m_directories.front().path;
}

// One folder that takes the entry is enough. Null means that none did.
std::unique_ptr<Announcement> HostDirectory::announce(const SourceRecord &record)
{
    auto entries = std::make_unique<Entries>();
    for (const auto &directory : m_directories)
        if (directory.published)
            if (auto entry = announceIn(directory.path, record))
                entries->parts.push_back(std::move(entry));
    if (entries->parts.empty())
        return nullptr;
    return entries;
}

std::unique_ptr<Announcement> HostDirectory::announceIn(const std::string &directory, const SourceRecord &record)
{
    static std::atomic<uint64_t> counter{0};
    std::random_device random;
    // Process id, counter and a random number keep names apart between processes, between senders
    // of one process and from leftovers of a reused process id. For example 4711-1-305.tmp later
    // becomes 4711-1-305.src.
    const std::string stem =
        directory + '/' + std::to_string(::getpid()) + '-' + std::to_string(++counter) + '-' + std::to_string(random());
    const std::string temp = stem + kTempSuffix;
    const std::string final = stem + kEntrySuffix;
    int fd = -1;
    // Another process's last sender may remove the directory at any moment.
    for (int attempt = 0; fd < 0 && attempt < 5; ++attempt) {
        // Made anew on each attempt, since only a directory that vanished between this call and
        // the open leads to another round.
        if (!ensurePrivateDirectory(directory))
            return nullptr;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != ENOENT)
            return nullptr;
    }
    if (fd < 0)
        return nullptr;
    // Renaming keeps the same open file, and so both the lock and the finished text: a finder
    // never meets a half-written entry under the final suffix.
    const std::string text = formatEntry(record);
    // Locked before it gets its final name, so a visible entry without a lock is stale.
    if (::flock(fd, LOCK_EX) != 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())
        || ::rename(temp.c_str(), final.c_str()) != 0) {
        ::unlink(temp.c_str());
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<Entry>(fd, final, directory);
}

// Tries to own the claim file of a name in one folder. Held fills `claim`, Taken means that
// another holder kept the lock for as long as the patience lasts, and Unavailable means that this
// folder cannot decide.
HostDirectory::ClaimResult HostDirectory::claimIn(const std::string &directory, const std::string &name,
                                                  std::unique_ptr<Announcement> &claim)
{
    const std::string path = directory + '/' + claimFileName(name);
    // A finder clearing a stale claim holds it for an instant, a live sender for
    // good; on a loaded machine the finder's instant can last a scheduling slice.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!ensurePrivateDirectory(directory))
            return ClaimResult::Unavailable;
        // Opened without O_EXCL: an existing file says nothing by itself, only its lock does.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Another process's last sender may have removed the directory just now.
            if (errno == ENOENT)
                continue;
            return ClaimResult::Unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK)
                return ClaimResult::Unavailable;
            if (std::chrono::steady_clock::now() >= patience)
                return ClaimResult::Taken;
            ::usleep(2000);
            --attempt; // waiting for a lock is not another attempt
            continue;
        }
        // Still the file under that name: a finder may have removed it since it was opened.
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino
            && held.st_dev == named.st_dev) {
            // The claim takes over the descriptor, and with it the lock and the duty to remove the
            // file.
            claim = std::make_unique<Claim>(fd, path, directory);
            return ClaimResult::Held;
        }
        ::close(fd);
    }
    return ClaimResult::Unavailable;
}

// Looks, claims, then looks again. Two claimants cannot both hold the lock in a folder they share,
// while the listings catch senders that publish without claiming.
std::unique_ptr<Announcement> HostDirectory::reserve(const std::string &name)
{
    const auto listed = [&] {
        std::vector<SourceRecord> found;
        browse(found);
        return std::any_of(found.begin(), found.end(), [&](const SourceRecord &r) { return r.name == name; });
    };
    // A live sender of that name answers at once, without waiting on its claim.
    if (listed())
        return nullptr;
    auto claims = std::make_unique<Entries>();
    for (const auto &directory : m_directories) {
        if (!directory.published)
            continue;
        std::unique_ptr<Announcement> claim;
        switch (claimIn(directory.path, name, claim)) {
            case ClaimResult::Held: claims->parts.push_back(std::move(claim)); break;
            // Claims already taken in earlier folders are released as `claims` goes out of scope.
            case ClaimResult::Taken: return nullptr;
            // A folder that cannot hold claims does not block the name. The result may thus be a
            // handle without parts, which still counts as success.
            case ClaimResult::Unavailable: break;
        }
    }
    // And one that appeared while the claims were taken.
    if (listed())
        return nullptr;
    return claims;
}

void HostDirectory::browse(std::vector<SourceRecord> &out)
{
    for (const auto &directory : m_directories)
        browseIn(directory.path, out);
}

void HostDirectory::browseIn(const std::string &directory, std::vector<SourceRecord> &out)
{
    // Checked again on every look, as the domain directory comes and goes with its senders; a
    // missing one simply yields nothing.
    if (!isPrivateDirectory(directory))
        return;
    DIR *dir = ::opendir(directory.c_str());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (endsWith(name, kClaimSuffix)) {
            // Nobody holds it: its sender died without taking it along.
            const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            // Removed while this lock is held, so a claimant that opened the same file finds it
            // busy first and then notices that the name has moved on.
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                ::unlinkat(dirFd, name.c_str(), 0);
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        const bool isEntry = endsWith(name, kEntrySuffix);
        if (!isEntry && !endsWith(name, kTempSuffix))
            continue;
        // O_NONBLOCK keeps a FIFO of that name from stalling the open; the regular-file check then
        // drops it.
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        // Getting the lock is the bad sign here: a live sender holds it exclusively, so the
        // attempt fails for a valid entry. The lock is shared so that two finders testing at once
        // do not take each other for a sender.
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
        // One byte more than allowed, so a file that grew since fstat is noticed: reading 2049
        // bytes means too large.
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
    // The groups only when not the default: finders of earlier versions read
    // four lines exactly, and list only what is public.
    return std::string(kHeaderLine) + "\nname=" + record.name + "\nport=" + std::to_string(record.port)
           + "\npid=" + std::to_string(record.pid) + '\n'
           + (record.groups.empty() ? std::string() : "groups=" + record.groups + '\n');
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
    if ((lines.size() != 4 && lines.size() != 5) || lines[0] != kHeaderLine)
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
    const auto groups = lines.size() == 5 ? value(4, "groups") : std::optional<std::string>("");
    SourceRecord record;
    unsigned portNumber = 0;
    if (!name || !port || !pid || !groups || !wire::validName(*name) || !parseNumber(*port, portNumber) || portNumber > 65535
        || !parseNumber(*pid, record.pid) || record.pid <= 0)
        return std::nullopt;
    record.name = *name;
    record.port = uint16_t(portNumber);
    record.host = "127.0.0.1";
    if (const Groups parsed = Groups::parse(groups->c_str()); !parsed.isDefault())
        record.groups = parsed.text();
    return record;
}

} // namespace ndirt
