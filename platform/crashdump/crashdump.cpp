#include "crashdump.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Hex { uintptr_t value; };
struct Padded { unsigned long long value; int width; };

// Fixed-capacity text; the handler builds every line with it since it may not allocate.
template <size_t N>
class Text {
public:
    Text& operator<<(const char* s)
    {
        while (*s)
            put(*s++);
        return *this;
    }
    Text& operator<<(long long v)
    {
        if (v < 0)
            put('-');
        return digits(v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v), 10, 1);
    }
    Text& operator<<(Hex h) { return (*this << "0x").digits(h.value, 16, 1); }
    Text& operator<<(Padded p) { return digits(p.value, 10, p.width); }

    void clear() { *this = Text(); }
    const char* c_str() const { return m_buf; }
    size_t size() const { return m_len; }
    bool overflowed() const { return m_overflow; }

private:
    void put(char c)
    {
        m_overflow |= m_len + 1 >= N;
        if (!m_overflow) {
            m_buf[m_len++] = c;
            m_buf[m_len] = '\0';
        }
    }
    Text& digits(unsigned long long v, unsigned base, int width)
    {
        char reversed[24];
        int n = 0;
        do {
            reversed[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v);
        while (n < width)
            reversed[n++] = '0';
        while (n)
            put(reversed[--n]);
        return *this;
    }

    char m_buf[N] = {};
    size_t m_len = 0;
    bool m_overflow = false;
};

using Path = Text<PATH_MAX>;
using Token = Text<8192>;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;

// Everything the handler needs is prepared by install(): the handler may neither allocate nor take locks.
struct Prepared {
    Path dumpDir;
    Path reporterPath;
    Text<64> version;
    long utcOffset = 0;
};
Prepared g_prepared;

// The token's writer (one at a time) fills the idle buffer, then publishes it by flipping bit 0 of the state.
// The crash handler claims the published buffer by setting kTokenClaimed in the same atomic: from then on no
// buffer is published or written, so the one it reads is never touched while it reads.
constexpr int kTokenClaimed = 2;
Token g_tokens[2];
std::atomic<int> g_tokenState{0};

// Thread id of the thread doing the crash work; 0 while none.
std::atomic<pid_t> g_handlingThread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "atomics used in the signal handler must be lock-free");

alignas(16) char g_altStack[128 * 1024];

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "unknown";
    }
}

// strerror is not async-signal-safe; these are the errors a failed exec realistically reports.
template <size_t N>
void describeErrno(int err, Text<N>& out)
{
    switch (err) {
    case ENOENT: out << "No such file or directory"; break;
    case EACCES: out << "Permission denied"; break;
    case ENOEXEC: out << "Exec format error"; break;
    case ENOTDIR: out << "Not a directory"; break;
    case ENOMEM: out << "Cannot allocate memory"; break;
    case EAGAIN: out << "Resource temporarily unavailable"; break;
    default: out << "error " << static_cast<long long>(err);
    }
}

void writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

template <size_t N>
void writeText(int fd, const Text<N>& text)
{
    writeAll(fd, text.c_str(), text.size());
}

void log(const char* message, const char* detail = "")
{
    Text<256> line;
    line << message << detail << "\n";
    writeText(STDERR_FILENO, line);
}

long currentUtcOffset()
{
    const time_t now = time(nullptr);
    tm local{};
    return localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

bool readApplicationDir(Path& out)
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    exe[n] = '\0';
    char* slash = strrchr(exe, '/');
    if (!slash)
        return false;
    *slash = '\0';
    out << exe;
    return !out.overflowed();
}

bool installAltStack()
{
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    return sigaltstack(&stack, nullptr) == 0;
}

bool installHandlers()
{
    struct sigaction action{};
    action.sa_sigaction = crashDumpFilter;
    // No SA_RESETHAND: a second thread crashing meanwhile must wait in the handler, not die at once.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) {
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    return true;
}

Path dumpPathNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char stamp[15];
    CrashDump::formatLocalTimestamp(now.tv_sec, g_prepared.utcOffset, stamp);
    Path path;
    path << g_prepared.dumpDir.c_str() << "/" << stamp << ".dmp";
    return path;
}

bool ensureDumpDir()
{
    const char* dir = g_prepared.dumpDir.c_str();
    if (mkdir(dir, 0755) == 0)
        return true;
    struct stat info{};
    return errno == EEXIST && stat(dir, &info) == 0 && S_ISDIR(info.st_mode);
}

// Never writes the token: dumps are uploaded and kept around.
void writeDump(const char* path, int signal, const siginfo_t* info, pid_t tid)
{
    const int fd = open(path, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    Text<512> header;
    header << "Orvanta crash dump\n"
           << "signal: " << static_cast<long long>(signal) << " (" << signalName(signal) << ")\n"
           << "si_code: " << static_cast<long long>(info ? info->si_code : 0) << "\n"
           << "address: " << Hex{reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)} << "\n"
           << "thread: " << static_cast<long long>(tid) << "\n"
           << "process: " << static_cast<long long>(getpid()) << "\n"
           << "version: " << g_prepared.version.c_str() << "\n"
           << "backtrace:\n";
    writeText(fd, header);
    void* frames[kMaxFrames];
    backtrace_symbols_fd(frames, backtrace(frames, kMaxFrames), fd);
    close(fd);
}

