// sim_frames: starts vondrel-sim with one phone per client, pinned to two cores, and has 108
// clients fetch JPEG frames as fast as they can for 10 s, once with a new connection per frame
// and once over kept-alive connections. Prints frames per second and the simulator's CPU time
// per frame (user + system, all its threads).
//
//   sim_frames [--clients N] [--seconds S] [--sim-cores 0,1] [--client-cores LIST] [--sim PATH]
//
// Clients run on the cores the simulator does not use unless --client-cores names others
// (naming the simulator's own cores measures the whole exchange on two cores).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Args {
    int clients = 108;
    double seconds = 10;
    std::vector<int> simCores = {0, 1};
    std::vector<int> clientCores;  // empty: every core the simulator does not use
    std::string sim = VONDREL_SIM_BINARY;
};

// Turns "0,1" into {0, 1}; an empty text gives an empty list.
std::vector<int> parseCores(const std::string& text) {
    std::vector<int> cores;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        cores.push_back(std::stoi(item));
    }
    return cores;
}

// The simulator's user + system time so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // The process name sits in parentheses and may itself hold spaces or brackets, so fields are
    // counted from the last closing one.
    const auto close = all.rfind(')');
    std::stringstream fields(all.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // Skipping the bracket and the space leaves field 3 as the first token; fields 14 and 15 are
    // user and system time in clock ticks. At 100 ticks a second, 250 and 150 make 4.0 s.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stoull(f);
        if (i == 15)
            stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Forks the simulator with its standard output on a pipe. On success the caller owns both the
// process and the read end in *readFd; when the pipe cannot be made, *readFd is left untouched.
pid_t startSim(const Args& args, const std::string& subnet, int count, int* readFd) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c : args.simCores) {
            CPU_SET(c, &set);
        }
        // The affinity set here survives execl, and the simulator's threads inherit it.
        sched_setaffinity(0, sizeof set, &set);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        const std::string countText = std::to_string(count);
        // One simulator thread for each core it is pinned to.
        const std::string threads = std::to_string(args.simCores.size());
        execl(args.sim.c_str(), args.sim.c_str(), "--subnet", subnet.c_str(), "--first", "1",
              "--count", countText.c_str(), "--threads", threads.c_str(), "--no-58081",
              static_cast<char*>(nullptr));
        // Reached only when execl fails. Exiting closes the child's end of the pipe, which
        // waitReady sees as end of file.
        _exit(127);
    }
    // The parent must drop its write end, or the pipe would never report end of file after the
    // simulator dies.
    close(fds[1]);
    *readFd = fds[0];
    return pid;
}

// Waits up to 10 s for the ready line, polling in slices of 100 ms so that the deadline is checked
// even when nothing arrives. End of file or a read error ends the wait at once.
bool waitReady(int fd) {
    std::string seen;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[8192];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) {
                return false;
            }
            // Output is gathered across reads because the ready line can arrive in pieces.
            seen.append(buf, size_t(n));
            if (seen.find("vondrel-sim ready") != std::string::npos &&
                seen.find('\n') != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

int connectTo(const std::string& ip) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(46952);
    // This bench has no net layer and so no loopback guard of its own: it connects only to
    // 127.0.0.0/8, whatever address it is handed.
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1 ||
        (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Sends small requests at once instead of holding them back to be merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads one reply; answers its body size, or -1 when the connection failed or the body is not
// a JPEG.
long readReply(int fd, std::vector<char>& buf) {
    std::string head;
    size_t have = 0;
    long length = -1;
    size_t headEnd = std::string::npos;
    // The blank line that ends the headers can fall across two reads, so the search runs over
    // everything received so far. Bytes of the body that came along stay in head.
    while (headEnd == std::string::npos) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) {
            return -1;
        }
        head.append(buf.data(), size_t(n));
        headEnd = head.find("\r\n\r\n");
    }
    const auto cl = head.find("Content-Length: ");
    // A match beyond the blank line would be body data, not a header.
    if (cl == std::string::npos || cl > headEnd) {
        return -1;
    }
    // The name, colon and space take 16 characters, so the number starts there.
    length = std::atol(head.c_str() + cl + 16);
    // Body bytes already received: with 1000 bytes read and the blank line at 200, 796 belong to
    // the body.
    have = head.size() - headEnd - 4;
    // FF D8 is the marker that opens a JPEG; the length test comes first so that both indexes
    // exist.
    const bool jpeg =
        have >= 2 && uint8_t(head[headEnd + 4]) == 0xFF && uint8_t(head[headEnd + 5]) == 0xD8;
    // The rest of the body is counted and thrown away, each read overwriting the last. Reading it
    // to the end leaves a kept-alive connection at the start of the next reply.
    while (long(have) < length) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) {
            return -1;
        }
        have += size_t(n);
    }
    return jpeg ? length : -1;
}

