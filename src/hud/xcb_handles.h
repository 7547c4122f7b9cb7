#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Owners of xcb resources: every reply, error, connection and server-side pixmap is
// released on every path.
namespace xcb {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// A reply (or error, or any xcb-allocated block) freed with free().
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct DisconnectDeleter {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, DisconnectDeleter>;

// Waits for the reply to `cookie`; an error reply is freed and gives nothing (errors
// never reach the event queue).
template <typename R, typename Cookie>
Reply<R> wait(xcb_connection_t *c, R *(*replyFn)(xcb_connection_t *, Cookie, xcb_generic_error_t **), Cookie cookie)
{
    xcb_generic_error_t *error = nullptr;
    Reply<R> reply(replyFn(c, cookie, &error));
    Reply<xcb_generic_error_t> dropped(error);
    if (dropped)
        reply.reset();
    return reply;
}

// Whether a checked request without reply succeeded; its error, if any, is freed.
inline bool succeeded(xcb_connection_t *c, xcb_void_cookie_t cookie)
{
    Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    return !error;
}

// A server-side pixmap this client created, freed when the owner goes.
class Pixmap {
public:
    Pixmap(xcb_connection_t *c, xcb_pixmap_t id)
        : m_c(c)
        , m_id(id)
    {
    }
    ~Pixmap()
    {
        xcb_free_pixmap(m_c, m_id);
        xcb_flush(m_c);
    }
    Pixmap(const Pixmap &) = delete;
    Pixmap &operator=(const Pixmap &) = delete;

    xcb_pixmap_t id() const { return m_id; }

private:
    xcb_connection_t *m_c;
    xcb_pixmap_t m_id;
};

} // namespace xcb
