#include "platform/xcb/xcb_helpers.h"

namespace xcb {

xcb_screen_t *screenOf(xcb_connection_t *c, int number)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && screens.rem; ++i)
        xcb_screen_next(&screens);
    return number >= 0 && screens.rem ? screens.data : nullptr;
}

bool displayReachable(const char *display)
{
    const Connection connection(xcb_connect(display, nullptr));
    return connection && xcb_connection_has_error(connection.get()) == 0;
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply
        = wait(c, xcb_intern_atom_reply, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace xcb
