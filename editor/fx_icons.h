#pragma once
// The effects editor's 16 x 16 icons: the group icon (resource 309) and one per effect id 1
// to 17 (resources 409-412, 440-448, 450-453), drawn in code. Interface thread only.
#include <QIcon>
#include <QImage>

// The resource number of an effect's icon (0 = the group icon, 309); 0 for an unknown id.
int FxIconResource(int effectId);
// The icon picture of an effect (0: the group); a null image for an unknown id.
QImage FxIconImage(int effectId);
QIcon FxIcon(int effectId);
// The effect icon drawn for a resource number (409-412, 440-448, 450-453), for the menus that
// name effects by resource; a null image for any other number.
QImage FxResourceImage(int resourceId);
