/*
 * Deletes the peer's widget here, where QWidget is a complete type.
 */
#include "Widgets.h"

#include <QWidget>

WidgetPeer::~WidgetPeer() { delete widget; }
