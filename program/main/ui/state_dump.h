// For scripts that drive the real window from outside (through the X server): with
// TRAWLET_UI_STATE=FILE the window writes what it shows to FILE as JSON, a few times a
// second: the search text, the grid, the highlighted row, the status bar, the preview,
// and the screen positions of the controls a person clicks.
#pragma once
#include <QString>

class TsearchForm;

void startStateDump(TsearchForm& w, const QString& path);
