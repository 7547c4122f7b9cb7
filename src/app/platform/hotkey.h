#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct xcb_connection_t;
class QSocketNotifier;

// A global key combination on the X display: grabbed on the root window over a
// connection of its own, whatever the state of CapsLock and NumLock, so the combination
// reaches the program while any other window has the focus. Each press is reported by
// queueing `pressed` onto the thread that created the hotkey (the main thread); the
// key's autorepeat is not reported. Failing to register (no display, the key held by
// another program) is silent: the hotkey then simply never fires. Destroying it gives
// the combination back.
class Hotkey {
public:
    // X keysym of F8 and the core modifier bit of Control.
    static constexpr std::uint32_t keyF8 = 0xffc5;
    static constexpr std::uint16_t control = 1u << 2;

    // display: the X display name, or empty for $DISPLAY.
    Hotkey(std::uint32_t keysym, std::uint16_t modifiers, std::function<void()> pressed,
           const QByteArray &display = QByteArray());
    ~Hotkey();
    Hotkey(const Hotkey &) = delete;
    Hotkey &operator=(const Hotkey &) = delete;

    // Whether the combination is grabbed in every lock state.
    bool registered() const { return !grabs_.empty(); }

private:
    struct Grab {
        std::uint8_t keycode;
        std::uint16_t modifiers;
    };
    struct Disconnect {
        void operator()(xcb_connection_t *connection) const;
    };

    bool grab(std::uint32_t keysym, std::uint16_t modifiers);
    void ungrab();
    void readEvents();

    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    std::uint32_t root_ = 0;
    std::vector<Grab> grabs_;
    std::function<void()> pressed_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
