#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A free loopback port: bound, read and let go for a child process to take.
inline unsigned short freePort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

// Whether something accepts connections on the loopback port, trying for up to `tries`
// tenths of a second.
inline bool waitForPort(unsigned short port, int tries = 100)
{
    for (int i = 0; i < tries; ++i) {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket s(io);
        boost::system::error_code ec;
        s.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        if (!ec)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A child process with its standard output on a pipe; ended (SIGTERM, then SIGKILL) and
// reaped on destruction.
class ChildProcess {
public:
    // `noFiles`: the child's descriptor limit (0: inherited); `errorFile`: where its standard
    // error goes (empty: inherited). The child inherits no other descriptor of the test's.
    ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &environment = {},
                 rlim_t noFiles = 0, const std::string &errorFile = {})
    {
        // Everything the child needs is made before the fork: between fork and exec it may
        // only make calls that take no lock (another thread may hold the allocator's).
        std::vector<std::string> variables = environment;
        for (char **e = environ; *e; ++e)
            variables.emplace_back(*e);
        std::vector<char *> args, env;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string &v : variables)
            env.push_back(const_cast<char *>(v.c_str()));
        env.push_back(nullptr);
        const bool quietOutput = argv[0].find("redis") != std::string::npos;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0 && quietOutput)
                ::dup2(quiet, STDOUT_FILENO);
            if (!errorFile.empty())
                if (const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); errors >= 0)
                    ::dup2(errors, STDERR_FILENO);
            // The test's own sockets and pipes would count against the child's limit.
            ::close_range(3, ~0u, 0);
            if (noFiles > 0) {
                const rlimit limit{noFiles, noFiles};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            // The variables given come first: they win over the test's own of the same name.
            ::execve(args[0], args.data(), env.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
    }
    ~ChildProcess()
    {
        stop(SIGKILL);
        if (out_)
            std::fclose(out_);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }
    // The next line of the child's standard output (empty at its end).
    std::string line()
    {
        char buffer[1024];
        if (!out_ || !std::fgets(buffer, sizeof buffer, out_))
            return {};
        return buffer;
    }
    // Sends the signal and waits for the exit; the exit status (or -1).
    int stop(int signal = SIGTERM)
    {
        if (pid_ <= 0)
            return status_;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    FILE *out_ = nullptr;
    int status_ = -1;
};

#ifdef MAPLE_REDIS_SERVER
// A redis-server on a loopback port: without persistence, or, given a folder, with an
// append-only log there written at every command (so a kill -9 loses nothing).
inline std::unique_ptr<ChildProcess> startRedis(unsigned short port, const std::string &logFolder = {})
{
    std::vector<std::string> argv{MAPLE_REDIS_SERVER, "--port", std::to_string(port), "--bind", "127.0.0.1",
                                  "--save",           "",       "--daemonize",        "no",     "--loglevel",
                                  "warning"};
    if (logFolder.empty())
        argv.insert(argv.end(), {"--appendonly", "no"});
    else
        argv.insert(argv.end(), {"--appendonly", "yes", "--appendfsync", "always", "--dir", logFolder});
    auto redis = std::make_unique<ChildProcess>(argv);
    if (!waitForPort(port))
        return nullptr;
    return redis;
}
#endif

#ifdef MAPLE_SERVICE_BINARY
// maple-hunt-service as a process, with the port it reports.
struct ServiceProcess {
    std::unique_ptr<ChildProcess> process;
    unsigned short port = 0;
};

inline ServiceProcess startServiceProcess(std::vector<std::string> flags, rlim_t noFiles = 0,
                                          const std::string &errorFile = {})
{
    flags.insert(flags.begin(), MAPLE_SERVICE_BINARY);
    ServiceProcess s;
    s.process = std::make_unique<ChildProcess>(flags, std::vector<std::string>{"MAPLE_NEXON_API_KEY=process-test-key"},
                                               noFiles, errorFile);
    const std::string first = s.process->line();
    const std::size_t at = first.find("listening on ");
    if (at == std::string::npos)
        return s;
    const std::size_t colon = first.find(':', at + 13);
    s.port = static_cast<unsigned short>(std::stoi(first.substr(colon + 1)));
    return s;
}
#endif
