#pragma once

// Small owners and helpers for xcb, shared by every part of the program that talks to
// the X server: replies, errors and events freed with free(), connections and
// server-side pixmaps released by their owners, and atom tables interned from one list.
// Plain C++ over libxcb; no toolkit.

#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace xcb {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// A reply, error, event or any other block xcb allocates for the caller.
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;
using Error = Reply<xcb_generic_error_t>;
using Event = Reply<xcb_generic_event_t>;

struct DisconnectDeleter {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, DisconnectDeleter>;

// Waits for the reply to `cookie`; an error reply is freed and gives nothing (errors
// of requests with replies never reach the event queue).
template <typename R, typename Cookie>
Reply<R> wait(xcb_connection_t *c, R *(*replyFn)(xcb_connection_t *, Cookie, xcb_generic_error_t **), Cookie cookie)
{
    xcb_generic_error_t *error = nullptr;
    Reply<R> reply(replyFn(c, cookie, &error));
    const Error dropped(error);
    if (dropped)
        reply.reset();
    return reply;
}

// Whether a checked request without reply succeeded; its error, if any, is freed.
inline bool succeeded(xcb_connection_t *c, xcb_void_cookie_t cookie)
{
    const Error error(xcb_request_check(c, cookie));
    return !error;
}

// A server-side pixmap this client created, freed when the owner goes.
class Pixmap {
public:
    Pixmap(xcb_connection_t *c, xcb_pixmap_t id)
        : c_(c)
        , id_(id)
    {
    }
    ~Pixmap()
    {
        xcb_free_pixmap(c_, id_);
        xcb_flush(c_);
    }
    Pixmap(const Pixmap &) = delete;
    Pixmap &operator=(const Pixmap &) = delete;

    xcb_pixmap_t id() const { return id_; }

private:
    xcb_connection_t *c_;
    xcb_pixmap_t id_;
};

// The screen of the given number, or null when the server has no such screen.
xcb_screen_t *screenOf(xcb_connection_t *c, int number);

// Whether an X display can be opened: `display` names it, null means $DISPLAY.
bool displayReachable(const char *display = nullptr);

// One atom by name (XCB_ATOM_NONE when the server does not answer).
xcb_atom_t internAtom(xcb_connection_t *c, const char *name);

// Atoms interned from one list: the enum and the names are generated together, so they
// cannot drift apart. Declare a list as X(Enumerator, "NAME") entries and the table with
// MAPLE_XCB_ATOM_TABLE:
//
//   #define PANEL_ATOMS(X) X(State, "_NET_WM_STATE") X(Desktop, "_NET_WM_DESKTOP")
//   MAPLE_XCB_ATOM_TABLE(PanelAtom, PANEL_ATOMS) // enum class PanelAtom, PanelAtomNames
//   xcb::Atoms<PanelAtom, PanelAtomNames> atoms(connection);
//   atoms[PanelAtom::State]
#define MAPLE_XCB_ATOM_ENUMERATOR(enumerator, name) enumerator,
#define MAPLE_XCB_ATOM_NAME(enumerator, name) name,
#define MAPLE_XCB_ATOM_TABLE(Enum, LIST)                                                                               \
    enum class Enum : std::size_t { LIST(MAPLE_XCB_ATOM_ENUMERATOR) Count };                                           \
    inline constexpr std::array<const char *, static_cast<std::size_t>(Enum::Count)> Enum##Names{                      \
        LIST(MAPLE_XCB_ATOM_NAME)};

template <typename Enum, const auto &Names> class Atoms {
public:
    static constexpr std::size_t count = static_cast<std::size_t>(Enum::Count);
    static_assert(Names.size() == count);

    // No atoms yet: every one XCB_ATOM_NONE, complete() false.
    Atoms() = default;
    // Interns every name in one round trip: all requests go out before the first reply
    // is read. complete() tells whether the server answered each of them.
    explicit Atoms(xcb_connection_t *c)
    {
        std::array<xcb_intern_atom_cookie_t, count> cookies;
        for (std::size_t i = 0; i < count; ++i)
            cookies[i] = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(Names[i])), Names[i]);
        complete_ = true;
        for (std::size_t i = 0; i < count; ++i) {
            const Reply<xcb_intern_atom_reply_t> reply = wait(c, xcb_intern_atom_reply, cookies[i]);
            atoms_[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            complete_ = complete_ && reply;
        }
    }

    bool complete() const { return complete_; }
    xcb_atom_t operator[](Enum atom) const { return atoms_[static_cast<std::size_t>(atom)]; }

private:
    std::array<xcb_atom_t, count> atoms_{};
    bool complete_ = false;
};

} // namespace xcb