struct Result {
    long frames = 0;
    long errors = 0;
    double bytes = 0;
    double wall = 0;
    double cpu = 0;
};

// Runs one thread per client against the simulator and measures only a window in the middle of
// their work. The threads hold references to the locals here, so they must all be joined before it
// returns.
Result runPhase(const Args& args, pid_t sim, const std::string& subnet, bool keepAlive) {
    std::atomic<bool> measuring{false}, stop{false};
    std::atomic<long> frames{0}, errors{0};
    std::atomic<long long> bytes{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < args.clients; ++i) {
        clients.emplace_back([&, i] {
            // Client 0 asks phone .1, client 1 phone .2 and so on, matching the simulator's
            // --first 1.
            const std::string ip = subnet + "." + std::to_string(1 + i);
            const std::string request =
                "GET "
                "/snapshot?ext=jpg&compress=0&orient=0&zoom=1&left=-1&top=-1&right=-1&bottom=-1 "
                "HTTP/1.1\r\nAccept: */*\r\nReferer: http://" +
                ip +
                ":46952/snapshot\r\nAccept-Language: zh-cn\r\n"
                "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\nHost: " +
                ip + ":46952\r\n" + (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
            std::vector<char> buf(256 * 1024);
            int fd = -1;
            // Relaxed order is enough because the flags guard no other data, and the totals are
            // read after the joins.
            while (!stop.load(std::memory_order_relaxed)) {
                if (fd < 0) {
                    fd = connectTo(ip);
                    if (fd < 0) {
                        errors++;
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        continue;
                    }
                }
                long size = -1;
                // MSG_NOSIGNAL turns a write to a closed connection into an error return instead
                // of a SIGPIPE that would end the process. A short send leaves size at -1 and
                // counts as a failure.
                if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                    ssize_t(request.size())) {
                    size = readReply(fd, buf);
                }
                // After a failure the position in the stream is unknown, so even a kept-alive
                // connection is dropped and the next round opens another.
                if (size < 0 || !keepAlive) {
                    close(fd);
                    fd = -1;
                }
                // An exchange belongs to the window if it finishes inside it, even when it began
                // during the warm-up.
                if (measuring.load(std::memory_order_relaxed)) {
                    if (size < 0) {
                        errors++;
                    } else {
                        frames++;
                        bytes += size;
                    }
                }
            }
            if (fd >= 0) {
                close(fd);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up: connections, first frames
    // The simulator serves both phases, so its CPU time is taken as a difference between two
    // readings. They lie just outside the two clock readings.
    const double cpu0 = cpuSeconds(sim);
    const auto t0 = Clock::now();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(args.seconds));
    measuring = false;
    const auto t1 = Clock::now();
    const double cpu1 = cpuSeconds(sim);
    // Clients are stopped only after the second CPU reading, so the load holds through the whole
    // window.
    stop = true;
    for (auto& t : clients) {
        t.join();
    }
    Result r;
    r.frames = frames;
    r.errors = errors;
    r.bytes = double(bytes.load());
    r.wall = std::chrono::duration<double>(t1 - t0).count();
    r.cpu = cpu1 - cpu0;
    return r;
}

// With 50000 frames in 10 s and 15 s of CPU time, this prints 5000 frames/s, 300 us per frame and
// 1.50 cores. The per-frame figures print as 0 when no frame arrived.
void print(const char* mode, const Result& r, size_t cores) {
    const double fps = r.frames / r.wall;
    std::printf(
        "%-28s %9.0f frames/s  %6.1f KB/frame  %7.1f us CPU/frame  %4.2f of %zu cores"
        "  errors %ld\n",
        mode, fps, r.frames ? r.bytes / r.frames / 1024 : 0.0,
        r.frames ? r.cpu / r.frames * 1e6 : 0.0, r.cpu / r.wall, cores, r.errors);
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    // Options are read in pairs of name and value; a last name without a value is not looked at.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--clients") {
            args.clients = std::atoi(value);
        } else if (key == "--seconds") {
            args.seconds = std::atof(value);
        } else if (key == "--sim-cores") {
            args.simCores = parseCores(value);
        } else if (key == "--client-cores") {
            args.clientCores = parseCores(value);
        } else if (key == "--sim") {
            args.sim = value;
        }
    }
    // Each client has its own phone in a single /24, whose host numbers run from 1 to 254.
    if (args.clients < 1 || args.clients > 254) {
        std::fprintf(stderr, "--clients must be 1..254\n");
        return 1;
    }
    // Clients run where --client-cores says, else on the cores the simulator does not use.
    const long ncpu = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t others;
    CPU_ZERO(&others);
    int otherCount = 0;
    for (int c = 0; c < ncpu; ++c) {
        bool simCore = false, named = false;
        for (int s : args.simCores) {
            simCore |= s == c;
        }
        for (int s : args.clientCores) {
            named |= s == c;
        }
        // With 8 cores, the simulator on 0 and 1 and no client list, this picks 2 to 7 and
        // otherCount is 6.
        if (args.clientCores.empty() ? !simCore : named) {
            CPU_SET(c, &others);
            ++otherCount;
        }
    }
    // When no core qualifies, as on a two-core machine with the defaults, the affinity is left
    // alone. Client threads inherit what is set here; the simulator's child process replaces it
    // with its own.
    if (otherCount > 0) {
        sched_setaffinity(0, sizeof others, &others);
    }

    std::mt19937 rng(std::random_device{}());
    // Gives the first three octets, such as 127.42.7; the clients append the last.
    const std::string subnet = "127." +
                               std::to_string(std::uniform_int_distribution<>(16, 250)(rng)) + "." +
                               std::to_string(std::uniform_int_distribution<>(1, 254)(rng));
    int readFd = -1;
    const pid_t sim = startSim(args, subnet, args.clients, &readFd);
    // The test on sim comes first, so waitReady never gets a descriptor that was not opened.
    if (sim <= 0 || !waitReady(readFd)) {
        std::fprintf(stderr, "simulator did not start\n");
        // The check matters because kill with -1 would signal every process this user may signal.
        if (sim > 0)
            kill(sim, SIGKILL);
        return 1;
    }
    std::printf(
        "sim_frames: %d clients, %d phones on %s.1-%d, simulator on %zu core(s), %.0f s per "
        "mode, clients on %d core(s)\n",
        args.clients, args.clients, subnet.c_str(), args.clients, args.simCores.size(),
        args.seconds, otherCount);
    print("new connection per frame", runPhase(args, sim, subnet, false), args.simCores.size());
    print("kept-alive connections", runPhase(args, sim, subnet, true), args.simCores.size());
    kill(sim, SIGTERM);
    int status = 0;
    // Collects the ended simulator so that it does not stay behind as a zombie.
    waitpid(sim, &status, 0);
    return 0;
}
