// Identifiers of the program's resources and dialog controls (read by the
// resource compiler and the dialog code).
#pragma once

#define IDI_BIG_ICON 107
#define IDI_SMALL_ICON 108
#define IDD_LAUNCHER 129
#define IDC_PICTURE 130
#define IDD_LOADING 131
#define IDB_LAUNCHER 134

#define IDC_FULLSCREEN 1000
#define IDC_MUSIC 1001
#define IDC_RESOLUTIONS 1002
#define IDC_DRAG_STRIP 1003
#define IDC_CLOSE 1004
#define IDC_LOAD_PROGRESS 1005
#define IDC_WEBSITE 1006
#define IDC_README 1007
#define IDC_ASPECT 1009
#define IDC_MULTISAMPLE 1010
#define IDC_ASPECT_LABEL 1011
#define IDC_MULTISAMPLE_LABEL 1012
