#include "x11_session.h"

#include <xcb/xcb.h>

#include <memory>

bool x11DisplayAvailable()
{
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                                 &xcb_disconnect);
    return connection && xcb_connection_has_error(connection.get()) == 0;
}
