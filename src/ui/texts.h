#pragma once

#include "data/nexon_api.h"
#include "data/recommendation_service.h"
#include "hud/core/scan_reason.h"
#include "rules/advice.h"
#include "rules/levels.h"
#include "ui/fetch_note.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The program's Korean texts that other layers choose but do not spell: the status line
// for a reading, the notes of the personal recommendation and the menus' titles.
namespace Texts {

// The card's status line for a reading without a confirmed level ("레벨 확인 중" also
// when a level was read but is not confirmed yet).
QString scanReason(ScanReason reason);

// The card's quiet note, beside the level it keeps showing, that the level is not being
// read now and why; empty for None.
QString staleCue(ScanReason reason);

// Notes of the personal recommendation.
QString fetchingNote();
// The same once the fetch has run for `seconds` (1 and more): "조회 중 · 3초".
QString fetchingProgressNote(int seconds);
QString levelMismatchNote();
QString otherCharacterNote();
QString fetchFailedNote();
// The card's words for a note: one of the above, or empty for none.
QString fetchNote(const FetchNote &note);
// A failed look-up's cause in a few words ("API 키 오류", "오늘 호출 한도"); the plain
// failure note where the cause is none the player can act on.
QString fetchFailureCause(FetchNote::Cause cause);

// The settings menu's status line of the refresh cycle and the refresh item's title.
// A wait is written in seconds below a minute, else in whole minutes rounded up.
QString waitText(qint64 seconds);
// Why a fetch failed, as the player reads it ("서버 응답 500", "응답이 너무 큼", ...).
QString fetchCause(LoadResult::Cause cause, int status);
QString fetchFailedStatus(LoadResult::Cause cause, int status, qint64 secondsToRetry);
QString fetchReceivedStatus(qint64 secondsToNext);
QString fetchMismatchStatus(qint64 secondsToNext);
QString fetchRunningStatus();
// Before any fetch: waiting for the level, or for a level with personal recommendations
// (200 to 299).
QString fetchIdleStatus(bool levelServed);
// The refresh item while it would do nothing: the wait left, or the fetch running.
QString reloadWaitTitle(qint64 seconds);
QString reloadBusyTitle();

// The card's line naming the ground that comes next and the level it starts at:
// "다음: Lv.237 그림자가 춤추는 곳2".
QString nextGround(qint64 level, const QString &name);

// The card's status line for a level the table has no ground for: below its first
// level, above its last one, and at (or above) the game's highest level.
QString belowTable(qint64 firstLevel);
QString pastTable();
QString highestLevel(qint64 highest);

// The ground shown when the character's Force reaches no ground (Arcane below 260).
QString forceShortfall(bool arcane);
// "아케인포스" or "어센틱포스".
QString forceName(bool arcane);
// The two Force numbers of the card, each saying whose it is: the player's ("내 1320")
// and the ground's requirement ("사냥터 880").
QString playerForce(qint64 force);
QString groundForce(qint64 force);
// The title over the ground nearest to reach when the Force reaches none.
QString nearestGroundTitle();
// What comes after the advised ground, longest wording first, so that the card can take
// the longest that fits: a better ground for more Force ("다음: 셀라스 빛이 마지막으로
// 닿는 곳 6 · 아케인포스 +40" and shorter ones), and the ground of a later level
// ("다음: Lv.237 그림자가 춤추는 곳2", "다음: Lv.237").
QStringList nextForMoreForce(const QString &region, const QString &name, bool arcane, qint64 more);
QStringList nextAtLevel(qint64 level, const QString &name);
// The monsters' levels and their gap to the character, monster minus character:
// "Lv.251 (+1)", "Lv.250~252 (+0~+2)"; and the title above them.
QString monsterLevels(const std::vector<std::int64_t> &monsters, qint64 level);
QString monstersTitle();
// The name of a Force the player typed in, marked as typed: "입력한 아케인포스".
QString typedForceName(bool arcane);
// The credit wherever the card shows what the NEXON Open API said.
QString apiCredit();
// The note from the level where an area opens whose grounds no data hold (기어드락).
QString unknownGroundsNote();
// The card's tooltip (on the click panel over its badge): the character's combat power
// where known, and the next grounds to try when the map is crowded, each with its
// region, Force and monsters; empty when there is nothing to say.
QString cardTooltip(const std::vector<rules::ShownGround> &alternatives, qint64 level, std::optional<qint64> power);
// Combat power the way the game writes it: "1억 2345만 6789" (empty groups left out).
QString combatPower(qint64 power);
QString combatPowerTitle();

// Why a typed Force is refused; empty while the text is a whole number that may stand
// (or empty, which clears it).
QString forceEntryProblem(const QString &text);
QString forceDialogTitle();
QString forceDialogMessage();
// Where the game shows the player's Force, for the typed-Force dialog.
QString forceWhereShown();
// The settings-menu item for typed Forces.
QString typedForceTitle();

// The NEXON Open API key: the settings-menu item, and the dialog's texts.
QString apiKeyTitle();
QString apiKeyMessage();
// How a player gets a key: the heading, the address where it is registered and the steps,
// in order; then what a key costs in calls.
QString apiKeyStepsTitle();
QString apiKeyAddress();
QStringList apiKeySteps();
QString apiKeyCost();
// Where the key is kept, as the dialog says it.
enum class KeyPlace { Nowhere, Environment, SecretService, ThisRun };
QString apiKeyPlace(KeyPlace place);
QString apiKeyProblem(const QString &text);
// The settings menu's status line for the API: how the last look-up went, and the
// calls spent today.
QString apiOutcome(ApiOutcome::Kind kind, const QString &errorName, int status);
QString apiStatus(const QString &outcome, qint64 callsToday);
QString apiCallsToday(qint64 calls);
// A failed look-up's wait before the next one: "4분 후 재시도".
QString apiRetryStatus(const QString &outcome, qint64 secondsToRetry);
// Automatic look-ups stopped near the day's quota (of `quota` calls).
QString apiQuotaStopStatus(qint64 quota);
// The "serviceUrl" setting was refused (https only, plain http to this machine only), and
// whether the built-in service is asked instead.
QString serviceUrlRefusedStatus(bool builtInUsed);

// Menu titles.
QString toggleDisplayTitle();
QString captureUnavailableTitle();
QString quitTitle();
QString connectNicknameTitle();
QString changeNicknameTitle();
QString reloadTitle();
QString efficiencyTitle();
QString terrainTitle();
QString autostartTitle();
// The same item after the entry could not be written or removed.
QString autostartFailedTitle();
QString hideWithGameTitle();

// The line under the card's status naming the key that hides and restores the display
// ("Ctrl + F8 키로 숨기기 / 보이기"), for the key as the card writes it.
QString hotkeyHint(const QString &key);
// Shown where the hotkey would be named while no global key works: the command a
// desktop's own keyboard shortcut can run instead.
QString toggleCommandHint();

// The nickname dialog's line under the field: the rule a nickname follows.
QString nicknameRule();
// The nickname dialog's heading, its note on what connecting does, the field's
// placeholder and its buttons.
QString nicknameHeading();
QString nicknameInformative();
QString nicknamePlaceholder();
QString connectTitle();
QString disconnectTitle();

// The dialogs' common buttons.
QString saveTitle();
QString cancelTitle();
QString okTitle();
// The API key dialog's field placeholder (a key is kept, or none) and its removal button.
QString apiKeyPlaceholder(bool hasKey);
QString removeKeyTitle();
// The typed-Force dialog's placeholder of an empty field.
QString forceNotEntered();

// The explanation shown while the game window cannot be read, since the program is not
// drawn on an X display: the heading, and how to start the game and the program through
// XWayland (with the command to restart it on X11 where a display is named).
QString captureUnavailableText();
QString captureUnavailableHelp(bool xDisplayNamed);

// The card's own words: its header without a level, the mode badge of a kind, the bottom row's titles and the request
// shown while the game window cannot be read.
QString cardTitle();
QString kindBadge(rules::Kind kind);
QString regionTitle();
QString routeTitle();
QString huntingInfoTitle();
QString requiredForceTitle(bool arcane);
QString captureRequest();

// The handle's buttons as assistive technology names them, and the grip's tooltip.
QString settingsLabel();
QString foldLabel(bool folded);
QString gripLabel();

// The program's name as the player sees it: the tray item's tooltip and the title of its windows.
QString programName();
// What the autostart entry says the program does.
QString autostartComment();

} // namespace Texts
