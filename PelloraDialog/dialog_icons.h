// The images of the notification dialog's trees, drawn for this project: the profile tree's (16 by 16: a profile,
// the default profile, mail, program, the "Profiles:" item, net send) and the filter tree's (24 by 16: AND, OR and
// NOT gates and a filter, each on and off). The dialog's own icon is ui's. Window thread only.
#pragma once

#include <QIcon>

// The icon of a profile-tree image number (ProfileTreeImage); an empty icon for another number.
QIcon profileTreeIcon(int image);
// The icon of a filter-tree image number (FilterTreeImage); an empty icon for another number.
QIcon filterTreeIcon(int image);
