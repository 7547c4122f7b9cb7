// maple-dialog-shot DIALOG FILE.png: saves one of the program's dialogs, drawn as the
// program draws it on this display, as a PNG. DIALOG is one of
//   key              the API key dialog with no key kept
//   key-keyring      ... with a key kept in the desktop's keyring
//   key-this-run     ... with a key kept for this run only (no keyring answers)
//   key-no-keyring   ... with no key, where no keyring answers
//   force            the typed-Force dialog, both fields empty
//   nickname         the nickname dialog, no nickname connected
// For the README's pictures and as the reference the tests compare the program's own
// dialogs with.
#include "platform/resources.h"
#include "ui/api_key_dialog.h"
#include "ui/force_dialog.h"
#include "ui/nickname_dialog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPixmap>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace {

const std::map<QString, std::function<std::unique_ptr<QDialog>()>> &dialogs()
{
    using Place = Texts::KeyPlace;
    static const std::map<QString, std::function<std::unique_ptr<QDialog>()>> made = {
        {QStringLiteral("key"), [] { return std::make_unique<ApiKeyDialog>(false, Place::Nowhere); }},
        {QStringLiteral("key-keyring"), [] { return std::make_unique<ApiKeyDialog>(true, Place::SecretService); }},
        {QStringLiteral("key-this-run"), [] { return std::make_unique<ApiKeyDialog>(true, Place::ThisRun); }},
        {QStringLiteral("key-no-keyring"), [] { return std::make_unique<ApiKeyDialog>(false, Place::ThisRun); }},
        {QStringLiteral("force"), [] { return std::make_unique<ForceDialog>(TypedForce{}); }},
        {QStringLiteral("nickname"), [] { return std::make_unique<NicknameDialog>(QString()); }},
    };
    return made;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto found = args.size() == 3 ? dialogs().find(args[1]) : dialogs().end();
    if (found == dialogs().end()) {
        std::fprintf(stderr,
                     "usage: maple-dialog-shot key|key-keyring|key-this-run|key-no-keyring|force|nickname "
                     "FILE.png\n");
        return 2;
    }
    // The program's own faces, as it registers them: where the desktop has no Korean
    // font, its dialogs' Korean comes from them.
    for (const QString &name : {QStringLiteral("regular"), QStringLiteral("semibold")}) {
        if (const std::optional<QString> font = platform::Resources::locate(name, QStringLiteral("ttf")))
            QFontDatabase::addApplicationFont(*font);
    }
    const std::unique_ptr<QDialog> dialog = found->second();
    // Shown, so that it is laid out and polished as on screen, then drawn into the file.
    dialog->show();
    QApplication::processEvents();
    const QPixmap shot = dialog->grab();
    if (shot.isNull() || !shot.save(args[2], "PNG")) {
        std::fprintf(stderr, "maple-dialog-shot: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
