#pragma once

// The controller's parts wired to test doubles for the refresh cycle, the nickname dialog
// and the menus: a clock the test moves, a loopback stand-in service reached over real
// HTTP, scripted answers of the dialog, and pop-ups that record the menu and pick an item.

#include "app_parts.h"
#include "data/nexon_api.h"
#include "data/recommendation_service.h"
#include "platform/app_settings.h"
#include "standin_api.h"
#include "standin_service.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace harness {

using namespace std::chrono_literals;

// The service's JSON for a consistent reply about this character.
inline QByteArray replyBody(const QString &name, qint64 level, const QString &map = QStringLiteral("Cernium"))
{
    QJsonObject terrain{{"region", "Grandis"}, {"map", map + " (terrain)"}, {"need", 300}};
    QJsonObject efficiency{{"region", "Grandis"}, {"map", map}, {"need", 400}};
    QJsonObject reply{{"name", name},      {"job", "Hero"},  {"level", level},     {"force", 500},
                      {"power", 12345678}, {"minimum", 300}, {"terrain", terrain}, {"efficiency", efficiency}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

inline standin::Script replyScript(const QString &name, qint64 level, int ttl, int delayMs = 0)
{
    standin::Script script = standin::Script::json(replyBody(name, level), {{"X-Maple-TTL", QByteArray::number(ttl)}});
    script.delayMs = delayMs;
    return script;
}

// One menu as it was popped up.
struct ShownMenu {
    QStringList titles; // the items shown, separators left out
    QStringList layout; // the same with "---" for each separator
    std::vector<bool> enabled;
    std::vector<bool> checked;
    std::vector<bool> checkable;
    QPoint at;
    int separators = 0;
    int withShortcut = 0;
    int withIcon = 0;
};

inline ShownMenu describe(QMenu &menu, QPoint at)
{
    ShownMenu shown;
    shown.at = at;
    for (QAction *action : menu.actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            ++shown.separators;
            shown.layout << QStringLiteral("---");
            continue;
        }
        shown.titles << action->text();
        shown.layout << action->text();
        shown.enabled.push_back(action->isEnabled());
        shown.checked.push_back(action->isChecked());
        shown.checkable.push_back(action->isCheckable());
        if (!action->shortcut().isEmpty())
            ++shown.withShortcut;
        if (!action->icon().isNull())
            ++shown.withIcon;
    }
    return shown;
}

// The key the stand-in NEXON Open API accepts.
inline const QString apiKey = QStringLiteral("test_harness_key_0123456789abcdef");

// A Secret Service for tests: answers from the event loop, like the real one.
struct Keyring {
    bool available = true;
    std::optional<QString> stored;
    int reads = 0;
    int readsAnswered = 0;
    int writes = 0;
};

class FakeKeyStore : public platform::KeyStore {
public:
    explicit FakeKeyStore(std::shared_ptr<Keyring> keyring)
        : keyring_(std::move(keyring))
    {
    }
    void read(ReadDone done) override
    {
        ++keyring_->reads;
        QTimer::singleShot(0, [keyring = keyring_, done = std::move(done)] {
            ++keyring->readsAnswered;
            done(keyring->available ? Status::Ok : Status::Unavailable,
                 keyring->available ? keyring->stored : std::nullopt);
        });
    }
    void write(const QString &key, Done done) override
    {
        ++keyring_->writes;
        QTimer::singleShot(0, [keyring = keyring_, key, done = std::move(done)] {
            if (keyring->available)
                keyring->stored = key;
            done(keyring->available ? Status::Ok : Status::Unavailable);
        });
    }
    void remove(Done done) override
    {
        QTimer::singleShot(0, [keyring = keyring_, done = std::move(done)] {
            keyring->stored.reset();
            done(Status::Ok);
        });
    }

private:
    std::shared_ptr<Keyring> keyring_;
};

class Harness {
public:
    // nickname: the one connected (stored in the settings) before the parts are made.
    // backend: the desktop's services, when not the real ones of the test's platform.
    // environmentKey: what MAPLE_NEXON_API_KEY holds for the parts (unset when nothing).
    // keyring: the Secret Service the parts see (a fresh, empty and working one when null).
    // store: the settings the parts keep (a fresh store of the harness's own when null),
    // for a test that starts the parts again over what an earlier run stored.
    explicit Harness(const QString &nickname = QString(), std::shared_ptr<platform::DesktopBackend> backend = nullptr,
                     std::optional<QString> environmentKey = std::nullopt, std::shared_ptr<Keyring> ring = nullptr,
                     platform::AppSettings *store = nullptr)
        : settings(store ? *store : ownSettings.settings)
        , keyring(ring ? std::move(ring) : std::make_shared<Keyring>())
    {
        EXPECT_TRUE(api.listen()) << api.errorString().toStdString();
        EXPECT_TRUE(server.listen()) << server.errorString().toStdString();
        server.setFallback(standin::Script::withStatus(500, "nothing scripted"));
        settings.set<platform::Setting::Nickname>(nickname);

        ControllerServices services;
        if (backend)
            services.display.backend = std::move(backend);
        services.profile.now = [this] { return clock; };
        services.profile.calendarNow = [this] { return calendar; };
        services.profile.refusedServiceUrl = [this] { return refusedServiceUrl; };
        services.profile.endpoint = [this]() -> std::optional<QUrl> {
            if (!served)
                return std::nullopt;
            return serviceUrl();
        };
        services.profile.makeService = [this] {
            ++made;
            auto client = std::make_unique<RecommendationService>(std::optional<QUrl>(serviceUrl()), timeoutMs);
            lastService = client.get();
            return client;
        };
        services.menus.popUp = [this](QMenu &menu, QPoint at) {
            popped.push_back(describe(menu, at));
            if (pick) {
                for (QAction *action : menu.actions()) {
                    if (action->text() == *pick) {
                        pick.reset();
                        action->trigger();
                        break;
                    }
                }
            }
        };
        services.menus.askNickname = [this](const QString &current) {
            asked.push_back(current);
            if (answers.empty())
                return NicknameReply{NicknameAnswer::Cancel, current};
            NicknameReply answer = answers.front();
            answers.pop_front();
            return answer;
        };
        services.profile.makeApi = [this] {
            auto client = std::make_unique<NexonApi>(api.base(), timeoutMs);
            client->setCallSpacing(callSpacingMs);
            lastLookup = client.get();
            return client;
        };
        services.profile.keyStore = [this] { return std::make_unique<FakeKeyStore>(keyring); };
        services.profile.environmentKey = [environmentKey] { return environmentKey; };
        services.menus.askForce = [this](const TypedForce &current) {
            forceAsked.push_back(current);
            std::optional<TypedForce> answer;
            if (!forceAnswers.empty()) {
                answer = forceAnswers.front();
                forceAnswers.pop_front();
            }
            return answer;
        };
        services.menus.askApiKey = [this](bool hasKey, Texts::KeyPlace place) {
            keyAsked.push_back({hasKey, place});
            ApiKeyReply answer;
            if (!keyAnswers.empty()) {
                answer = keyAnswers.front();
                keyAnswers.pop_front();
            }
            return answer;
        };
        services.menus.canCapture = [this] { return canCapture; };
        services.menus.explainCapture = [this] { ++explained; };
        services.menus.trayAvailable = [this] { return trayAvailable; };
        services.display.screens = [] {
            return std::vector<platform::Screen>{platform::Screen{{{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}}};
        };
        services.display.mainScreen = [] { return platform::Screen{{{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}}; };

        parts = std::make_unique<AppParts>(settings, services);
    }

    StateModel &model() { return parts->model; }
    Overlay &overlay() { return parts->overlay; }
    DisplayHotkey &hotkey() { return parts->hotkey; }
    ProfileRefresh &profile() { return parts->profile; }
    Menus &menus() { return parts->menus; }
    OverlayProbe &panels() { return parts->probe; }
    // The note on the card, as it reads there.
    QString noteText() { return Texts::fetchNote(model().note()); }

    // Whether a fetch (of either source) runs, and the client of the one running.
    bool fetching() { return profile().scheduler().fetching(); }
    RecommendationService *runningFetch() { return fetching() ? lastService.data() : nullptr; }
    NexonApi *runningLookup() { return fetching() ? lastLookup.data() : nullptr; }

    // Waits for the running fetch (or the next one to end) to end.
    bool waitForFetch(int timeoutMs = 10000)
    {
        QSignalSpy ended(&profile(), &ProfileRefresh::fetchEnded);
        return ended.wait(timeoutMs);
    }

    // Waits until count fetches have ended, counting from now.
    bool waitForFetches(int count, int timeoutMs = 10000)
    {
        QSignalSpy ended(&profile(), &ProfileRefresh::fetchEnded);
        while (ended.count() < count) {
            if (!ended.wait(timeoutMs))
                return false;
        }
        return true;
    }

    // The parsed body of the n-th request the stand-in received.
    QJsonObject requestBody(qsizetype n) const
    {
        return QJsonDocument::fromJson(server.received().at(n).body).object();
    }

    // Connects a nickname the quick way: as if the player had typed it into the dialog.
    void connectAs(const QString &name)
    {
        answers.push_back({NicknameAnswer::Connect, name});
        menus().connectNickname();
    }

    // Declared first: the parts keep their settings to the end.
    TestSettings ownSettings;
    platform::AppSettings &settings;
    standin::Server server;
    standin::NexonApi api{apiKey.toLatin1()};
    std::shared_ptr<Keyring> keyring;
    std::deque<std::optional<TypedForce>> forceAnswers;
    std::vector<TypedForce> forceAsked;
    std::deque<ApiKeyReply> keyAnswers;
    std::vector<std::pair<bool, Texts::KeyPlace>> keyAsked;
    TimePoint clock = TimePoint(std::chrono::seconds(1'800'000'000));
    CalendarTime calendar = CalendarTime(std::chrono::seconds(1'800'000'000));
    bool served = true;
    // The player's "serviceUrl" as the program refused it, when set.
    std::optional<QString> refusedServiceUrl;
    // Another service to fetch from instead of the scripted one, when set.
    std::optional<QUrl> otherService;
    QUrl serviceUrl() const { return otherService ? *otherService : server.url(); }
    int made = 0;
    // The last clients made for a fetch.
    QPointer<RecommendationService> lastService;
    QPointer<NexonApi> lastLookup;
    int timeoutMs = 5000; // the transfer time-out of the services made
    int callSpacingMs = NexonApi::callSpacingMs; // between the calls of one API look-up
    std::deque<NicknameReply> answers;
    QStringList asked;
    // The menus popped up, in order.
    std::vector<ShownMenu> popped;
    std::optional<QString> pick;
    bool canCapture = true;
    int explained = 0;
    bool trayAvailable = false;
    std::unique_ptr<AppParts> parts;
};

} // namespace harness