[[noreturn]] void execReporter(char* const argv[], int errorPipe)
{
    // The crash signal is blocked in the handler and the mask survives exec.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Own session: the reporter must not go down with our terminal or process group.
    setsid();
    // Hand the reporter none of our descriptors (the error pipe closes itself at exec).
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    execv(argv[0], argv);
    const int err = errno;
    writeAll(errorPipe, &err, sizeof err);
    _exit(127);
}

int readExecError(int fd)
{
    int err = 0;
    ssize_t n;
    do {
        n = read(fd, &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// Returns 0 once the reporter runs, else the errno of the failed step.
// Not waited for: it outlives us and gets reparented.
int spawnReporter(const char* dumpPath)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    const Token& token = g_tokens[g_tokenState.fetch_or(kTokenClaimed, std::memory_order_acq_rel) & 1];
    char* const argv[] = {const_cast<char*>(g_prepared.reporterPath.c_str()),
                          const_cast<char*>(g_prepared.version.c_str()), const_cast<char*>(token.c_str()),
                          const_cast<char*>(dumpPath), nullptr};
    // _Fork, not fork: fork runs atfork handlers and takes malloc locks the crashed thread may hold.
    const pid_t pid = _Fork();
    if (pid == 0)
        execReporter(argv, fds[1]);
    const int forkError = pid < 0 ? errno : 0;
    close(fds[1]);
    const int err = forkError ? forkError : readExecError(fds[0]);
    close(fds[0]);
    return err;
}

void startReporter(const char* dumpPath)
{
    const int err = spawnReporter(dumpPath);
    if (err == 0) {
        log("Process started successfully");
        return;
    }
    Text<64> reason;
    describeErrno(err, reason);
    log("Failed to start process: ", reason.c_str());
}

} // namespace

namespace CrashDump {

bool install(const char* version, const char* reporterFileName)
{
    Path appDir;
    if (!readApplicationDir(appDir))
        return false;
    g_prepared = Prepared();
    g_prepared.dumpDir << appDir.c_str() << "/DumpCrashes";
    g_prepared.reporterPath << appDir.c_str() << "/" << reporterFileName;
    g_prepared.version << version;
    g_prepared.utcOffset = currentUtcOffset();
    if (g_prepared.dumpDir.overflowed() || g_prepared.reporterPath.overflowed() || g_prepared.version.overflowed())
        return false;
    // The first backtrace() loads the unwinder (dlopen, malloc): never let that happen in the handler.
    void* frame[1];
    backtrace(frame, 1);
    return installAltStack() && installHandlers();
}

void setToken(const char* token)
{
    int state = g_tokenState.load(std::memory_order_acquire);
    if (state & kTokenClaimed)
        return; // a crash is being handled
    const int idle = 1 - state;
    Token& buffer = g_tokens[idle];
    buffer.clear();
    buffer << (token ? token : "");
    if (buffer.overflowed())
        buffer.clear(); // a cut token is useless to the reporter; send none
    // Fails only when the handler claimed the other buffer meanwhile: it keeps the token it has.
    g_tokenState.compare_exchange_strong(state, idle, std::memory_order_acq_rel);
}

// Civil date from days since 1970-01-01, proleptic Gregorian (H. Hinnant's algorithm).
void formatLocalTimestamp(long long utcSeconds, long utcOffset, char (&out)[15])
{
    const long long local = utcSeconds + utcOffset;
    const long long secondOfDay = ((local % 86400) + 86400) % 86400;
    const long long days = (local - secondOfDay) / 86400 + 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153; // March = 0
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2);

    Text<15> stamp;
    stamp << Padded{static_cast<unsigned long long>(year), 4} << Padded{month, 2} << Padded{day, 2}
          << Padded{static_cast<unsigned long long>(secondOfDay / 3600), 2}
          << Padded{static_cast<unsigned long long>(secondOfDay / 60 % 60), 2}
          << Padded{static_cast<unsigned long long>(secondOfDay % 60), 2};
    memcpy(out, stamp.c_str(), sizeof out);
}

} // namespace CrashDump

void crashDumpFilter(int signal, siginfo_t* info, void*)
{
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t expected = 0;
    if (!g_handlingThread.compare_exchange_strong(expected, tid)) {
        // Another thread is reporting and will end the process; a second signal on the
        // reporting thread itself falls through and dies by that signal.
        while (expected != tid)
            pause();
    } else {
        const Path dumpPath = dumpPathNow();
        if (ensureDumpDir())
            writeDump(dumpPath.c_str(), signal, info, tid);
        else
            log("创建DumpCrashes文件夹失败！");
        startReporter(dumpPath.c_str());
    }
    // Back to the default action; the signal stays blocked until we return, then kills us.
    // A genuine fault would also recur on return.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}
