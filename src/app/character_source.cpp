/*
 * Both answers read the failure through one lookup that yields null when it holds a recommendation
 * service's cause, so such a failure names no other character and asks for no wait.
 */
#include "app/character_source.h"

namespace {

using ApiKind = ApiOutcome::Kind;

const ApiKind *apiKind(const CharacterFailure &failure)
{
    return std::get_if<ApiKind>(&failure.why);
}

} // namespace

bool CharacterFailure::namesAnotherCharacter() const
{
    const ApiKind *kind = apiKind(*this);
    return kind && *kind == ApiKind::OtherCharacter;
}

std::chrono::seconds CharacterFailure::leastWait() const
{
    using namespace std::chrono_literals;
    const ApiKind *kind = apiKind(*this);
    if (!kind)
        return 0s;
    switch (*kind) {
    case ApiKind::QuotaSpent:
        return 1h;
    // Asking again soon would be refused alike.
    case ApiKind::BadKey:
    case ApiKind::NoCharacter:
    case ApiKind::OtherCharacter:
    case ApiKind::Forbidden:
        return 15min;
    // Kinds not listed above leave the wait to the back-off.
    default:
        return 0s;
    }
}
