#include "platform/x11/hotkey.h"

#include <QSocketNotifier>

#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <utility>

namespace platform {

namespace {

constexpr std::uint32_t keyNumLock = 0xff7f;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t *symbols) const { xcb_key_symbols_free(symbols); }
};

// Every keycode that produces keysym in the current keyboard mapping.
std::vector<xcb_keycode_t> keycodesOf(xcb_key_symbols_t *symbols, std::uint32_t keysym)
{
    std::vector<xcb_keycode_t> result;
    const xcb::Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    for (const xcb_keycode_t *code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
        if (std::find(result.begin(), result.end(), *code) == result.end())
            result.push_back(*code);
    }
    return result;
}

// The modifier bit that NumLock sets in this keyboard mapping (0 when it sets none); it
// differs between keymaps, so it is looked up rather than assumed to be Mod2.
std::uint16_t numLockMask(xcb_connection_t *c, xcb_key_symbols_t *symbols)
{
    const std::vector<xcb_keycode_t> numLock = keycodesOf(symbols, keyNumLock);
    if (numLock.empty())
        return 0;
    const xcb::Reply<xcb_get_modifier_mapping_reply_t> mapping
        = xcb::wait(c, xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(c));
    if (!mapping)
        return 0;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code != 0 && std::find(numLock.begin(), numLock.end(), code) != numLock.end())
                return std::uint16_t(1u << modifier);
        }
    }
    return 0;
}

} // namespace

X11Hotkey::X11Hotkey(QKeyCombination key, std::function<void()> pressed, const QByteArray &display)
    : pressed_(std::move(pressed))
{
    const std::optional<Combination> combination = combinationOf(key);
    if (!combination) {
        failure_ = QStringLiteral("X11 has no name for this key");
        return;
    }
    int screenNumber = 0;
    connection_.reset(xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber));
    xcb_connection_t *c = connection_.get();
    if (xcb_connection_has_error(c)) {
        connection_.reset();
        failure_ = QStringLiteral("cannot connect to the X display");
        return;
    }
    const xcb_screen_t *screen = xcb::screenOf(c, screenNumber);
    if (!screen) {
        connection_.reset();
        failure_ = QStringLiteral("the X display has no such screen");
        return;
    }
    root_ = screen->root;
    if (!grab(combination->keysym, combination->modifiers)) {
        connection_.reset();
        return;
    }

    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    // Events that arrived while the grabs were checked already sit in xcb's queue, where
    // the socket notifier cannot see them.
    readEvents();
}

X11Hotkey::~X11Hotkey()
{
    notifier_.reset();
    ungrab();
}

