#pragma once

#include <QImage>

#include <functional>

class StateModel;

// Smoke mode: shows level 278 on the card, writes the card to "card.png" in the
// working directory and prints "card <width> <height> <ground>" on standard
// output. Returns the exit status: 0, or 2 (no image), 3 (no PNG), 4 (no file).
// `snapshot` draws the card over the model as it is then.
int renderSmokeCard(StateModel &model, const std::function<QImage()> &snapshot);
