// maple-hunt-service as processes: three instances sharing one key through one Redis,
// a graceful stop on SIGTERM, and a descriptor limit.
#include "process_support.h"
#include "service_fixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

namespace http = boost::beast::http;

namespace {

Exchange huntAt(unsigned short port, const std::string &name)
{
    return sendRequest(port, http::verb::post, "/v1/hunt", huntBody(name));
}

#ifdef MAPLE_REDIS_SERVER
TEST(ServiceInstances, ShareTheKeysBudgetAndOneFetchPerNameAndOutliveARedisRestart)
{
    StandinNexon api;
    for (int i = 0; i < 30; ++i)
        api.add({"Many" + std::to_string(i), "보우마스터", 270, 1000000, {130}});
    const unsigned short redisPort = freePort();
    auto redis = startRedis(redisPort);
    ASSERT_TRUE(redis);
    constexpr int budget = 64; // the key's calls for the day: 16 names
    std::vector<ServiceProcess> instances;
    for (int i = 0; i < 3; ++i) {
        instances.push_back(startServiceProcess({"--listen",
                                                 "127.0.0.1:0",
                                                 "--upstream",
                                                 api.url(),
                                                 "--redis",
                                                 "redis://127.0.0.1:" + std::to_string(redisPort),
                                                 "--upstream-rate",
                                                 "40",
                                                 "--upstream-burst",
                                                 "8",
                                                 "--upstream-daily",
                                                 std::to_string(budget),
                                                 "--queue-ms",
                                                 "5000",
                                                 "--client-rate",
                                                 "0",
                                                 "--client-miss-rate",
                                                 "0",
                                                 "--instances",
                                                 "3",
                                                 "--redis-timeout-ms",
                                                 "1000",
                                                 "--threads",
                                                 "2"}));
        ASSERT_NE(instances.back().port, 0);
    }
    const auto ask = [&](int clients, const std::vector<std::string> &names) {
        std::vector<std::future<std::map<int, int>>> done;
        for (int c = 0; c < clients; ++c)
            done.push_back(std::async(std::launch::async, [&, c] {
                std::map<int, int> statuses;
                for (std::size_t n = 0; n < names.size(); ++n)
                    statuses[huntAt(instances[(c + n) % instances.size()].port, names[n]).status]++;
                return statuses;
            }));
        std::map<int, int> all;
        for (auto &d : done)
            for (const auto &[status, count] : d.get())
                all[status] += count;
        return all;
    };

    // Twelve clients ask all three instances for the same ten names at once: one set of
    // calls per name.
    std::vector<std::string> first;
    for (int i = 0; i < 10; ++i)
        first.push_back("Many" + std::to_string(i));
    auto statuses = ask(12, first);
    EXPECT_EQ(statuses[200], 120);
    EXPECT_EQ(api.idCalls(), 10);
    EXPECT_EQ(api.calls(), 40);

    // Ten more names, asked of every instance: the day's budget (64) serves six of them,
    // whichever instance is asked.
    std::vector<std::string> second;
    for (int i = 10; i < 20; ++i)
        second.push_back("Many" + std::to_string(i));
    statuses = ask(3, second);
    EXPECT_EQ(api.calls(), budget);
    EXPECT_LE(api.calls(), budget);
    EXPECT_EQ(statuses[200] + statuses[503], 30);
    EXPECT_EQ(statuses[0], 0);

    // Redis goes away: every cached name is still answered by every instance.
    redis->stop(SIGKILL);
    statuses = ask(6, first);
    EXPECT_EQ(statuses[200], 60);
    redis = startRedis(redisPort);
    ASSERT_TRUE(redis);
    statuses = ask(6, first);
    EXPECT_EQ(statuses[200], 60);
    EXPECT_EQ(api.calls(), budget);
    for (auto &instance : instances)
        EXPECT_EQ(instance.process->stop(SIGTERM), 0);
}
#endif

struct StopSignal {
    const char *label;
    int signal;
};

class ServiceProcessStops : public ::testing::TestWithParam<StopSignal> { };

// SIGTERM (a supervisor), SIGINT (Ctrl+C) and SIGHUP (the terminal went away) all stop the
// service gracefully.
TEST_P(ServiceProcessStops, FinishingTheAnswerInFlightThenExiting)
{
    StandinNexon api;
    api.add({"Hero", "히어로", 275, 98765432, {110, 70, 60}});
    api.delay(std::chrono::milliseconds(300));
    ServiceProcess s = startServiceProcess({"--listen", "127.0.0.1:0", "--upstream", api.url(), "--threads", "2"});
    ASSERT_NE(s.port, 0);
    auto answer = std::async(std::launch::async, [&] { return huntAt(s.port, "Hero"); });
    // Once the fetch has reached the upstream, the answer is in flight.
    ASSERT_TRUE(waitFor([&] { return api.calls() > 0; }));
    ::kill(s.process->pid(), GetParam().signal);
    const Exchange e = answer.get();
    EXPECT_EQ(e.status, 200) << e.body;
    EXPECT_EQ(s.process->stop(0), 0); // waits for the exit
}

INSTANTIATE_TEST_SUITE_P(Signals, ServiceProcessStops,
                         ::testing::Values(StopSignal{"sigterm", SIGTERM}, StopSignal{"sigint", SIGINT},
                                           StopSignal{"sighup", SIGHUP}),
                         [](const auto &info) { return std::string(info.param.label); });

// A supervisor may stop the service the moment it says it listens: it ends as gracefully
// then as later. Started twenty times, since the moment is short.
TEST(ServiceProcessStop, SigtermOnTheListeningLineEndsItGracefully)
{
    StandinNexon api;
    for (int attempt = 0; attempt < 20; ++attempt) {
        ServiceProcess s = startServiceProcess({"--listen", "127.0.0.1:0", "--upstream", api.url(), "--threads", "2"});
        ASSERT_NE(s.port, 0);
        EXPECT_EQ(s.process->stop(SIGTERM), 0) << "attempt " << attempt;
    }
}

struct RefusedSetting {
    const char *label;
    std::vector<std::string> flags; // "{folder}" stands for a folder the test makes
    const char *said; // in the message on standard error
};

class ServiceProcessRefuses : public ::testing::TestWithParam<RefusedSetting> { };

// A setting the service cannot keep is refused at start with a message and status 2: the
// service never listens.
TEST_P(ServiceProcessRefuses, ASettingItCannotKeepWithStatusTwo)
{
    const auto folder = std::filesystem::path(::testing::TempDir())
        / ("maple-hunt-refused-" + std::to_string(::getpid()) + "-" + GetParam().label);
    std::filesystem::create_directories(folder / "settings");
    std::filesystem::remove(folder / "link");
    std::filesystem::create_directory_symlink(folder / "settings", folder / "link");
    std::vector<std::string> argv{MAPLE_SERVICE_BINARY, "--listen", "127.0.0.1:0"};
    for (std::string flag : GetParam().flags) {
        if (const std::size_t at = flag.find("{folder}"); at != std::string::npos)
            flag.replace(at, 8, folder.string());
        argv.push_back(flag);
    }
    const std::string errors = (folder / "errors").string();
    ChildProcess p(argv, {"MAPLE_NEXON_API_KEY=process-test-key"}, 0, errors);
    const std::string first = p.line();
    EXPECT_EQ(first, "");
    EXPECT_EQ(p.stop(first.empty() ? 0 : SIGKILL), first.empty() ? 2 : -1);
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceProcessRefuses,
    ::testing::Values(RefusedSetting{"infinite_rate", {"--upstream-rate", "inf"}, "--upstream-rate"},
                      RefusedSetting{"rate_not_a_number", {"--client-rate", "nan"}, "--client-rate"},
                      RefusedSetting{"rate_beyond_range", {"--upstream-rate", "1e300"}, "--upstream-rate"},
                      RefusedSetting{"wait_beyond_range", {"--queue-ms", "99999999999"}, "--queue-ms"},
                      RefusedSetting{"config_a_folder", {"--config", "{folder}/settings"}, "not a regular file"},
                      RefusedSetting{"config_a_link_to_a_folder", {"--config", "{folder}/link"}, "not a regular file"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(ServiceProcessLimits, ShortOfDescriptorsItShedsIdleConnectionsAndStillAnswers)
{
    StandinNexon api;
    ServiceProcess s = startServiceProcess(
        {"--listen", "127.0.0.1:0", "--upstream", api.url(), "--threads", "2", "--max-connections-per-client", "1000"},
        64);
    ASSERT_NE(s.port, 0);
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> idle;
    for (int i = 0; i < 150; ++i) {
        auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io);
        boost::system::error_code ec;
        socket->connect({boost::asio::ip::make_address("127.0.0.1"), s.port}, ec);
        if (!ec)
            idle.push_back(std::move(socket));
    }
    const Exchange health = sendRequest(s.port, http::verb::get, "/healthz", "", {});
    EXPECT_EQ(health.status, 200);
    const std::string metrics = sendRequest(s.port, http::verb::get, "/metrics", "", {}).body;
    EXPECT_EQ(metrics.find("maple_hunt_events_total{kind=\"shed_connection\"} 0"), std::string::npos) << metrics;
}

// The process's open descriptors: number and what each names ("socket:[…]", "pipe:[…]", …).
std::map<long, std::string> descriptors(pid_t pid)
{
    std::map<long, std::string> out;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            char target[256] = {};
            // A descriptor closed between the listing and the look is no longer open.
            const ssize_t n = ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
            if (n > 0)
                out[std::stol(entry->d_name)] = std::string(target, static_cast<std::size_t>(n));
        }
        ::closedir(dir);
    }
    return out;
}

// The lowest descriptor number the process has free, once its only socket is the listening
// one (0 if it never comes to that): with its limit there, it can open no descriptor.
rlim_t freeDescriptorAtRest(pid_t pid)
{
    std::map<long, std::string> open;
    const bool atRest = waitFor([&] {
        open = descriptors(pid);
        return std::count_if(open.begin(), open.end(), [](const auto &d) { return d.second.starts_with("socket:"); })
            == 1;
    });
    if (!atRest)
        return 0;
    rlim_t lowest = 0;
    while (open.count(static_cast<long>(lowest)))
        ++lowest;
    return lowest;
}

// The process's CPU time so far (user and system), in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int linesWith(const std::string &path, const std::string &text)
{
    std::ifstream in(path);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.find(text) != std::string::npos;
    return count;
}

std::uint64_t acceptErrors(unsigned short port)
{
    const std::string metrics = sendRequest(port, http::verb::get, "/metrics", "", {}).body;
    const std::string line = "maple_hunt_events_total{kind=\"accept_error\"} ";
    const std::size_t at = metrics.find(line);
    return at == std::string::npos ? 0 : std::stoull(metrics.substr(at + line.size()));
}

TEST(ServiceProcessLimits, OutOfDescriptorsTheAcceptLoopPausesAndHealthAnswersWhenTheyComeBack)
{
    StandinNexon api;
    const std::string errors = ::testing::TempDir() + "service-errors-" + std::to_string(::getpid()) + ".log";
    ServiceProcess s
        = startServiceProcess({"--listen", "127.0.0.1:0", "--upstream", api.url(), "--threads", "2"}, 256, errors);
    ASSERT_NE(s.port, 0);
    const pid_t pid = s.process->pid();
    ASSERT_EQ(sendRequest(s.port, http::verb::get, "/healthz", "", {}).status, 200);
    const rlim_t atRest = freeDescriptorAtRest(pid);
    ASSERT_GT(atRest, 0u);
    rlimit was{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &was), 0);

