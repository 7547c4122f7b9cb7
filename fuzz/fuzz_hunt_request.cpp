// Feeds arbitrary bytes to the recommendation service's request-body reader (the body
// of POST /v1/hunt, at most 1 KB on the wire) and, as upstream bodies, to its NEXON Open
// API decoders. A refused body must say why; an accepted one must hold a nickname that
// passes the rule, and writing the request back out and reading it again must give the
// same request. The decoders must never accept a negative Force or combat power.

#include "nexon_decode.h"
#include "request_body.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_hunt_request: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    const HuntRequestParse parsed = parseHuntRequest(body);
    if (!parsed.request) {
        require(!parsed.error.empty(), "a refused body without a reason");
    } else {
        const HuntRequest &request = *parsed.request;
        require(validNickname(request.name), "an accepted name that breaks the nickname rule");
        require(request.name.size() >= 2 && request.name.size() <= 36, "an accepted name of impossible length");
        const std::string again = nlohmann::json{{"name", request.name}, {"refresh", request.refresh}}.dump();
        const HuntRequestParse reread = parseHuntRequest(again);
        require(reread.request && reread.request->name == request.name && reread.request->refresh == request.refresh,
                "the request does not survive a round trip");
    }
    const auto forces = nexon::symbolForces(body);
    if (const auto *value = std::get_if<nexon::Forces>(&forces))
        require(value->arcane >= 0 && value->authentic >= 0, "a negative Force");
    const auto power = nexon::combatPower(body);
    if (const auto *value = std::get_if<std::int64_t>(&power))
        require(*value >= 0, "a negative combat power");
    const auto basic = nexon::basic(body);
    if (const auto *value = std::get_if<nexon::Basic>(&basic))
        require(value->level >= 1 && value->level <= 300 && !value->name.empty(), "an impossible character");
    (void)nexon::ocid(body);
    return 0;
}