bool X11Hotkey::grab(std::uint32_t keysym, std::uint16_t modifiers)
{
    xcb_connection_t *c = connection_.get();
    const std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(xcb_key_symbols_alloc(c));
    if (!symbols) {
        failure_ = QStringLiteral("cannot read the keyboard mapping");
        return false;
    }
    const std::vector<xcb_keycode_t> keycodes = keycodesOf(symbols.get(), keysym);
    if (keycodes.empty()) {
        failure_ = QStringLiteral("no key of this keyboard makes it");
        return false;
    }

    // The same combination with CapsLock, with NumLock and with both.
    const std::uint16_t numLock = numLockMask(c, symbols.get());
    std::vector<std::uint16_t> locks{0, XCB_MOD_MASK_LOCK};
    if (numLock != 0 && numLock != XCB_MOD_MASK_LOCK) {
        locks.push_back(numLock);
        locks.push_back(std::uint16_t(numLock | XCB_MOD_MASK_LOCK));
    }

    // Checked requests: a combination another program holds answers BadAccess.
    std::vector<std::pair<Grab, xcb_void_cookie_t>> requests;
    for (xcb_keycode_t keycode : keycodes) {
        for (std::uint16_t lock : locks) {
            const Grab g{keycode, std::uint16_t(modifiers | lock)};
            requests.emplace_back(
                g, xcb_grab_key_checked(c, 0, root_, g.modifiers, g.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool complete = true;
    std::uint8_t errorCode = 0;
    for (const auto &[g, cookie] : requests) {
        xcb::Error error(xcb_request_check(c, cookie));
        if (!error) {
            grabs_.push_back(g);
        } else {
            complete = false;
            if (errorCode == 0)
                errorCode = error->error_code;
        }
    }
    // All or nothing: a combination that works only in some lock states would be a puzzle.
    if (!complete) {
        ungrab();
        failure_ = errorCode == XCB_ACCESS ? QStringLiteral("another program holds it (BadAccess)")
                                           : QStringLiteral("the X server refused the grab (error %1)").arg(errorCode);
        return false;
    }
    return true;
}

void X11Hotkey::ungrab()
{
    xcb_connection_t *c = connection_.get();
    if (c && !xcb_connection_has_error(c)) {
        for (const Grab &g : grabs_)
            xcb_ungrab_key(c, g.keycode, root_, g.modifiers);
        // A round trip: once this returns, the server has let the keys go, so another
        // client (or a new hotkey) can grab them at once.
        xcb::wait(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
    }
    grabs_.clear();
}

void X11Hotkey::readEvents()
{
    xcb_connection_t *c = connection_.get();
    if (xcb_connection_has_error(c)) {
        // The display went away; there is nothing more to read.
        if (notifier_)
            notifier_->setEnabled(false);
        return;
    }
    auto isOurs = [this](const xcb_generic_event_t *event, std::uint8_t type) {
        if (!event || (event->response_type & 0x7f) != type)
            return false;
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        return std::any_of(grabs_.begin(), grabs_.end(), [key](const Grab &g) { return g.keycode == key->detail; });
    };

    xcb::Event event(xcb_poll_for_event(c));
    while (event) {
        xcb::Event next(xcb_poll_for_event(c));
        // Autorepeat while the key is held sends a release and a press with one timestamp.
        if (isOurs(event.get(), XCB_KEY_RELEASE) && isOurs(next.get(), XCB_KEY_PRESS)
            && reinterpret_cast<const xcb_key_release_event_t *>(event.get())->time
                == reinterpret_cast<const xcb_key_press_event_t *>(next.get())->time) {
            event.reset(xcb_poll_for_event(c));
            continue;
        }
        if (isOurs(event.get(), XCB_KEY_PRESS) && pressed_)
            QMetaObject::invokeMethod(notifier_.get(), pressed_, Qt::QueuedConnection);
        event = std::move(next);
    }
}

std::optional<X11Hotkey::Combination> X11Hotkey::combinationOf(QKeyCombination key)
{
    Combination combination;
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers();
    if (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    if (modifiers & Qt::ShiftModifier)
        combination.modifiers |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        combination.modifiers |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        combination.modifiers |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        combination.modifiers |= XCB_MOD_MASK_4;

    const int code = key.key();
    // Function keys F1 to F35 follow one another in both namings.
    if (code >= Qt::Key_F1 && code <= Qt::Key_F35) {
        combination.keysym = 0xffbe + std::uint32_t(code - Qt::Key_F1);
        return combination;
    }
    // Printable Latin-1: Qt names letters by their capital, X by the small letter.
    if (code >= Qt::Key_Space && code <= 0xff) {
        std::uint32_t keysym = std::uint32_t(code);
        if (code >= Qt::Key_A && code <= Qt::Key_Z)
            keysym += 'a' - 'A';
        combination.keysym = keysym;
        return combination;
    }
    static constexpr std::pair<int, std::uint32_t> named[] = {
        {Qt::Key_Escape, 0xff1b},   {Qt::Key_Tab, 0xff09},        {Qt::Key_Backspace, 0xff08}, {Qt::Key_Return, 0xff0d},
        {Qt::Key_Enter, 0xff8d},    {Qt::Key_Insert, 0xff63},     {Qt::Key_Delete, 0xffff},    {Qt::Key_Pause, 0xff13},
        {Qt::Key_Print, 0xff61},    {Qt::Key_Home, 0xff50},       {Qt::Key_End, 0xff57},       {Qt::Key_Left, 0xff51},
        {Qt::Key_Up, 0xff52},       {Qt::Key_Right, 0xff53},      {Qt::Key_Down, 0xff54},      {Qt::Key_PageUp, 0xff55},
        {Qt::Key_PageDown, 0xff56}, {Qt::Key_ScrollLock, 0xff14}, {Qt::Key_Menu, 0xff67},
    };
    for (const auto &[qtKey, keysym] : named) {
        if (code == qtKey) {
            combination.keysym = keysym;
            return combination;
        }
    }
    return std::nullopt;
}

} // namespace platform