    // The limit drops to the descriptors the process holds: every accept fails, and there
    // is no idle connection to shed.
    const double cpuBefore = cpuSeconds(pid);
    const auto started = std::chrono::steady_clock::now();
    const rlimit none{atRest, was.rlim_max};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &none, nullptr), 0);
    auto health = std::async(std::launch::async,
                             [&] { return sendRequest(s.port, http::verb::get, "/healthz", "", {}).status; });
    ASSERT_TRUE(waitFor([&] { return linesWith(errors, "accept:") >= 10; }));
    const double cpu = cpuSeconds(pid) - cpuBefore;
    const double exhausted = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The descriptors come back: the waiting health check is answered.
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &was, nullptr), 0);
    ASSERT_EQ(health.wait_for(std::chrono::seconds(60)), std::future_status::ready); // a guard, not a figure
    EXPECT_EQ(health.get(), 200);
    const std::uint64_t failed = acceptErrors(s.port);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::testing::Test::RecordProperty("accept_errors", std::to_string(failed));
    ::testing::Test::RecordProperty("cpu_ms_while_exhausted", std::to_string(static_cast<int>(cpu * 1000)));
    // Each failed accept is followed by a 50 ms pause: however slow the machine, no more
    // failures than pauses fit in the time, where a loop without one makes thousands.
    EXPECT_GE(failed, 10u);
    EXPECT_LE(static_cast<double>(failed), elapsed / 0.05 + 10) << "in " << elapsed << " s";
    // Nor does pausing cost CPU: a spinning accept loop takes a whole core.
    EXPECT_LT(cpu, exhausted / 2 + 0.05) << cpu << " s of CPU in " << exhausted << " s";
    EXPECT_EQ(s.process->stop(SIGTERM), 0);
    std::remove(errors.c_str());
}

} // namespace
