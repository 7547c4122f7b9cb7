#include "service.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <iostream>

namespace {

// The grounds file the program ships too: in "resources" beside the executable (the build
// tree), else in the install prefix's share/maple-hunt.
std::string defaultGrounds()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const auto &candidate : {self.parent_path() / "resources" / "Grounds.tsv",
                                      self.parent_path().parent_path() / "share" / "maple-hunt" / "Grounds.tsv"})
            if (std::filesystem::exists(candidate, ec))
                return candidate.string();
    }
    return "Grounds.tsv";
}

} // namespace

int main(int argc, char **argv)
{
    std::string error;
    const std::optional<Config> config = parseConfig(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!config) {
        std::cerr << "maple-hunt-service: " << error << "\n(see --help)\n";
        return 2;
    }
    if (config->help) {
        std::cout << usage();
        return 0;
    }
    for (const std::string &notice : config->notices)
        std::cerr << "maple-hunt-service: " << notice << "\n";
    std::optional<std::string> key = readApiKey(config->keyFile, &error);
    if (!key) {
        std::cerr << "maple-hunt-service: " << error << "\n";
        return 2;
    }
    const std::string groundsPath = config->grounds.empty() ? defaultGrounds() : config->grounds;
    std::optional<rules::Rules> grounds = rules::Rules::loadBeside(groundsPath, &error);
    if (!grounds) {
        std::cerr << "maple-hunt-service: grounds: " << error << "\n";
        return 2;
    }
    SystemClock clock;
    std::unique_ptr<Service> service = Service::make(*config, std::move(*key), std::move(*grounds), clock, &error);
    if (!service) {
        std::cerr << "maple-hunt-service: " << error << "\n";
        return 2;
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = config->threads > 0 ? config->threads : cores;
    // Everything the service holds is set up before it says it listens: a SIGTERM sent on
    // that line ends it gracefully, and the descriptors it has then are all it keeps.
    boost::asio::io_context signals;
    boost::asio::signal_set set(signals, SIGINT, SIGTERM);
    set.async_wait([](const boost::system::error_code &, int) {});
    service->start(threads);
    // On standard output, so that a supervisor or test can learn a port chosen with :0.
    std::cout << "maple-hunt-service: listening on " << service->local() << " with " << threads << " threads, cache "
              << (config->redis.empty() ? "in-process" : "Redis") << std::endl;
    signals.run();
    // Stop accepting, let the answers in flight go out, then stop.
    std::cerr << "maple-hunt-service: stopping\n";
    service->drain(std::chrono::milliseconds(config->drainMs));
    return 0;
}
