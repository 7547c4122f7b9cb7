#pragma once

#include "scan.h"

#include <QString>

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
QString levelMismatchNote();
QString fetchFailedNote();

// The ground shown when the character's Force reaches neither recommended ground.
QString forceShortfall();

// Menu titles.
QString toggleDisplayTitle();
QString capturePermissionTitle();
QString quitTitle();
QString connectNicknameTitle();
QString changeNicknameTitle();
QString reloadTitle();
QString efficiencyTitle();
QString terrainTitle();

// The program's name as the player sees it: the tray item's tooltip and the title of its windows.
QString programName();

} // namespace Texts
