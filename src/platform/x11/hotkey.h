#pragma once

#include "platform/desktop_backend.h"
#include "platform/xcb/xcb_helpers.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace platform {

// A global key combination on the X display: grabbed on the root window over a
// connection of its own, whatever the state of CapsLock and NumLock, so the combination
// reaches the program while any other window has the focus. Each press is reported by
// queueing `pressed` onto the thread that created the hotkey (the main thread); the
// key's autorepeat is not reported. Failing to register (no display, the key held by
// another program) is silent: the hotkey then simply never fires. Destroying it gives
// the combination back.
class X11Hotkey final : public Hotkey {
public:
    // display: the X display name, or empty for $DISPLAY. A key X has no name for
    // (see combinationOf) is never grabbed.
    X11Hotkey(QKeyCombination key, std::function<void()> pressed, const QByteArray &display = QByteArray());
    ~X11Hotkey() override;
    X11Hotkey(const X11Hotkey &) = delete;
    X11Hotkey &operator=(const X11Hotkey &) = delete;

    bool registered() const override { return !grabs_.empty(); }
    QString failure() const override { return failure_; }

    // The X keysym and core modifier bits of a Qt key combination, or nothing for a key
    // X has no keysym for (or a modifier it has no bit for).
    struct Combination {
        std::uint32_t keysym = 0;
        std::uint16_t modifiers = 0;
    };
    static std::optional<Combination> combinationOf(QKeyCombination key);

private:
    struct Grab {
        std::uint8_t keycode;
        std::uint16_t modifiers;
    };

    bool grab(std::uint32_t keysym, std::uint16_t modifiers);
    void ungrab();
    void readEvents();

    xcb::Connection connection_;
    std::uint32_t root_ = 0;
    std::vector<Grab> grabs_;
    std::function<void()> pressed_;
    QString failure_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform
