/*
 * Adjusts two limits of the running process: how many descriptors it may open, and whether it can
 * be dumped. Both act on the whole process at once, so they belong early in its run.
 */
#include "platform/process_limits.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

std::optional<QString> ensureDescriptors(int needed)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt; // nothing to go by: the program tries
    const auto wanted = static_cast<rlim_t>(needed);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return std::nullopt;
    // Raises the soft limit just to what is needed: with 64 needed, a soft limit of 32 under a
    // hard one of 4096 becomes 64, while a hard one of 48 leads to the message.
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted) {
        const rlimit raised{wanted, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return std::nullopt;
    }
    const auto most = static_cast<qulonglong>(limit.rlim_max == RLIM_INFINITY ? limit.rlim_cur : limit.rlim_max);
    return QStringLiteral("only %1 file descriptors may be open (ulimit -n), and maple-hunt needs %2; start it "
                          "where the limit is at least %2 (ulimit -n %2)")
        .arg(most)
        .arg(needed);
}

void guardHeldSecrets()
{
    if (qEnvironmentVariableIntValue("MAPLE_HUNT_CORE_DUMPS") == 1)
        return;
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace platform
