// Feeds arbitrary bytes to the recommendation service's request-body reader (the body
// of POST /v1/hunt, at most 1 KB on the wire) and, as upstream bodies, to the NEXON Open
// API decoders the program and the service share (rules/nexon_*). A refused body must say
// why; an accepted one must hold a nickname that passes the rule, and writing the request
// back out and reading it again must give the same request. The decoders must never accept
// a figure no character can have (a negative one, a Force beyond the game's symbols, a
// level outside 1-300) nor a reply about another character, and a name's key must be its
// own key.

#include "request_body.h"
#include "rules/nexon_errors.h"
#include "rules/nexon_names.h"
#include "rules/nexon_replies.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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
    namespace nexon = rules::nexon;
    const auto symbols = nexon::decodeSymbols(body);
    if (const auto *value = std::get_if<nexon::Symbols>(&symbols)) {
        std::int64_t arcane = 0;
        std::int64_t authentic = 0;
        for (const nexon::Symbol &symbol : value->symbols) {
            require(symbol.force >= 0, "a negative Force");
            (symbol.kind == nexon::SymbolKind::Arcane ? arcane : authentic) += symbol.force;
        }
        require(arcane == value->arcane && authentic == value->authentic, "sums that are not the symbols' own");
        require(value->arcane <= nexon::mostArcaneForce() && value->authentic <= nexon::mostAuthenticForce(),
                "a Force beyond what the game's symbols give");
    }
    const auto stat = nexon::decodeStat(body);
    if (const auto *value = std::get_if<nexon::Stat>(&stat))
        require(!value->power || *value->power >= 0, "a negative combat power");
    const std::string nickname = parsed.request ? parsed.request->name : std::string("Hero");
    const auto basic = nexon::decodeBasic(body, nickname);
    if (const auto *value = std::get_if<nexon::Basic>(&basic)) {
        require(value->level >= 1 && value->level <= 300 && !value->name.empty(), "an impossible character");
        require(nexon::sameCharacter(value->name, nickname), "a reply about another character");
        require(!value->exp || *value->exp >= 0, "negative experience");
        require(!value->expRate || (value->expRate->thousandths >= 0 && value->expRate->thousandths <= 100000),
                "a share of the level beyond 0-100");
    }
    const auto ocid = nexon::decodeOcid(body);
    if (const auto *value = std::get_if<std::string>(&ocid))
        require(!value->empty() && value->find_first_of("?&=/% ") == std::string::npos, "an ocid unsafe in a query");
    if (const auto error = nexon::errorOf(400, body))
        require(error->name.size() <= 24
                    && error->name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") == std::string::npos,
                "an error name that is not a code");
    if (const auto key = nexon::nameKey(body)) {
        require(nexon::nameKey(*key) == key, "a name's key that is not its own key");
        require(!nexon::validNickname(body) || nexon::validNickname(*key), "a nickname whose key breaks the rule");
    }
    return 0;
}
